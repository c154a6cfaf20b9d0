/*
 * A database settings dialog that edits the message store's host and file, checks and adds the
 * gds_db entry in the services file, and moves the data module to a new target on OK.
 * acceptSettings first tries a changed target on a throw-away connection in a worker thread. Only
 * then does it switch the module, offer a gfix upgrade of a 13.0 structure, and fall back to the
 * previous settings if reopening fails. Host, file, lock flag and the DBConnect action are reached
 * through DBSetContext pointers, so every write lands in the main window's state. Cancel, and a
 * lock that cannot be taken, restore the values captured when the dialog was built.
 */
#include "TDBSetFrm.h"

#include "ChildProcess.h"
#include "ConnectionTarget.h"
#include "Delay.h"
#include "Prompt.h"
#include "SemaforeLock.h"
#include "ServicesFile.h"
#include "StoreCredentials.h"
#include "TDm_Ldb.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <memory>

namespace {
// Opens the target on a connection of its own and closes it again; the
// engine's reason when it cannot be opened.
bool openOnce(const ConnectionTarget &t, QString *reason)
{
    // An empty file is refused before any connection is made, with a reason of its own.
    if (t.database.isEmpty()) {
        *reason = QStringLiteral("DBファイルが指定されていません");
        return false;
    }
    // A unique name keeps the trial apart from the data module's connection and from any other
    // trial.
    const QString name = QStringLiteral("DBSetTrial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setUserName(QString::fromLatin1(StoreCredentials::kUser));
        db.setPassword(QString::fromLatin1(StoreCredentials::kPassword));
        db.setDatabaseName(t.database);
        db.setHostName(t.server);
        ok = db.open();
        if (!ok) {
            // The engine's own words; the driver's summary only when it gave none.
            const QSqlError e = db.lastError();
            *reason = (e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText()).trimmed();
        }
        // Closing after a failed open does nothing. Closing after a successful one leaves the
        // store untouched.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

TDBSetFrm::TDBSetFrm(const DBSetContext &context, QWidget *parent) : QDialog(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("DBSetFrm"));
    setWindowTitle(QStringLiteral("DB設定"));
    auto *g = new QGridLayout(this);
    servicePortLabel = new QLabel(QStringLiteral("サービス・ポート："), this);
    servicePortLabel->setObjectName(QStringLiteral("Label3"));
    servicePortState = new QLabel(QStringLiteral("gds_db(3050)"), this);
    servicePortState->setObjectName(QStringLiteral("Label4"));
    registerServiceButton = new QPushButton(QStringLiteral("登録"), this);
    registerServiceButton->setObjectName(QStringLiteral("Button1"));
    serviceCheckButton = new QPushButton(this);
    serviceCheckButton->setObjectName(QStringLiteral("Button2"));
    // Hidden, yet its slot still runs: registerServicePort calls checkServicePort after writing.
    serviceCheckButton->hide();
    servicePortNote = new QLabel(QStringLiteral("組込版DBのときは、サービスポートの登録は必要ありません"), this);
    servicePortNote->setObjectName(QStringLiteral("Label5"));
    hostLabel = new QLabel(QStringLiteral("ホスト名："), this);
    hostLabel->setObjectName(QStringLiteral("Label1"));
    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("Edit1"));
    storeFileLabel = new QLabel(QStringLiteral("Quernal LDB："), this);
    storeFileLabel->setObjectName(QStringLiteral("Label2"));
    storeFileEdit = new QLineEdit(this);
    storeFileEdit->setObjectName(QStringLiteral("Edit2"));
    browseStoreButton = new QToolButton(this);
    browseStoreButton->setObjectName(QStringLiteral("SpeedButton1"));
    browseStoreButton->setText(QStringLiteral("…"));
    hostNote = new QLabel(QStringLiteral("組込版DBのときは、ホスト名はブランクにする(Localhost は不可)"), this);
    hostNote->setObjectName(QStringLiteral("Label6"));
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("BitBtn3"));
    // The captions a Japanese desktop gives these buttons, as in the search dialog.
    cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("BitBtn1"));
    QFont small = servicePortNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    for (QLabel *l : {servicePortNote, hostNote}) {
        l->setFont(small);
        // The warnings stand out in each theme's own way: red in the system
        // look (deep enough to read), else the theme's accent for text on its
        // ground (the dark theme's is a light blue).
        QPalette p = l->palette();
        // styleNum 0 uses a fixed dark red. Any other style uses the dialog palette's Link colour.
        const QColor c = m_ctx.styleNum == 0 ? QColor(0xc0, 0x00, 0x00) : palette().color(QPalette::Link);
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
    g->addWidget(servicePortLabel, 0, 0);
    g->addWidget(servicePortState, 0, 1);
    g->addWidget(registerServiceButton, 0, 2);
    g->addWidget(servicePortNote, 1, 0, 1, 3);
    g->addWidget(hostLabel, 2, 0);
    g->addWidget(hostEdit, 2, 1, 1, 2);
    g->addWidget(storeFileLabel, 3, 0);
    g->addWidget(storeFileEdit, 3, 1);
    g->addWidget(browseStoreButton, 3, 2);
    g->addWidget(hostNote, 4, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(closeButton);
    g->addLayout(buttons, 5, 0, 1, 3);
    g->setColumnStretch(1, 1);
    setFixedHeight(210);
    setMinimumWidth(400);

    // FormCreate: the values as the dialog found them.
    m_openingHost = *m_ctx.host;
    m_openingFile = *m_ctx.file;
    hostEdit->setText(m_openingHost);
    storeFileEdit->setText(m_openingFile);

    connect(registerServiceButton, &QPushButton::clicked, this, &TDBSetFrm::registerServicePort);
    connect(serviceCheckButton, &QPushButton::clicked, this, &TDBSetFrm::checkServicePort);
    connect(browseStoreButton, &QToolButton::clicked, this, &TDBSetFrm::chooseStoreFile);
    connect(okButton, &QPushButton::clicked, this, &TDBSetFrm::acceptSettings);
    connect(cancelButton, &QPushButton::clicked, this, &TDBSetFrm::cancelSettings);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDBSetFrm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Centring and the services check happen on the first show only. Later shows keep position and
    // labels.
    if (!m_shown) {
        m_shown = true;
        if (parentWidget())
            move(parentWidget()->geometry().center() - rect().center());
        FormShow();
    }
}

void TDBSetFrm::FormShow()
{
    // On this system the services file is /etc/services (set in the context).
    if (!QFileInfo::exists(m_ctx.servicesFile))
        return;
    if (ServicesFile::mentionsGdsDb(m_ctx.servicesFile)) {
        servicePortState->setText(QStringLiteral("gds_db(3050) 登録されています"));
        registerServiceButton->hide();
    } else {
        servicePortState->setText(QStringLiteral("登録ボタンをクリックしてください"));
        registerServiceButton->show();
    }
}

void TDBSetFrm::registerServicePort()
{
    if (!QFileInfo::exists(m_ctx.servicesFile))
        return;
    // An entry that is already present is only reported, never written again.
    if (ServicesFile::mentionsGdsDb(m_ctx.servicesFile)) {
        servicePortState->setText(QStringLiteral("gds_db(3050) 登録済み"));
        return;
    }
    // A write that fails leaves the file as it was and asks for an administrator-mode start.
    if (!ServicesFile::registerGdsDb(m_ctx.servicesFile)) {
        Prompt::current().message(QStringLiteral("この操作はプログラムを管理モードで起動後実行してください"),
                                  Prompt::Kind::Error);
        return;
    }
    // Re-reading the file confirms the entry before the button is hidden.
    checkServicePort();
}

void TDBSetFrm::checkServicePort()
{
    if (QFileInfo::exists(m_ctx.servicesFile) && ServicesFile::mentionsGdsDb(m_ctx.servicesFile)) {
        servicePortState->setText(QStringLiteral("gds_db(3050) 登録済み"));
        registerServiceButton->hide();
    }
}

void TDBSetFrm::chooseStoreFile()
{
    int filter = 0;
    // The browser starts in the folder of the file currently typed. The first chosen file is
    // taken.
    const QStringList files = Prompt::current().openFileNames(
        QString(), QFileInfo(storeFileEdit->text()).absolutePath(),
        {QStringLiteral("Firebird DBファイル (*.fdb)"), QStringLiteral("InterBase DBファイル (*.gdb)"),
         QStringLiteral("全てのファイル (*)")},
        &filter, false);
    if (!files.isEmpty())
        storeFileEdit->setText(QFileInfo(files.first()).absoluteFilePath());
}

bool TDBSetFrm::connectNow()
{
    // DBConnect is enabled only after a successful open.
    if (!m_ctx.dm->open())
        return false;
    m_ctx.dbConnect->setEnabled(true);
    return true;
}

bool TDBSetFrm::ConvertFB5()
{
    const QString program = m_ctx.dm->gfixProgram.trimmed();
    if (program.isEmpty()) {
        Prompt::current().message(QStringLiteral("FBComvert Command ERROR"), Prompt::Kind::Error);
        return false;
    }
    // A server's database is named to gfix as "host:path".
    QStringList args = m_ctx.dm->upgradeArguments();
    const ConnectionTarget &t = m_ctx.dm->target();
    // For example, server "host" with database "/data/m.fdb" gives gfix "host:/data/m.fdb". A
    // local target keeps the bare path.
    if (!t.server.isEmpty())
        args[1] = t.server + u':' + t.database;
    bool local = false;
    // Without a shared terminate flag, a local one serves the call.
    bool &terminateState = m_ctx.terminateState ? *m_ctx.terminateState : local;
    const ChildResult r = RunChildAndWait(program, args, terminateState);
    // Success needs all three: gfix started, did not crash, and exited with 0.
    return r.started && !r.crashed && r.exitCode == 0;
}

bool TDBSetFrm::tryTarget(const QString &host, const QString &file, QString *reason)
{
    // In a thread of its own: an unreachable host takes the network's time to
    // answer, and the window keeps drawing meanwhile. The dialog takes no
    // second OK while it waits.
    const ConnectionTarget t = ConnectionTarget::forSettings(host, file);
    // ok and why are captured by reference. They outlive the thread because trial->wait() joins it
    // before this function returns.
    bool ok = false;
    QString why;
    // A disabled dialog takes no clicks, so a second OK cannot start another trial.
    setEnabled(false);
    std::unique_ptr<QThread> trial(QThread::create([&] { ok = openOnce(t, &why); }));
    QEventLoop wait;
    connect(trial.get(), &QThread::finished, &wait, &QEventLoop::quit);
    trial->start();
    // The loop runs only while the thread is still working. It handles painting and timers but no
    // input, and it quits on finished.
    if (!trial->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    trial->wait();
    setEnabled(true);
    *reason = why;
    return ok;
}

void TDBSetFrm::refuseTarget(const QString &reason)
{
    Prompt::current().message(QStringLiteral("Mail LDBに接続できません\r\n") + reason, Prompt::Kind::Error);
    // Focus goes to the host field, the usual place to correct an unreachable target.
    hostEdit->setFocus();
}

// The result of acquire goes into the shared flag, so the controller's storeLockHeld reports it.
void TDBSetFrm::takeLock(const QString &file)
{
    *m_ctx.lockHeld = m_ctx.lock->acquire(file);
}

void TDBSetFrm::acceptSettings()
{
    TDm_Ldb &dm = *m_ctx.dm;
    // With host and file unchanged, the connection is left alone and only the lock step below
    // runs.
    if (hostEdit->text() != *m_ctx.host || storeFileEdit->text() != *m_ctx.file) {
        // The new target is tried before the store in use is left: one that
        // cannot be reached changes nothing, and the dialog stays for a correction.
        QString reason;
        // A failed trial returns before anything is closed or written, so the dialog stays open
        // with the user's entries.
        if (!tryTarget(hostEdit->text(), storeFileEdit->text(), &reason)) {
            refuseTarget(reason);
            return;
        }
        // These are the values in force at OK time. The 1.5 fallback returns to them.
        const QString previousHost = *m_ctx.host, previousFile = *m_ctx.file;
        // 1.1-1.3
        dm.close();
        m_ctx.dbConnect->setEnabled(false);
        *m_ctx.host = hostEdit->text();
        *m_ctx.file = storeFileEdit->text();
        dm.ApplyConnectionSettings(*m_ctx.host, *m_ctx.file);
        // 1.4 An older structure is offered the upgrade.
        bool upgradeFailed = false;
        // A failed connect skips the upgrade and marks it failed. Step 1.5 then tries to open once
        // more.
        if (connectNow()) {
            const auto ods = dm.readOdsVersion();
            // Only structure 13.0 is offered the upgrade.
            if (ods && ods->major == 13 && ods->minor == 0) {
                QString name = *m_ctx.file;
                {
                    QSqlQuery q(dm.database());
                    // The engine's own name for the database is shown when it can be read.
                    // Otherwise the file from the settings is shown.
                    if (q.exec(QStringLiteral("SELECT MON$DATABASE_NAME FROM MON$DATABASE")) && q.next())
                        name = q.value(0).toString().trimmed();
                }
                if (Prompt::current().question(QStringLiteral("【データベース名】：\r\n") + name +
                                               QStringLiteral("\r\nFirebird 5.0 バージョンに更新しますか?")) ==
                    Prompt::Answer::Yes) {
                    // The connection is closed before gfix runs, and DBConnect stays off until
                    // connectNow succeeds.
                    dm.close();
                    m_ctx.dbConnect->setEnabled(false);
                    const bool ran = ConvertFB5();
                    // A reopen is attempted whether or not gfix succeeded, so the store is not
                    // left closed by a failed run.
                    const bool reopened = connectNow();
                    const auto after = reopened ? dm.readOdsVersion() : std::nullopt;
                    // Done only when gfix ended well and the structure really changed.
                    if (ran && after && (after->major != 13 || after->minor != 0))
                        Prompt::current().message(QStringLiteral("更新完了しました"));
                    else {
                        Prompt::current().message(QStringLiteral("データベースを更新できませんでした"),
                                                  Prompt::Kind::Error);
                        upgradeFailed = true;
                    }
                }
            }
        } else {
            upgradeFailed = true;
        }
        // 1.5
        if (!dm.isConnected()) {
            if (dm.open()) {
                ::Delay(300);
                m_ctx.dbConnect->setEnabled(true);
            } else {
                // It answered the trial but not now: back to the store that was in use.
                const QString reason = dm.lastError();
                *m_ctx.host = previousHost;
                *m_ctx.file = previousFile;
                dm.ApplyConnectionSettings(*m_ctx.host, *m_ctx.file);
                const bool back = dm.open();
                // When the previous store cannot be reopened either, DBConnect stays off and the
                // title falls back to "Mail DB".
                m_ctx.dbConnect->setEnabled(back);
                if (m_ctx.setTitle)
                    m_ctx.setTitle(back ? dm.title() : QStringLiteral("Mail DB"));
                refuseTarget(reason);
                return;
            }
        }
        if (m_ctx.setTitle)
            m_ctx.setTitle(upgradeFailed ? ConnectionTarget::baseTitle() : dm.title());
    }
    // 2. The lock moves with an embedded store.
    if (m_ctx.embedded && m_ctx.lock) {
        m_ctx.lock->release();
        *m_ctx.lockHeld = false;
        // Only an in-process target has a folder here to lock; a server keeps its own.
        if (ConnectionTarget::forSettings(*m_ctx.host, *m_ctx.file).server.isEmpty()) {
            takeLock(*m_ctx.file);
            if (!*m_ctx.lockHeld) {
                // The revert goes to the values the dialog opened with, which may differ from the
                // previous values used in 1.5.
                Prompt::current().message(QStringLiteral("他のアクセスがあります、設定をもどします"));
                *m_ctx.host = m_openingHost;
                *m_ctx.file = m_openingFile;
                // The connection follows the settings back, so the two never disagree.
                dm.close();
                dm.ApplyConnectionSettings(*m_ctx.host, *m_ctx.file);
                if (dm.open()) {
                    m_ctx.dbConnect->setEnabled(true);
                    if (m_ctx.setTitle)
                        m_ctx.setTitle(dm.title());
                } else {
                    if (m_ctx.setTitle)
                        m_ctx.setTitle(QStringLiteral("Mail DB"));
                    m_ctx.dbConnect->setEnabled(false);
                    Prompt::current().message(QStringLiteral("Mail LDBに接続できません"), Prompt::Kind::Error);
                }
                // The restored file is locked again only if it is local.
                if (ConnectionTarget::forSettings(*m_ctx.host, *m_ctx.file).server.isEmpty())
                    takeLock(*m_ctx.file);
            }
        }
    }
    // Every path that does not return early closes the dialog as accepted.
    accept();
}

void TDBSetFrm::cancelSettings()
{
    hostEdit->setText(m_openingHost);
    storeFileEdit->setText(m_openingFile);
    // changed compares the shared settings, not the fields, against the opening values.
    const bool changed = *m_ctx.host != m_openingHost || *m_ctx.file != m_openingFile;
    *m_ctx.host = m_openingHost;
    *m_ctx.file = m_openingFile;
    if (changed)
        m_ctx.dm->ApplyConnectionSettings(*m_ctx.host, *m_ctx.file);
    // The store is reopened only if it is closed. A connection that is still open is kept as it
    // is.
    if (!m_ctx.dm->isConnected()) {
        if (m_ctx.dm->open()) {
            ::Delay(300);
            m_ctx.dbConnect->setEnabled(true);
        } else {
            Prompt::current().message(
                QStringLiteral("ＤＢサーバーに接続できません。ＤＢサーバーが停止している可能性があります"),
                Prompt::Kind::Error);
            m_ctx.dbConnect->setEnabled(false);
        }
    }
    reject();
}
