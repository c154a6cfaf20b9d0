#pragma once
#include <QByteArray>
#include <QString>

// What the about box tells of the program and the system under it.
namespace ProgramInfo {
QString productName();       // "Quernal"
QString versionText();       // "バージョン: 0.1.0.1"
QString buildDateText();     // "ビルド日: 2026-12-13"
QString commentText();       // what the program works with, in three lines
QString licenceText();       // the copyright and licence line

// The parts the program runs on, as found at run time; an empty version
// means the part was not found, a null one that it is still being asked.
struct Components
{
    QString qt, firebird, gmime, gnupg;
};
// The distribution's name, a line break, then "Qt … / Firebird … / GMime … / GnuPG …".
QString systemText(const Components &c);
// "2.2.40" from the output of `gpg --version`; empty when it is not there.
QString gpgVersion(const QByteArray &versionOutput);
// "2026-12-13" from a compiler date such as "Dec 13 2026".
QString isoDate(const char *compilerDate);
}
