#pragma once
#include <QSqlDatabase>
#include <QString>

// Makes a new, empty message store: the database file, then the tables,
// indexes and view. The program itself never creates tables; this is for the
// installation and for `quernal-cli create-db`.
// Holds nothing (a connection of its own while it runs); any thread; fails by returning the error text (empty: created).
namespace StoreCreator {

// `host` empty: the file is made in-process (embedded). Returns an empty
// string on success, else the database's error text.
QString create(const QString &path, const QString &host = QString());

QStringList schemaStatements();

// What later versions add to a store made before them (the index of the
// list's whole order, the searchable texts); each piece once. False, said
// why, when the store refuses (read only, another program's lock): it is
// then used as it is.
bool upgrade(QSqlDatabase db, QString *error = nullptr);

} // namespace StoreCreator
