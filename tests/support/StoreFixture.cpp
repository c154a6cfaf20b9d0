/*
 * Builds and inspects real message stores for tests: creates them with the program's creator,
 * inserts message rows directly with SQL, points settings at them, and reduces both message tables
 * to one digest for comparing stores.
 */
#include "StoreFixture.h"

#include "TestEnv.h"

#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QVariant>

namespace StoreFixture {

void create(const QString &path, const QString &host)
{
    const QString error = StoreCreator::create(path, host);
    if (!error.isEmpty())
        qFatal("cannot create store %s: %s", qPrintable(path), qPrintable(error));
}

bool addMessage(QSqlDatabase &db, const QString &id, const QDateTime &date, const QString &subject,
                const QString &body, const QByteArray &file)
{
    QSqlQuery q(db);
    // A message is two rows with the same id and date, the index row with the text and then the
    // data row with the file; the inserts are separate, so if the second fails the first stays.
    q.prepare("insert into Message_IdxTbl (Message_ID,Message_Date,Message_Subject,Message_dtype,Message_ftype,"
              "MailBody) values (?,?,?,'1','1',?)");
    q.addBindValue(id);
    q.addBindValue(date);
    q.addBindValue(subject);
    q.addBindValue(body);
    if (!q.exec()) {
        qWarning("insert index row: %s", qPrintable(q.lastError().text()));
        return false;
    }
    q.prepare("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,Message_FileExt,MailDat) "
              "values (?,?,?,?,?)");
    q.addBindValue(id);
    q.addBindValue(date);
    // Every message added here shares the file name msg.eml.
    q.addBindValue(QString("msg.eml"));
    q.addBindValue(QString(".eml"));
    q.addBindValue(file);
    if (!q.exec()) {
        qWarning("insert file row: %s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

QString serverHost()
{
    QTcpSocket s;
    // Only tells whether something accepts connections on that port within a second.
    s.connectToHost("127.0.0.1", 3050);
    return s.waitForConnected(1000) ? QStringLiteral("127.0.0.1") : QString();
}

void pointSettingsAt(const QString &folder, const QString &db)
{
    TestEnv::writeFile(folder + "/Quernal.ini", QString("[MailDB]\r\nServer=\r\nDBPath=%1\r\n").arg(db).toUtf8());
}

QString createForHome(const TestEnv &env)
{
    const QString db = env.root() + "/Mail.fdb";
    create(db);
    pointSettingsAt(env.individual(), db);
    return db;
}

QByteArray digest(const QString &db, int *rows, QMap<QString, QByteArray> *files)
{
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    if (!dm.open())
        return "cannot open";
    QCryptographicHash h(QCryptographicHash::Sha256);
    QSqlQuery q(dm.database());
    // Rows are ordered by id and date so equal stores give the same digest whatever the insert
    // order.
    q.exec("select Message_ID, Message_Date, Account_Key, Sender_Name, Sender_Address, Recieve_Name, Recieve_Address,"
           " Message_Subject, Message_dtype, Message_ftype, MailBody from Message_IdxTbl order by 1, 2");
    int n = 0;
    while (q.next()) {
        for (int c = 0; c < 11; ++c)
            h.addData(q.value(c).toString().toUtf8() + '\0');
        ++n;
    }
    q.exec("select Message_ID, Message_Date, Message_FileName, Message_FileExt, MailDat from Message_DatTBL order by 1, 2");
    int m = 0;
    while (q.next()) {
        for (int c = 0; c < 4; ++c)
            h.addData(q.value(c).toString().toUtf8() + '\0');
        h.addData(q.value(4).toByteArray());
        if (files)
            files->insert(q.value(2).toString(), q.value(4).toByteArray());
        ++m;
    }
    if (rows)
        *rows = n == m ? n : -1;
    return h.result().toHex();
}

} // namespace StoreFixture
