#pragma once
#include <QMap>
#include <QDateTime>
#include <QString>

class QSqlDatabase;
class TestEnv;

// Real message stores for tests: made with the program's own creator.
namespace StoreFixture {

// Makes an empty store at `path` (embedded unless a host is given); fails the
// test run when that is impossible.
void create(const QString &path, const QString &host = QString());

// Adds one message (both rows) through the given open connection.
bool addMessage(QSqlDatabase &db, const QString &id, const QDateTime &date, const QString &subject,
                const QString &body = QString(), const QByteArray &file = "From: a\r\n\r\nx");

// Writes settings in `folder` that name `db` as the in-process store.
void pointSettingsAt(const QString &folder, const QString &db);

// An empty store in the home's root ("Mail.fdb"), named by the home's own
// settings; returns its path.
QString createForHome(const TestEnv &env);

// The server the test run started, or empty when none answers on 127.0.0.1:3050.
QString serverHost();

// Every stored row of both tables as one digest; `rows` gets their number
// (-1 when the tables differ), `files` the stored bytes by file name.
QByteArray digest(const QString &db, int *rows = nullptr, QMap<QString, QByteArray> *files = nullptr);

} // namespace StoreFixture
