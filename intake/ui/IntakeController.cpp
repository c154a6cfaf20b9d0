#include "IntakeController.h"

#include "SharedSaveDialog.h"

#include "AppSettings.h"
#include "AtomicFile.h"
#include "ChosenFiles.h"
#include "Delay.h"
#include "DateFallback.h"
#include "EmlDisplay.h"
#include "GpgDecryption.h"
#include "GpgRunner.h"
#include "HeaderFields.h"
#include "MailFileKind.h"
#include "ImapArchiveDialog.h"
#include "ImportDialog.h"
#include "ImportRun.h"
#include "MailImport.h"
#include "MailboxReader.h"
#include "MessageSession.h"
#include "MessagePresentation.h"
#include "MsgReader.h"
#include "OutlookDisplay.h"
#include "Prompt.h"
#include "SafeName.h"
#include "ShownMessage.h"
#include "TMessagePage.h"
#include "VirtualFiles.h"
#include "WorkFolders.h"
#include "XdsDrop.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {
// The open dialog's mailbox filter, and the one that lists every kind of mail file.
const QString kMailboxFilter = QStringLiteral("メールボックス (mbox) (*.mbox *)");
const QString kMailFilesFilter = QStringLiteral("メールファイル (*.eml *.msg *.mbox)");
} // namespace

IntakeController::IntakeController(Parts parts, Services services, QObject *parent)
    : QObject(parent), m_p(parts), m_s(std::move(services)), m_shown(m_session.shown())
{
    connect(m_page->firstAttachmentList, &QTreeWidget::itemSelectionChanged, this, &IntakeController::firstListEntryChosen);
    connect(m_page->secondAttachmentList, &QTreeWidget::itemSelectionChanged, this, &IntakeController::secondListEntryChosen);
    // The window's actions of taking in and decrypting.
    const QList<QPair<const char *, void (IntakeController::*)()>> handlers{
        {"MessageOpen", &IntakeController::MessageOpenExecute},
        {"MessageSave", &IntakeController::MessageSaveExecute},
        {"ImapArchive", &IntakeController::ImapArchiveExecute},
        {"MailImport", &IntakeController::MailImportExecute},
        {"DecryptGpg", &IntakeController::DecryptGpgExecute},
        {"DecryptGpgA1", &IntakeController::decryptGpgEntry},
        {"SaveToDiskDGpg", &IntakeController::SaveToDiskDGpgExecute},
        {"SaveToDiskD1Gpg", &IntakeController::saveDecryptedFirstListEntry},
        {"SaveToDiskD2Gpg", &IntakeController::saveDecryptedSecondListEntry}};
    for (const auto &[name, handler] : handlers)
        if (QAction *a = action(name))
            connect(a, &QAction::triggered, this, handler);
    // Messages are dropped on the upper panel.
    m_p.panel->installEventFilter(this);
}

bool IntakeController::eventFilter(QObject *watched, QEvent *e)
{
    // Only drags are the panel's business: other events (a child removed as
    // the window goes) must not ask the views that may be gone.
    const auto t = e->type();
    const bool drag = t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::DragLeave || t == QEvent::Drop;
    if (watched == m_p.panel && drag && panelEvent(e, !m_s.dropsAccepted || m_s.dropsAccepted()))
        return true;
    return QObject::eventFilter(watched, e);
}

void IntakeController::status(const QString &text)
{
    m_p.view.setStatusText(2, text);
}

GpgRunner *IntakeController::gpg()
{
    if (!m_gpg)
        m_gpg = new GpgRunner(this);
    return m_gpg;
}

bool IntakeController::ShowEmlMessage(const QString &path)
{
    m_shown.LMItem.reset();   // no Outlook item is shown any more
    EmlDisplay display(m_p.view,
                       {&m_p.cfg.parameters, WorkFolders::mailDat(m_p.appDataPath), &m_p.terminateState, gpg()});
    const EmlDisplay::Result r = display.show(path, m_shown.MessageReader);
    m_shown.MDatType = r.mDatType;
    m_shown.TnefFlg = r.tnefFlg;
    // What registration stores: the file these fields were derived from;
    // a file without anything of a message is neither stored nor saved.
    m_session.setDisplayedFile(r.message ? path : QString());
    if (!r.message) {
        action("DBUpdate")->setEnabled(false);
        action("MessageSave")->setEnabled(false);
    } else if (!m_p.view.storedMessageMode() && m_page->Edit[1]->text().trimmed().isEmpty()) {
        // No date of its own: the date registration from the command line
        // would store, shown and said, so the user can keep or change it.
        const DateFallback::Found found =
            DateFallback::find(m_shown.MessageReader, {{QFileInfo(path).lastModified(), "file time"}});
        if (found.date.isValid()) {
            m_page->Edit[1]->setText(HeaderFields::formatDate(found.date));
            status(DateFallback::notice(found.by));
        }
    }
    return r.message;
}

void IntakeController::ClearMessageView()
{
    m_p.view.clearMessageView();
}

bool IntakeController::beginIntake()
{
    // The display walks the message's parts while waits run the event loop;
    // a second message taken in meanwhile would pull them from under it.
    if (m_session.busy()) {
        status(QStringLiteral("メッセージを読込中です -- 終わってからもう一度どうぞ"));
        return false;
    }
    // A backup run repaints between files; nothing is taken in meanwhile.
    if (m_s.backupRunning()) {
        status(QStringLiteral("バックアップ実行中です -- 終わってからもう一度どうぞ"));
        return false;
    }
    m_session.setBusy(true);
    return true;
}

void IntakeController::endIntake()
{
    m_session.setBusy(false);
    takeUpWaitingFiles();
}

void IntakeController::takeUpWaitingFiles()
{
    if (!WaitingFiles.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!WaitingFiles.isEmpty())
                openMessageFiles(std::exchange(WaitingFiles, {}));
        });
}

void IntakeController::firstListEntryChosen()
{
    const QTreeWidgetItem *item = m_page->firstAttachmentList->currentItem();
    if (!item || !item->isSelected())
        return;
    action("SavetoDisk")->setEnabled(true);
    const QString caption = item->text(0);
    status(caption);
    const QString ext = QFileInfo(caption).suffix();
    const bool encrypted = ext.contains(QLatin1String("asc"), Qt::CaseInsensitive) ||
                           caption.contains(QLatin1String("encrypted"), Qt::CaseInsensitive) ||
                           ext.contains(QLatin1String("gpg"), Qt::CaseInsensitive) ||
                           ext.contains(QLatin1String("pgp"), Qt::CaseInsensitive);
    if (encrypted) {
        action("OpenWith")->setEnabled(false);
        action("DecryptGpg")->setEnabled(true);
        action("SaveToDiskDGpg")->setEnabled(true);
    } else {
        action("OpenWith")->setEnabled(!ext.contains(QLatin1String("dat"), Qt::CaseInsensitive));
        action("DecryptGpg")->setEnabled(false);
        action("SaveToDiskDGpg")->setEnabled(false);
    }
}

void IntakeController::secondListEntryChosen()
{
    const QTreeWidgetItem *item = m_page->secondAttachmentList->currentItem();
    if (!item || !item->isSelected())
        return;
    action("SavetoDisk")->setEnabled(true);
    action("SaveToDiskA2")->setEnabled(true);
    const QString ext = u'.' + QFileInfo(item->text(0)).suffix().toUpper();
    const bool blocked = ext == QLatin1String(".ASC") || ext == QLatin1String(".DAT") ||
                         ext == QLatin1String(".GPG") || ext == QLatin1String(".PGP");
    action("OpenWith")->setEnabled(!blocked);
    action("OpenWithA2")->setEnabled(!blocked);
}

QString IntakeController::RegistrationQuestion(int remaining, const QString &fileName)
{
    return QStringLiteral("【ファイル名】<%1>\r\n%2\r\nこのメールデータをDB登録しますか?")
        .arg(remaining)
        .arg(QFileInfo(fileName).fileName());
}

void IntakeController::AskRegistration(int remaining, const QString &fileName)
{
    if (Prompt::current().question(RegistrationQuestion(remaining, fileName), true) == Prompt::Answer::Yes)
        m_s.registerShown();
}

bool IntakeController::ShowOutlookItem(const QString &path)
{
    // The last message's parts are not this item's: nothing writes them out now.
    m_shown.MessageReader.clear();
    const OutlookDisplay::Result r = OutlookDisplay(m_p.view, m_p.cfg.parameters).show(path);
    m_shown.mwk_MessageFile = r.copy;
    m_shown.LMItem = r.item;   // held: the attachments are saved through it
    m_shown.MDatType = r.mDatType;
    if (!r.opened) {
        // Nothing is shown: nothing to register or save.
        m_session.setDisplayedFile(QString());
        action("DBUpdate")->setEnabled(false);
        action("MessageSave")->setEnabled(false);
        return false;
    }
    // Without attachments the HTML page shows, empty or not.
    if (r.item->attachments().Count() == 0)
        m_page->setSheetVisible(m_page->htmlPage, true);
    m_shown.OlkFlg = true;
    m_shown.old_MessageFile = path;
    m_session.setDisplayedFile(path);
    // An encrypted item: no Outlook add-in decrypts it here, so its ".asc"
    // part (one that holds an encrypted message) goes through GnuPG and is
    // shown as decrypt-and-show shows it.
    if (!r.encrypted.isEmpty()) {
        const QString caption = r.encrypted.first();
        decrypt([&caption](GpgDecryption &d) { d.decryptAndShow(caption); });
        m_shown.MDatType = 3;
    }
    return true;
}

void IntakeController::MessageOpenExecute()
{
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    // 1-2.
    clearForOpening();
    // 3. The filters only narrow what the dialog lists; the files decide what they are.
    static const QStringList filters{
        kMailFilesFilter,
        QStringLiteral("テキストファイル (*.txt)"),      QStringLiteral("E-Mailファイル(*.eml)"),
        QStringLiteral("Outlook-Msgファイル(*.msg)"), QStringLiteral("ASCファイル(*.asc)"),
        QStringLiteral("DATファイル(*.dat)"),          QStringLiteral("全てのファイル(*)"),
        kMailboxFilter};
    // The stored index counts from 1, as the dialog it was first kept for did.
    int filter = qBound(0, m_p.cfg.mlFilterIdx - 1, int(filters.size()) - 1);
    // The first filter lists Thunderbird's folders too: files without an extension that begin with a "From " line.
    const QStringList files = Prompt::current().openFileNamesAlso(
        QStringLiteral("メールを開く"), m_p.cfg.mlReadPath, filters, &filter, true, [](const QString &path) {
            return QFileInfo(path).suffix().isEmpty() && MboxReader::looksLikeMbox(path);
        });
    if (files.isEmpty())
        return;
    // 4.
    m_p.cfg.mlFilterIdx = filter + 1;
    m_p.cfg.mlReadPath = QFileInfo(files.first()).absolutePath();
    takeInFiles(files);
}

void IntakeController::takeInFiles(const QStringList &files)
{
    leaveViewsForMessage();
    // Mailboxes go into the store whole; the other files are shown one by one.
    // A name that is not UTF-8 is taken in from a working copy under its name
    // as shown, so that it is shown, asked about and stored by that name.
    WorkFolders::ensureMailDat(m_p.appDataPath);
    QStringList mailboxes, messages, mailboxCopies;
    for (const QString &chosen : files) {
        bool copied = false;
        const QString f = ChosenFiles::reachable(chosen, WorkFolders::mailDat(m_p.appDataPath), &copied);
        const bool mailbox = mailFileKind(f) == MailFileKind::Mailbox;
        (mailbox ? mailboxes : messages) << f;
        if (mailbox && copied)
            mailboxCopies << f;
    }
    if (!messages.isEmpty())
        showMessageFiles(messages);
    if (!mailboxes.isEmpty())
        ImportMailboxes(mailboxes);
    for (const QString &c : std::as_const(mailboxCopies))
        QFile::remove(c);
}

// Mailboxes chosen in the open dialog: every message goes into the store in
// batches, as quernal-cli register takes them; one question for the lot.
void IntakeController::ImportMailboxes(const QStringList &files)
{
    const std::optional<QString> connection = m_s.storeConnection();
    if (!connection) {
        Prompt::current().message(QStringLiteral("DBに接続できないため、メールボックスを登録できません"),
                                  Prompt::Kind::Error);
        return;
    }
    QString names;
    for (const QString &f : files)
        names += QFileInfo(f).fileName() + QStringLiteral("\r\n");
    if (Prompt::current().question(QStringLiteral("【メールボックス】<%1>\r\n").arg(files.size()) + names +
                                   QStringLiteral("このメールボックスのメールをすべてDB登録しますか?")) !=
        Prompt::Answer::Yes)
        return;
    status(QStringLiteral("DB更新中です"));
    WorkFolders::ensureMailDat(m_p.appDataPath);
    // The run shows its total and the time it still needs, and 中止 (or Esc) ends it.
    ImportDialog dialog({*connection, WorkFolders::mailDat(m_p.appDataPath), &m_p.cfg.parameters, QString(), false}, {},
                        m_p.panel ? m_p.panel->window() : nullptr);
    m_importDialog = &dialog;
    dialog.setMailboxes(files);
    // Only the dialog answers while the run goes (中止, Esc); the window waits.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    const MailImport::Summary s = dialog.start();
    dialog.hide();
    status(s.failed ? QString() : s.interrupted ? QStringLiteral("DB更新を中止しました") : QStringLiteral("DB更新が完了しました"));
    Prompt::current().message(ImportRun::windowMessage(s), s.failed || !s.doubts.isEmpty() || !s.notDecrypted.isEmpty()
                                                               ? Prompt::Kind::Warning
                                                               : Prompt::Kind::Information);
}

void IntakeController::MailImportExecute()
{
    const std::optional<QString> connection = m_s.storeConnection();
    if (!connection) {
        Prompt::current().message(QStringLiteral("DBに接続できないため、メールを取り込めません"), Prompt::Kind::Error);
        return;
    }
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    WorkFolders::ensureMailDat(m_p.appDataPath);
    QWidget *window = m_p.panel ? m_p.panel->window() : nullptr;
    ImportDialog dialog({*connection, WorkFolders::mailDat(m_p.appDataPath), &m_p.cfg.parameters, QString()},
                        [this] { runImapDialog(m_importDialog); }, window);
    m_importDialog = &dialog;
    dialog.exec();
}

bool IntakeController::importRunning() const
{
    return m_importDialog && m_importDialog->running();
}

void IntakeController::requestStop()
{
    if (m_importDialog)
        m_importDialog->requestStop();
}

void IntakeController::runImapDialog(QWidget *parent)
{
    const std::optional<QString> connection = m_s.storeConnection();
    if (!connection)
        return;
    WorkFolders::ensureMailDat(m_p.appDataPath);
    ImapArchiveDialog dialog(m_p.cfg,
                             {*connection, m_p.cfg.ldbHost, m_p.cfg.ldbPath, m_p.appDataPath,
                              WorkFolders::mailDat(m_p.appDataPath), &m_p.cfg.parameters},
                             parent);
    dialog.exec();
}

void IntakeController::ImapArchiveExecute()
{
    const std::optional<QString> connection = m_s.storeConnection();
    if (!connection) {
        Prompt::current().message(QStringLiteral("DBに接続できないため、IMAPアーカイブを始められません"),
                                  Prompt::Kind::Error);
        return;
    }
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    runImapDialog(m_p.panel ? m_p.panel->window() : nullptr);
}

void IntakeController::openMessageFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // Files handed over while a message is being taken in wait for its end.
    if (m_session.busy() || m_s.backupRunning()) {
        WaitingFiles += files;
        return;
    }
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    m_s.comeForward();
    clearForOpening();
    // Mailboxes handed over ("open with" on a mailbox) are imported, as the dialog does.
    takeInFiles(files);
}

void IntakeController::leaveViewsForMessage()
{
    // A message taken in is shown on the message page, whichever view was on.
    m_s.closeBackupView();
    m_s.closeBulkMailView();
}

void IntakeController::clearForOpening()
{
    // The bulk-mail view stays until a file is chosen: a cancelled dialog keeps it.
    m_s.closeBackupView();
    m_p.view.setStatusText(0, QString());
    status(QString());
    m_p.editor->setAcceptRichText(false);
    ClearMessageView();
    m_s.closeMessageList();
}

void IntakeController::showMessageFiles(const QStringList &files)
{
    m_page->setSheetVisible(m_page->firstAttachmentsPage, false);
    m_page->setSheetVisible(m_page->secondAttachmentsPage, false);
    // 5.
    const bool batch = files.size() > 1;
    int remaining = int(files.size());
    bool ask = false;
    for (int i = 0; i < files.size(); ++i) {
        if (batch && i > 0 && ask) {
            AskRegistration(remaining, m_shown.MessageFile);
            --remaining;
        }
        m_page->firstAttachmentList->clear();
        m_page->secondAttachmentList->clear();
        m_p.editor->clear();
        m_shown.MessageFile = files[i];
        // A message shown is what DB更新 and メールを保存する act on; until then nothing is.
        action("MessageSave")->setEnabled(false);
        action("DBUpdate")->setEnabled(false);
        ask = false;
        switch (mailFileKind(m_shown.MessageFile)) {
        case MailFileKind::InternetMail:
            m_shown.awk_MessageFile.clear();
            ask = ShowEmlMessage(m_shown.MessageFile);
            break;
        case MailFileKind::OutlookItem: {
            // The working copy keeps the ".msg" that marks an item to its readers.
            QString name = QFileInfo(m_shown.MessageFile).fileName();
            if (QFileInfo(name).suffix().compare(QLatin1String("msg"), Qt::CaseInsensitive) != 0)
                name += QStringLiteral(".msg");
            m_shown.awk_MessageFile = WorkFolders::mailDat(m_p.appDataPath) + u'/' + name;
            WorkFolders::ensureMailDat(m_p.appDataPath);
            if (!AtomicFile::copy(m_shown.MessageFile, m_shown.awk_MessageFile)) {
                // Never show, nor offer to register, a copy that did not arrive whole.
                QFile::remove(m_shown.awk_MessageFile);
                m_shown.awk_MessageFile.clear();
                Prompt::current().message(QStringLiteral("** メール内容が読めませんでした **"), Prompt::Kind::Warning);
                break;
            }
            ::Delay(100);
            ask = ShowOutlookItem(m_shown.awk_MessageFile);
            break;
        }
        case MailFileKind::NotAFile:
            Prompt::current().message(QStringLiteral("** メール内容が読めませんでした **"), Prompt::Kind::Warning);
            break;
        case MailFileKind::Mailbox:
            break;   // imported by the caller, never shown
        }
        action("MessageSave")->setEnabled(ask);
        action("DBUpdate")->setEnabled(ask);
        if (!ask)
            --remaining;
    }
    // 6.
    if (batch && ask)
        AskRegistration(remaining, m_shown.MessageFile);
}

void IntakeController::MessageSaveExecute()
{
    if (m_shown.pmode & ShownMessage::StoredShown) {
        action("ExprtMsgFile")->trigger();
        return;
    }
    // The message shown is the one saved; the file last opened otherwise.
    const QString source = QFileInfo(m_shown.DisplayedFile).isFile() ? m_shown.DisplayedFile : m_shown.MessageFile;
    int filter = 0;
    const QString target = m_p.saveDialog.ask(QStringLiteral("メールを保存する"), m_p.cfg.mlStorePath,
                                          QFileInfo(source).fileName(), QStringList(), &filter);
    if (target.isEmpty())
        return;
    m_p.cfg.mlStorePath = QFileInfo(target).absolutePath();
    if (QFileInfo(source).isFile()) {
        if (AtomicFile::sameFile(source, target)) {
            status(QStringLiteral("保存先が元のファイルと同じです -- そのままにしました"));
            return;
        }
        // Through a temporary file: a failed copy never costs the old target.
        QString error;
        if (!AtomicFile::copy(source, target, &error)) {
            Prompt::current().message(QStringLiteral("保存できませんでした\r\n") + error, Prompt::Kind::Error);
            return;
        }
        status(QStringLiteral("メールを保存しました"));
    } else if (!m_shown.MemoPartial && !m_page->fileTextMemo->toPlainText().isEmpty() && QFileInfo::exists(target)) {
        if (!AtomicFile::write(target, m_page->fileTextMemo->toPlainText().toUtf8()))
            Prompt::current().message(QStringLiteral("保存できませんでした"), Prompt::Kind::Error);
    }
}

bool IntakeController::panelEvent(QEvent *e, bool dropsAccepted)
{
    if (!dropsAccepted) {
        // The bulk-mail view takes files on its own panel; messages wait until it is off.
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
            e->ignore();
            return true;
        }
        return false;
    }
    switch (e->type()) {
    case QEvent::DragEnter:
        messageDragEntered(static_cast<QDragEnterEvent *>(e));
        return true;
    case QEvent::DragMove:
        messageDragMoved(static_cast<QDragMoveEvent *>(e));
        return true;
    case QEvent::DragLeave:
        messageDragLeft();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        if (m_session.busy() || m_s.backupRunning()) {
            // Refused, and the source is told so: a move must not delete the message.
            d->setDropAction(Qt::IgnoreAction);
            d->ignore();
            beginIntake();   // says why
            messageDragLeft();
            return true;
        }
        // Thunderbird writes each dragged message into a file of its own when
        // asked for the list (its file promise answers "E" while the write is
        // still under way); other promises are kept by the source writing the
        // file here. Neither passes the message through memory.
        MozillaMessageFiles mozilla(d->mimeData());
        XdsVirtualFiles promise(d->mimeData());
        MimeDataVirtualFiles message(d->mimeData());
        VirtualFileSource *files = mozilla.count() > 0                  ? static_cast<VirtualFileSource *>(&mozilla)
                                   : XdsVirtualFiles::offers(d->mimeData()) ? static_cast<VirtualFileSource *>(&promise)
                                                                             : &message;
        if (files->count() == 0) {
            // Nothing of a message after all (a link, a picture): the shown one stays.
            d->setDropAction(Qt::IgnoreAction);
            d->ignore();
            messageDragLeft();
            return true;
        }
        d->acceptProposedAction();
        takeDroppedMessages(*files);
        return true;
    }
    default:
        return false;
    }
}

bool IntakeController::offersMessages(const QMimeData *data)
{
    return MimeDataVirtualFiles::offers(data) || XdsVirtualFiles::offers(data) || MozillaMessageFiles::offers(data);
}

void IntakeController::messageDragEntered(QDragEnterEvent *e)
{
    // Only messages a mail client hands over or promises; plain files are refused.
    if (offersMessages(e->mimeData()) &&
        (e->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
        e->acceptProposedAction();
    } else {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    }
}

void IntakeController::messageDragMoved(QDragMoveEvent *e)
{
    if (!offersMessages(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    m_p.editor->hide();
    paintPanel1(QPalette::ToolTipBase);
}

void IntakeController::messageDragLeft()
{
    m_p.editor->show();
    m_p.editor->update();
    paintPanel1(QPalette::Button);
}

void IntakeController::paintPanel1(QPalette::ColorRole role)
{
    QPalette p = m_p.panel->palette();
    p.setColor(QPalette::Window, m_p.panel->window()->palette().color(role));
    m_p.panel->setPalette(p);
    m_p.panel->setAutoFillBackground(true);
    m_p.panel->update();
}

void IntakeController::takeDroppedMessages(VirtualFileSource &files)
{
    if (!beginIntake()) {
        messageDragLeft();
        return;
    }
    const auto done = qScopeGuard([this] { endIntake(); });
    leaveViewsForMessage();
    ClearMessageView();
    m_s.closeMessageList();
    status(QString());
    const int n = files.count();
    int remaining = n;
    for (int i = 0; i < n; ++i) {
        m_page->firstAttachmentList->clear();
        m_page->secondAttachmentList->clear();
        m_p.editor->clear();
        const QString name = SafeFileName(files.name(i));
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext != QLatin1String("eml") && ext != QLatin1String("msg")) {
            Prompt::current().message(QStringLiteral("メールファイルではありません"), Prompt::Kind::Warning);
            break;
        }
        m_shown.awk_MessageFile = WorkFolders::mailDat(m_p.appDataPath) + u'/' + name;
        WorkFolders::ensureMailDat(m_p.appDataPath);
        // A leftover of the same name must not pass for the new message.
        QFile::remove(m_shown.awk_MessageFile);
        // A copy that failed or came out short is never shown nor registered.
        if (!files.saveTo(i, m_shown.awk_MessageFile)) {
            m_shown.awk_MessageFile.clear();
            Prompt::current().message(QStringLiteral("** メール内容が読めませんでした **"), Prompt::Kind::Warning);
            action("DBUpdate")->setEnabled(false);
            --remaining;
            continue;
        }
        const QString &copy = m_shown.awk_MessageFile;
        const bool shown = MsgReader::isOutlookItemFile(copy) ? ShowOutlookItem(copy) : ShowEmlMessage(copy);
        action("DBUpdate")->setEnabled(shown);
        action("MessageSave")->setEnabled(shown);
        if (n > 1) {
            m_p.editor->show();
            m_p.editor->update();
            AskRegistration(remaining, m_shown.awk_MessageFile);
            --remaining;
        }
    }
    messageDragLeft();
}
