#pragma once
#include <QString>

// The system's services file and Firebird's service name in it.
// Holds nothing; any thread; fails by returning false (no right to write the file).
namespace ServicesFile {

// The line registration adds: 77 characters.
QString registrationLine();
// Whether any line mentions "gds_db" (any letter case; a comment counts).
// False also when the file cannot be read.
bool mentionsGdsDb(const QString &path);
// Appends the registration line and a line break; a last line without its
// break gets one first. False when the file cannot be written.
bool registerGdsDb(const QString &path);

} // namespace ServicesFile
