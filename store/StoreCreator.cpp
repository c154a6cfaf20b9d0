/*
 * Creates a store in two steps. It executes CREATE DATABASE through the Firebird client API and
 * detaches. It then opens a separately named Qt connection that runs the schema resource's
 * statements, followed by the change log's and the search texts' statements. upgrade adds only the
 * pieces an existing store lacks, each guarded by its probe query. Errors come back as text, or
 * through the error pointer in upgrade.
 */
#include "StoreCreator.h"
#include "MessageList.h"
#include "StoreObjects.h"

#include "BodyChanges.h"
#include "SearchTexts.h"

#include "StoreCredentials.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <ibase.h>

namespace StoreCreator {

namespace {

// fb_interpret advances p through the status vector, writing one message per call. The messages
// are joined with spaces.
QString statusText(const ISC_STATUS *status)
{
    QStringList parts;
    char buf[1024];
    const ISC_STATUS *p = status;
    while (fb_interpret(buf, sizeof buf, &p))
        parts << QString::fromUtf8(buf);
    return parts.join(u' ');
}

// Doubles each single quote for an SQL literal: it's becomes 'it''s'.
QString quoted(const QString &s)
{
    QString t = s;
    t.replace(u'\'', QLatin1String("''"));
    return u'\'' + t + u'\'';
}

} // namespace

// Splits the schema resource into statements at lines ending in ';', drops lines that start with
// "--" and removes each final semicolon. Text after the last ';' is dropped. A missing resource
// gives an empty list, and create then runs only the other two lists.
QStringList schemaStatements()
{
    QFile f(QStringLiteral(":/store/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String("--")))
            continue;
        current += line + u'\n';
        if (t.endsWith(u';')) {
            current = current.trimmed();
            current.chop(1);
            statements << current;
            current.clear();
        }
    }
    return statements;
}

QString create(const QString &path, const QString &host)
{
    // With a host, the target is "host:path". Without one, the file is made in-process.
    const QString target = host.isEmpty() ? path : host + u':' + path;
    const QByteArray sql = QStringLiteral("CREATE DATABASE %1 USER %2 PASSWORD %3 PAGE_SIZE 16384 "
                                          "DEFAULT CHARACTER SET UTF8")
                               .arg(quoted(target), quoted(QString::fromLatin1(StoreCredentials::kUser)),
                                    quoted(QString::fromLatin1(StoreCredentials::kPassword)))
                               .toUtf8();
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // With null handles, the statement creates the database and attaches to it. Failure returns
    // the interpreted status text.
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), SQL_DIALECT_V6, nullptr))
        return statusText(status);
    isc_detach_database(status, &db);

    // A unique connection name keeps concurrent creations from sharing a connection.
    const QString name = QStringLiteral("create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        c.setDatabaseName(path);
        c.setHostName(host);
        c.setUserName(QString::fromLatin1(StoreCredentials::kUser));
        c.setPassword(QString::fromLatin1(StoreCredentials::kPassword));
        if (!c.open()) {
            error = c.lastError().text();
        } else {
            QSqlQuery q(c);
            // The change log comes with every new store, so its body index can follow it from the start.
            for (const QString &s : schemaStatements() + BodyChanges::statements() + SearchTexts::statements()) {
                if (!q.exec(s)) {
                    error = q.lastError().text();
                    break;
                }
            }
            c.close();
        }
    }
    // Called after the scope ends, so c is already destroyed and the name can be removed.
    QSqlDatabase::removeDatabase(name);
    return error;
}

// The index is created only when kNewestFirstFound finds nothing. The texts step runs only if the
// index step succeeds.
bool upgrade(QSqlDatabase db, QString *error)
{
    // The list's newest-first index, then the texts beside the bodies.
    return StoreObjects::ensureEach(db,
                                    {QStringLiteral("CREATE DESCENDING INDEX IX_Message_Date_Id_Desc ON Message_IdxTbl "
                                                    "(Message_Date, Message_ID)")},
                                    {QString::fromLatin1(MessageList::kNewestFirstFound)}, error) &&
           (SearchTexts::present(db) || SearchTexts::ensure(db, error));
}

} // namespace StoreCreator
