/*
 * A dialog that takes an IMAP account, lists the server's folders for choosing, and archives the
 * chosen ones into the store, showing progress and then a per-folder summary. Both buttons go
 * through account(), which checks the fields and saves them, and optionally the password, before
 * any connection. readFolders lists folders on a worker thread while the UI thread waits in short
 * delays. archive runs ImapArchive on the UI thread and keeps the window drawing through the run's
 * hooks. setBusy sets m_running; 中止 and closing set m_cancel, which each run polls.
 */
#include "ImapArchiveDialog.h"

#include "AppSettings.h"
#include "NameText.h"
#include "Delay.h"
#include "PassCode.h"
#include "Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QHash>
#include <QLocale>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <future>

namespace {

// The saved password's file sits in the settings folder; whether it exists sets the save box's
// starting state.
QString passFile(const QString &folder)
{
    return folder + u'/' + QString::fromUtf8(SettingsStore::kImapPassCode);
}

// "1,478": counts as the user reads them.
QString count(int n)
{
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(n);
}

// What to do when nothing could be connected to, by what failed.
QString advice(ImapSession::Failure f)
{
    // Anything not listed, such as a failed connection, gets the general server and network
    // advice.
    switch (f) {
    case ImapSession::Failure::Login: return QStringLiteral("ユーザー名とパスワードを確かめてください。");
    case ImapSession::Failure::Certificate:
        return QStringLiteral("サーバー名を確かめ、自己署名の証明書なら CA ファイルに指定してください。");
    case ImapSession::Failure::Tls:
    case ImapSession::Failure::NoStartTls:
        return QStringLiteral("暗号化 (SSL/TLS か STARTTLS) とポートを確かめてください。");
    case ImapSession::Failure::Usage: return QStringLiteral("入力した内容を確かめてください。");
    case ImapSession::Failure::Local: return QStringLiteral("CA ファイルや保管先を確かめてください。");
    default: return QStringLiteral("サーバー名・ポート・暗号化の設定とネットワークの接続を確かめてください。");
    }
}

} // namespace

ImapArchiveDialog::ImapArchiveDialog(AppSettings &settings, Store store, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_store(std::move(store))
{
    setWindowTitle(QStringLiteral("IMAPアーカイブ"));
    setObjectName(QStringLiteral("ImapArchiveDialog"));
    hostEdit = new QLineEdit(settings.imapHost);
    portEdit = new QLineEdit(settings.imapPort);
    tlsBox = new QComboBox;
    tlsBox->addItem(QStringLiteral("SSL/TLS"), QStringLiteral("implicit"));
    tlsBox->addItem(QStringLiteral("STARTTLS"), QStringLiteral("starttls"));
    // Any stored value other than "starttls" selects implicit TLS.
    tlsBox->setCurrentIndex(settings.imapTls == QLatin1String("starttls") ? 1 : 0);
    userEdit = new QLineEdit(settings.imapUser);
    passwordEdit = new QLineEdit;
    passwordEdit->setEchoMode(QLineEdit::Password);
    // A saved password is decrypted into the field. The box starts checked whenever the file
    // exists, even if it could not be read.
    QFile saved(passFile(m_store.settingsFolder));
    if (saved.open(QIODevice::ReadOnly))
        passwordEdit->setText(PassCode::Decrypt_PassCode(saved.readAll()));
    savePassword = new QCheckBox(QStringLiteral("パスワードを保存"));
    savePassword->setChecked(saved.exists());
    caFileEdit = new QLineEdit(settings.imapCaFile);
    auto *caBrowse = new QPushButton(QStringLiteral("参照..."));
    connect(caBrowse, &QPushButton::clicked, this, [this] {
        const QStringList chosen = Prompt::current().openFileNames(
            QStringLiteral("CA ファイル"), QString(), {QStringLiteral("証明書 (*.pem *.crt)")}, nullptr, false);
        if (!chosen.isEmpty())
            caFileEdit->setText(chosen.first());
    });
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(caFileEdit);
    caRow->addWidget(caBrowse);
    auto *passRow = new QHBoxLayout;
    passRow->addWidget(passwordEdit);
    passRow->addWidget(savePassword);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("サーバー"), hostEdit);
    form->addRow(QStringLiteral("ポート"), portEdit);
    form->addRow(QStringLiteral("暗号化"), tlsBox);
    form->addRow(QStringLiteral("ユーザー名"), userEdit);
    form->addRow(QStringLiteral("パスワード"), passRow);
    form->addRow(QStringLiteral("CA ファイル"), caRow);

    m_read = new QPushButton(QStringLiteral("フォルダを読む"));
    m_tree = new QTreeWidget;
    m_tree->setHeaderLabel(QStringLiteral("フォルダ"));
    m_progress = new QProgressBar;
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_status = new QLabel;
    // It shows the server's folder names and words: never read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_summary = new QPlainTextEdit;
    m_summary->setReadOnly(true);
    // A few folders' lines visible without scrolling.
    m_summary->setMinimumHeight(m_summary->fontMetrics().lineSpacing() * 6 + 12);
    m_start = new QPushButton(QStringLiteral("アーカイブ開始"));
    m_stop = new QPushButton(QStringLiteral("中止"));
    m_stop->setEnabled(false);
    m_close = new QPushButton(QStringLiteral("閉じる"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_read);
    layout->addWidget(m_tree, 3);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_summary, 2);
    layout->addLayout(buttons);

    // Slots are the boundary: nothing thrown goes further.
    connect(m_read, &QPushButton::clicked, this, [this] {
        try {
            readFolders();
        } catch (const std::exception &e) {
            Prompt::current().message(QString::fromUtf8(e.what()), Prompt::Kind::Error);
        }
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        try {
            archive();
        } catch (const std::exception &e) {
            Prompt::current().message(QString::fromUtf8(e.what()), Prompt::Kind::Error);
        }
    });
    // Only sets the flag; the running job sees it through its cancel hook.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 680);
}

void ImapArchiveDialog::reject()
{
    // Closing while copying asks the run to stop; the dialog closes once it has.
    if (m_running) {
        m_cancel = true;
        return;
    }
    QDialog::reject();
}

std::optional<ImapSession::Account> ImapArchiveDialog::account()
{
    ImapSession::Account a;
    a.host = hostEdit->text().trimmed();
    bool ok = false;
    a.port = portEdit->text().trimmed().toInt(&ok);
    a.tls = tlsBox->currentData().toString() == QLatin1String("starttls") ? ImapSession::Tls::StartTls
                                                                          : ImapSession::Tls::Implicit;
    a.user = userEdit->text().trimmed();
    a.password = passwordEdit->text();
    a.caFile = caFileEdit->text().trimmed();
    // Fields are checked in order and only the first problem is reported: port "abc" fails toInt,
    // and "70000" is out of range.
    QString missing;
    if (a.host.isEmpty())
        missing = QStringLiteral("サーバーを入力してください");
    else if (!ok || a.port <= 0 || a.port > 65535)
        missing = QStringLiteral("ポートが数値ではありません: ") + portEdit->text();
    else if (a.user.isEmpty())
        missing = QStringLiteral("ユーザー名を入力してください");
    else if (a.password.isEmpty())
        missing = QStringLiteral("パスワードを入力してください");
    if (!missing.isEmpty()) {
        Prompt::current().message(missing, Prompt::Kind::Error);
        return std::nullopt;
    }
    // Settings are kept only once every field passes, before any connection is tried.
    keepSettings(a);
    return a;
}

void ImapArchiveDialog::keepSettings(const ImapSession::Account &a)
{
    m_settings.imapHost = a.host;
    m_settings.imapPort = QString::number(a.port);
    m_settings.imapTls = a.tls == ImapSession::Tls::StartTls ? QStringLiteral("starttls") : QStringLiteral("implicit");
    m_settings.imapUser = a.user;
    m_settings.imapCaFile = a.caFile;
    const QString file = passFile(m_store.settingsFolder);
    // Unchecking the box deletes a password saved earlier.
    if (!savePassword->isChecked()) {
        QFile::remove(file);
        return;
    }
    const auto bytes = PassCode::Encrypt_PassCode(a.password);
    // A failed save is reported, but the account is still returned and used.
    if (!bytes || !PassCode::writeFile(file, *bytes))
        Prompt::current().message(QStringLiteral("パスワードを保存できませんでした\r\n") + file, Prompt::Kind::Error);
}

void ImapArchiveDialog::setBusy(bool busy)
{
    m_running = busy;
    // Everything except 中止 is locked during a run, 閉じる included; Escape and the window's close go
    // through reject().
    for (QWidget *w : {static_cast<QWidget *>(hostEdit), static_cast<QWidget *>(portEdit),
                       static_cast<QWidget *>(tlsBox), static_cast<QWidget *>(userEdit),
                       static_cast<QWidget *>(passwordEdit), static_cast<QWidget *>(caFileEdit),
                       static_cast<QWidget *>(savePassword), static_cast<QWidget *>(m_read),
                       static_cast<QWidget *>(m_tree), static_cast<QWidget *>(m_start),
                       static_cast<QWidget *>(m_close)})
        w->setEnabled(!busy);
    m_stop->setEnabled(busy);
    // Busy: a moving bar until the first folder's size is known; the run's end sets what it stored.
    m_progress->setRange(0, busy ? 0 : 1);
    m_progress->setValue(0);
}

bool ImapArchiveDialog::readFolders()
{
    const auto a = account();
    if (!a)
        return false;
    setBusy(true);
    m_cancel = false;
    m_status->setText(QStringLiteral("フォルダを読んでいます"));
    struct Read
    {
        std::optional<QList<ImapSession::Folder>> folders;
        QString error;
    };
    // The server may be slow or far: the window keeps drawing meanwhile.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The account is copied into the worker, which opens its own session and returns either the
    // folders or the session's error.
    auto done = std::async(std::launch::async, [a = *a, cancelled] {
        ImapSession s;
        s.cancelled = [cancelled] { return cancelled->load(); };
        Read r;
        if (s.open(a))
            r.folders = s.folders();
        if (!r.folders)
            r.error = s.error();
        return r;
    });
    // Polls every 20 ms through Delay and passes 中止 on to the worker; a false return from Delay
    // also cancels. The loop ends only when the worker is done, so get() does not wait.
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (m_cancel)
            cancelled->store(true);
        if (!Delay(20))
            cancelled->store(true);
    }
    const Read r = done.get();
    setBusy(false);
    if (!r.folders) {
        m_status->setText(QString());
        Prompt::current().message(r.error, Prompt::Kind::Error);
        return false;
    }
    m_tree->clear();
    QHash<QString, QTreeWidgetItem *> items;
    // Sorting by name puts a parent such as "INBOX" before "INBOX/Work", so the parent is already
    // in items when the child is placed.
    QList<ImapSession::Folder> folders = *r.folders;
    std::sort(folders.begin(), folders.end(),
              [](const ImapSession::Folder &x, const ImapSession::Folder &y) { return x.name < y.name; });
    for (const ImapSession::Folder &f : folders) {
        // Below its parent when the server lists that parent.
        QTreeWidgetItem *parent = nullptr;
        // "INBOX/Work" with delimiter '/' gives cut 5, parent "INBOX" and label "Work". A name
        // whose parent is not listed, or that starts with the delimiter (cut 0), stays at the top
        // under its full name.
        if (f.delimiter) {
            const qsizetype cut = f.name.lastIndexOf(QChar::fromLatin1(f.delimiter));
            if (cut > 0)
                parent = items.value(f.name.left(cut));
        }
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        const qsizetype cut = f.delimiter ? f.name.lastIndexOf(QChar::fromLatin1(f.delimiter)) : -1;
        item->setText(0, parent ? f.name.mid(cut + 1) : f.name);
        // The full server name is what archive() sends, whatever the label shows.
        item->setData(0, Qt::UserRole, f.name);
        // Only selectable folders get a check box, checked by default; the others only hold
        // children.
        if (f.selectable) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
        }
        items.insert(f.name, item);
    }
    m_tree->expandAll();
    // A parent that cannot be opened holds no mail of its own: not counted.
    const auto openable = std::count_if(folders.cbegin(), folders.cend(),
                                        [](const ImapSession::Folder &f) { return f.selectable; });
    m_status->setText(QStringLiteral("フォルダ %1 個").arg(openable));
    return true;
}

ImapArchive::Summary ImapArchiveDialog::archive()
{
    ImapArchive::Summary none;
    const auto a = account();
    if (!a)
        return none;
    ImapArchive::Options o;
    o.account = *a;
    o.statePath = ImapArchive::statePathFor(m_store.host, m_store.database, m_store.settingsFolder);
    // Checked boxes anywhere in the tree, children included.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (((*it)->flags() & Qt::ItemIsUserCheckable) && (*it)->checkState(0) == Qt::Checked)
            o.folderNames << (*it)->data(0, Qt::UserRole).toString();
    // If the folders were never read the tree is empty, and the run goes ahead with no names
    // chosen.
    if (m_tree->topLevelItemCount() > 0 && o.folderNames.isEmpty()) {
        Prompt::current().message(QStringLiteral("フォルダを選んでください"), Prompt::Kind::Error);
        return none;
    }
    setBusy(true);
    m_cancel = false;
    m_summary->clear();
    m_status->setText(QStringLiteral("接続しています"));
    // Lets the status text and the disabled buttons draw before the run takes over this thread.
    QCoreApplication::processEvents();
    ImapArchive run(m_store.connection, *m_store.params, m_store.workFolder, o);
    // The run reads this on this thread; 中止 can set it only while a hook is processing events.
    run.stopRequested = [this] { return m_cancel.load(); };
    // Called on this thread whenever the run waits (connecting, a slow or
    // silent server): the dialog draws and answers 中止 meanwhile.
    // Counts are drawn a few times a second at most; the last one also while waiting.
    QElapsedTimer shown;
    std::optional<ImapArchive::Progress> unshown;
    // The first progress is drawn at once, later ones at most every 100 ms. The newest waits in
    // unshown until then, so the last count is still drawn at the next wait.
    auto show = [&] {
        if (!unshown || (shown.isValid() && shown.elapsed() < 100))
            return;
        shown.start();
        showProgress(*unshown);
        unshown.reset();
    };
    run.waiting = [&] {
        show();
        QCoreApplication::processEvents();
    };
    // Drawn by the waiting hook, which the run calls between messages too.
    run.onProgress = [&](const ImapArchive::Progress &p) {
        unshown = p;
        show();
    };
    // Blocks until the run ends; only the hooks above keep the dialog responsive meanwhile.
    const ImapArchive::Summary s = run.run();
    setBusy(false);
    showSummary(s);
    return s;
}

void ImapArchiveDialog::showProgress(const ImapArchive::Progress &p)
{
    // The run's total grows folder by folder: what is known so far, not the whole.
    m_status->setText(QStringLiteral("%1: %2 / %3 件\nこれまでに見つかった分: %4 / %5 件 (フォルダ %6 / %7)")
                          .arg(NameText::printable(p.folder), count(p.folderDone), count(p.folderTotal), count(p.runDone),
                               count(p.runTotal), count(p.folderIndex), count(p.folderCount)));
    // The whole run's bar: the folders before this one, and this one's share.
    if (p.folderCount > 0) {
        // 1000 steps per folder: with 4 folders, folder 2 and 50 of 200 done, the bar shows 1000 +
        // 250 = 1250 of 4000. The product is taken in 64 bits so a large count cannot overflow
        // int.
        const int per = 1000;
        m_progress->setRange(0, p.folderCount * per);
        const int share = p.folderTotal > 0 ? int(qint64(per) * p.folderDone / p.folderTotal) : 0;
        // folderIndex counts from 1, so earlier folders fill index − 1 whole blocks.
        m_progress->setValue(std::max(0, p.folderIndex - 1) * per + std::min(share, per));
    }
}

void ImapArchiveDialog::showSummary(const ImapArchive::Summary &s)
{
    QStringList lines;
    int total = 0, stored = 0;
    for (const ImapArchive::FolderSummary &f : s.folders) {
        const QString name = f.shownName();
        total += f.total;
        // Each folder's stored count is capped at its total, so the bar never passes its end.
        stored += std::min(f.stored(), f.total);
        // A folder the run never reached, and that has no error, is listed as pending; only its
        // total counts.
        if (!f.reached && f.error.isEmpty()) {
            lines << name + QStringLiteral(": 取り込んでいません (次回に取り込みます)");
            continue;
        }
        QString line = QStringLiteral("%1: 新規 %2 件、置換 %3 件、登録済み %4 件、失敗 %5 件")
                           .arg(name, count(f.added), count(f.replaced), count(f.unchanged), count(f.failed));
        if (f.refetched)
            line += QStringLiteral(" (UIDVALIDITY が変わったため取り直しました)");
        lines << line;
        if (!f.error.isEmpty())
            lines << QStringLiteral("  ") + f.error;
        // At most 10 lines per kind per folder, each labeled by its UID.
        for (int i = 0; i < f.problems.size() && i < 10; ++i)
            lines << QStringLiteral("  UID %1: %2").arg(quint32(f.problems[i].place.ordinal)).arg(f.problems[i].reason);
        if (!f.notDecrypted.isEmpty())
            lines << QStringLiteral("  復号できずに暗号文のまま登録 %1 件").arg(count(int(f.notDecrypted.size())));
        for (int i = 0; i < f.notDecrypted.size() && i < 10; ++i)
            lines << QStringLiteral("  UID %1: %2").arg(quint32(f.notDecrypted[i].place.ordinal)).arg(f.notDecrypted[i].notDecrypted);
        // Stored all the same: the search finds them by their other words.
        if (!f.textsNotRead.isEmpty())
            lines << QStringLiteral("  添付ファイルの文字を読めなかったメール %1 件 (メールは登録済み、その添付の中身は検索で見つかりません)")
                         .arg(count(int(f.textsNotRead.size())));
        for (int i = 0; i < f.textsNotRead.size() && i < 10; ++i)
            lines << QStringLiteral("  UID %1: %2")
                         .arg(quint32(f.textsNotRead[i].place.ordinal))
                         .arg(f.textsNotRead[i].textsNotRead.join(QStringLiteral("; ")));
    }
    QString status;
    // The three cases are cancelled before connecting, not connected, and connected; only the
    // middle one adds advice and an error dialog.
    if (!s.connected && s.failure == ImapSession::Failure::Cancelled) {
        status = QStringLiteral("接続する前に中止しました");
    } else if (!s.connected) {
        status = QStringLiteral("IMAP サーバーに接続できませんでした。") + advice(s.failure);
        lines << s.error;
    } else {
        if (!s.error.isEmpty())
            lines << s.error;
        if (s.stopped)
            lines << QStringLiteral("中止しました。それまでのメールは登録済みです。次回はその続きから取り込みます");
        status = s.ok() ? QStringLiteral("アーカイブが完了しました: %1 件").arg(count(stored))
                 : s.stopped ? QStringLiteral("中止しました: %1 / %2 件を登録済み").arg(count(stored), count(total))
                             : QStringLiteral("アーカイブできなかったものがあります: %1 / %2 件を登録済み")
                                   .arg(count(stored), count(total));
    }
    m_summary->setPlainText(lines.join(u'\n'));
    m_status->setText(status);
    // The bar tells what is stored: full only when everything is.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(s.ok() ? std::max(total, 1) : stored);
    // Stopped while connecting is what the user asked for, not an error to confirm.
    if (!s.connected && s.failure != ImapSession::Failure::Cancelled)
        Prompt::current().message(s.error, Prompt::Kind::Error);
}

QString ImapArchiveDialog::statusText() const
{
    return m_status->text();
}

QString ImapArchiveDialog::summaryText() const
{
    return m_summary->toPlainText();
}
