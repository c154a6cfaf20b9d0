/*
 * Keeps one named Firebird connection per instance in Qt's connection registry, together with the
 * message list built on that name. DataModuleCreate drives start-up in a fixed order:
 * ApplyConnectionSettings sets the target, open connects and runs StoreCreator::upgrade,
 * readOdsVersion reads the structure, and a 13.0 file is closed, handed to gfix and reopened.
 * m_connected, m_error and m_title hold what callers read after each step. Each failure in
 * DataModuleCreate ends with the connection closed and the base title.
 */
#include "TDm_Ldb.h"
#include "StoreCreator.h"

#include "ChildProcess.h"
#include "SideFile.h"
#include "StoreCredentials.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

TDm_Ldb::TDm_Ldb(QObject *parent)
    : QObject(parent), m_name(QStringLiteral("FD_Message-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_title(ConnectionTarget::baseTitle())
{
    // Only the credentials are set here. Host and file come from ApplyConnectionSettings, so the
    // connection stays closed until open().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    db.setUserName(QString::fromLatin1(StoreCredentials::kUser));
    db.setPassword(QString::fromLatin1(StoreCredentials::kPassword));
    m_list = std::make_unique<MessageList>(m_name);
}

TDm_Ldb::~TDm_Ldb()
{
    // The list goes first, while the connection it was built on still exists. removeDatabase comes
    // after the inner block so that no QSqlDatabase handle is alive when the name is removed,
    // which Qt warns about.
    m_list.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase TDm_Ldb::database() const
{
    // With false, fetching the handle never opens the connection.
    return QSqlDatabase::database(m_name, false);
}

QString TDm_Ldb::ApplyConnectionSettings(const QString &host, const QString &file)
{
    m_target = ConnectionTarget::forSettings(host, file);
    QSqlDatabase db = database();
    // These only set where the next open() goes. An already open connection keeps its old target
    // until it is closed and reopened.
    db.setDatabaseName(m_target.database);
    db.setHostName(m_target.server);
    m_title = m_target.title;
    return m_title;
}

bool TDm_Ldb::SaveWindowTitle(const QString &settingsFolder, const QString &title)
{
    // The title is written as a single line, UTF-8 with a byte order mark, into the settings
    // folder.
    return SideFile::writeLines(settingsFolder + QStringLiteral("/$FormTitle.txt"), {title},
                                SideFile::Encoding::Utf8Bom);
}

bool TDm_Ldb::open()
{
    QSqlDatabase db = database();
    m_error.clear();
    // A missing file would otherwise reach the engine as a request to a server.
    if (m_target.database.isEmpty()) {
        m_error = QStringLiteral("no database file is set");
        m_connected = false;
        return false;
    }
    m_connected = db.open();
    if (!m_connected)
        m_error = db.lastError().text();
    else
        KeepDescriptorsFromChildren();   // the engine's files stay with this program
    // An older store gains what later versions add; one that refuses (read
    // only, another program's lock) is used as it is: searched by its bodies
    // alone, its list sorted by the engine.
    if (m_connected) {
        QString why;
        // A failed upgrade only warns. m_connected stays true, so the store is still used.
        if (!StoreCreator::upgrade(db, &why))
            qWarning("the store was not brought up to this version: %s", qPrintable(why));
    }
    return m_connected;
}

void TDm_Ldb::close()
{
    // The list is closed before the connection it reads from.
    m_list->close();
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
    m_connected = false;
}

std::optional<TDm_Ldb::OdsVersion> TDm_Ldb::readOdsVersion()
{
    // When set, the hook's answer replaces the query entirely.
    if (odsProbe)
        return odsProbe(*this);
    QSqlQuery q(database());
    // MON$DATABASE has one row for the attached database. A failed query and a missing row are
    // both treated as failure, with the engine's text in m_error.
    if (!q.exec(QStringLiteral("SELECT MON$ODS_MAJOR, MON$ODS_MINOR FROM MON$DATABASE")) || !q.next()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    return OdsVersion{q.value(0).toInt(), q.value(1).toInt()};
}

QStringList TDm_Ldb::upgradeArguments() const
{
    // Item 1 is the bare database path. TDBSetFrm::ConvertFB5 replaces it with "host:path" for a
    // server target.
    return {QStringLiteral("-upgrade"), m_target.database, QStringLiteral("-user"),
            QString::fromLatin1(StoreCredentials::kAdminUser), QStringLiteral("-pass"),
            QString::fromLatin1(StoreCredentials::kAdminPassword)};
}

void TDm_Ldb::DataModuleCreate(const QString &host, const QString &file, bool &terminateState,
                               const QString &settingsFolder)
{
    // Closing first lets a repeated call start from a closed connection.
    close();
    ApplyConnectionSettings(host, file);
    auto fail = [this] {
        close();
        m_title = ConnectionTarget::baseTitle();
    };
    if (!open()) {
        fail();
    } else if (auto ods = readOdsVersion(); !ods) {
        fail();
    } else if (ods->major == 13 && ods->minor == 0) {
        // The structure of Firebird 4: upgraded in place before use.
        close();
        // Only two things decide the outcome here: whether gfix started and whether the store
        // reopens. The reopen runs StoreCreator::upgrade again on the new structure.
        const ChildResult r = RunChildAndWait(gfixProgram.trimmed(), upgradeArguments(), terminateState);
        if (!r.started || !open())
            fail();
    }
    // Saved on every path. After a failure the saved title is the base title.
    SaveWindowTitle(settingsFolder, m_title);
}
