#include "TFrmQuernal.h"
#include "TMailSenderView.h"

#include "AtomicFile.h"
#include "Delay.h"
#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "HeaderFields.h"
#include "HtmlView.h"
#include "MailFileKind.h"
#include "MailboxReader.h"
#include "MessageRecords.h"
#include "MsgReader.h"
#include "GpgDecryption.h"
#include "OutlookDisplay.h"
#include "Prompt.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFileAssociationDetails.h"
#include "SafeName.h"
#include "VirtualFiles.h"
#include "XdsDrop.h"
#include "TDBBackupView.h"
#include "WorkFolders.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QScopeGuard>

// Taking messages in: the display, the open dialog, dropped messages, saving.

void TFrmQuernal::parametersFromTable()
{
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r) {
        const QTableWidgetItem *k = ValueListEditor1->item(r, 0);
        const QTableWidgetItem *v = ValueListEditor1->item(r, 1);
        if (k)
            cfg.parameters.setFromShown(k->text(), v ? v->text() : QString());
    }
}

void TFrmQuernal::parametersToTable()
{
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r)
        if (const QTableWidgetItem *k = ValueListEditor1->item(r, 0))
            if (QTableWidgetItem *v = ValueListEditor1->item(r, 1))
                v->setText(ParameterTable::shown(cfg.parameters.value(k->text())));
}

bool TFrmQuernal::ShowEmlMessage(const QString &path)
{
    parametersFromTable();
    if (!Gpg)
        Gpg = new GpgRunner(this);
    LMItem.reset();   // no Outlook item is shown any more
    EmlDisplay display(*this, {&cfg.parameters, WorkFolders::mailDat(MyAppDataPath), &TerminateState, Gpg});
    const EmlDisplay::Result r = display.show(path, MessageReader);
    parametersToTable();
    MDatType = r.mDatType;
    JISFlg = r.jisFlg;
    TnefFlg = r.tnefFlg;
    // What registration stores: the file these fields were derived from;
    // a file without anything of a message is neither stored nor saved.
    DisplayedFile = r.message ? path : QString();
    if (!r.message) {
        action("DBUpdate")->setEnabled(false);
        action("MessageSave")->setEnabled(false);
    }
    return r.message;
}

bool TFrmQuernal::beginIntake()
{
    // The display walks the message's parts while waits run the event loop;
    // a second message taken in meanwhile would pull them from under it.
    if (m_intakeBusy) {
        setStatusText(2, QStringLiteral("メッセージを読込中です -- 終わってからもう一度どうぞ"));
        return false;
    }
    // A backup run repaints between files; nothing is taken in meanwhile.
    if (BackupView && BackupView->running()) {
        setStatusText(2, QStringLiteral("バックアップ実行中です -- 終わってからもう一度どうぞ"));
        return false;
    }
    m_intakeBusy = true;
    return true;
}

void TFrmQuernal::endIntake()
{
    m_intakeBusy = false;
    if (!WaitingFiles.isEmpty())
        QTimer::singleShot(0, this, [this] { openMessageFiles(std::exchange(WaitingFiles, {})); });
}

void TFrmQuernal::setFields(const HeaderFields &f)
{
    const auto values = f.texts();
    for (int i = 0; i < 8; ++i)
        Edit[i]->setText(values[i]);
}

void TFrmQuernal::setMemos(const QString &path, int headerCount)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The hidden memos hold a text copy of the file, ten times its size in
    // memory: a large message keeps its first part only (cut at a line end),
    // and is then never saved from them.
    constexpr qint64 kMemoBytes = 8 * 1024 * 1024;
    QByteArray bytes = f.read(kMemoBytes);
    MemoPartial = !f.atEnd();
    if (MemoPartial && bytes.lastIndexOf('\n') > 0)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    Memo1->setPlainText(QString::fromUtf8(bytes));
    // Memo2 starts headerCount lines in: a rough view of the body alone.
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, headerCount);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Memo2->setPlainText(c.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
}

void TFrmQuernal::setMemoText(const QString &text)
{
    MemoPartial = false;
    Memo1->setPlainText(text);
}

void TFrmQuernal::setEditorText(const QString &text)
{
    Editor->setPlainText(text);
}

void TFrmQuernal::clearEditor()
{
    Editor->clear();
}

void TFrmQuernal::showHtml(const QString &html, double zoom, const MimeReader &reader)
{
    // Visible first: a hidden page cannot be made the current one.
    setPageVisible(TabSheet4, true);
    PageControl1->setCurrentWidget(TabSheet4);
    if (!EdgeBrowser) {
        EdgeBrowser = new HtmlView(WorkFolders::webViewData(MyAppDataPath) + QStringLiteral("/EBWebView"), EdgeBrowser1);
        EdgeBrowser1->layout()->addWidget(EdgeBrowser);
    }
    EdgeBrowser->setZoomFactor(zoom);
    const MimeReader *r = &reader;
    EdgeBrowser->setHtml(html, [r](const QString &cid, QByteArray *content, QByteArray *type) {
        const MimePart *p = r->partByContentId(cid);
        if (!p)
            return false;
        *content = p->content();
        *type = p->contentType.toLatin1();
        return true;
    });
}

void TFrmQuernal::setActivePage(Page page)
{
    QWidget *sheet = page == HtmlPage ? TabSheet4 : page == AttachmentsPage1 ? TabSheet2 : TabSheet5;
    if (page != HtmlPage)
        setPageVisible(sheet, true);
    if (PageControl1->isTabVisible(pageIndex(sheet)))
        PageControl1->setCurrentWidget(sheet);
}

void TFrmQuernal::addAttachment(const QString &caption, const QString &iconExtension)
{
    if (!FFileDetails || ListView1->topLevelItemCount() == 0)
        FFileDetails = std::make_unique<TFileAssociationDetails>(CDpi);
    ListView1->setIconSize(FFileDetails->iconSize);
    FFileDetails->AddExtension(iconExtension);
    FFileDetails->GetFileIconsAndDescriptions();
    Delay(100);
    setPageVisible(TabSheet2, true);
    auto *item = new QTreeWidgetItem(ListView1, {caption});
    const int index = ListView1->topLevelItemCount() - 1;
    item->setIcon(0, FFileDetails->Images.value(index));
    item->setToolTip(0, FFileDetails->Descriptions.value(index));
}

void TFrmQuernal::setActionEnabled(const char *name, bool enabled)
{
    if (QAction *a = action(QString::fromLatin1(name)))
        a->setEnabled(enabled);
}

void TFrmQuernal::runTnefUnpack()
{
    action("DecryptTnefA1")->trigger();
}

void TFrmQuernal::ListView1SelectItem()
{
    const QTreeWidgetItem *item = ListView1->currentItem();
    if (!item || !item->isSelected())
        return;
    action("SavetoDisk")->setEnabled(true);
    const QString caption = item->text(0);
    setStatusText(2, caption);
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

void TFrmQuernal::ListView2SelectItem()
{
    const QTreeWidgetItem *item = ListView2->currentItem();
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

QString TFrmQuernal::RegistrationQuestion(int remaining, const QString &fileName)
{
    return QStringLiteral("【ファイル名】<%1>\r\n%2\r\nこのメールデータをDB登録しますか?")
        .arg(remaining)
        .arg(QFileInfo(fileName).fileName());
}

void TFrmQuernal::AskRegistration(int remaining, const QString &fileName)
{
    if (Prompt::current().question(RegistrationQuestion(remaining, fileName), true) == Prompt::Answer::Yes)
        DBUpdateExecute();
}

bool TFrmQuernal::ShowOutlookItem(const QString &path)
{
    ++MsgReadCounter;
    // The last message's parts are not this item's: nothing writes them out now.
    MessageReader.clear();
    parametersFromTable();
    const OutlookDisplay::Result r = OutlookDisplay(*this, cfg.parameters).show(path);
    parametersToTable();
    mwk_MessageFile = r.copy;
    LMItem = r.item;   // held: the attachments are saved through it
    MDatType = r.mDatType;
    if (!r.opened) {
        // Nothing is shown: nothing to register or save.
        DisplayedFile.clear();
        action("DBUpdate")->setEnabled(false);
        action("MessageSave")->setEnabled(false);
        return false;
    }
    // Without attachments the HTML page shows, empty or not.
    if (r.item->attachments().Count() == 0)
        setPageVisible(TabSheet4, true);
    OlkFlg = true;
    old_MessageFile = path;
    DisplayedFile = path;
    // An encrypted item: no Outlook add-in decrypts it here, so its ".asc"
    // part (one that holds an encrypted message) goes through GnuPG and is
    // shown as decrypt-and-show shows it.
    if (!r.encrypted.isEmpty()) {
        const QString caption = r.encrypted.first();
        decrypt([&caption](GpgDecryption &d) { d.DecryptGpgA1(caption); });
        MDatType = 3;
    }
    return true;
}

void TFrmQuernal::MessageOpenExecute()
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
    int filter = qBound(0, cfg.mlFilterIdx - 1, int(filters.size()) - 1);
    const QStringList files = Prompt::current().openFileNames(QStringLiteral("メールを開く"), cfg.mlReadPath, filters,
                                                              &filter, true);
    if (files.isEmpty())
        return;
    // 4.
    cfg.mlFilterIdx = filter + 1;
    cfg.mlReadPath = QFileInfo(files.first()).absolutePath();
    takeInFiles(files);
}

void TFrmQuernal::takeInFiles(const QStringList &files)
{
    leaveViewsForMessage();
    // Mailboxes go into the store whole; the other files are shown one by one.
    QStringList mailboxes, messages;
    for (const QString &f : files)
        (mailFileKind(f) == MailFileKind::Mailbox ? mailboxes : messages) << f;
    if (!messages.isEmpty())
        showMessageFiles(messages);
    if (!mailboxes.isEmpty())
        ImportMailboxes(mailboxes);
}

void TFrmQuernal::openMessageFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // Files handed over while a message is being taken in wait for its end.
    if (m_intakeBusy || (BackupView && BackupView->running())) {
        WaitingFiles += files;
        return;
    }
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    comeForward();
    clearForOpening();
    // Mailboxes handed over ("open with" on a mailbox) are imported, as the dialog does.
    takeInFiles(files);
}

void TFrmQuernal::leaveViewsForMessage()
{
    // A message taken in is shown on the message page, whichever view was on.
    if (backupViewOn())
        closeBackupView();
    if (bulkMailOn())
        closeBulkMailView();
}

void TFrmQuernal::clearForOpening()
{
    // The bulk-mail view stays until a file is chosen: a cancelled dialog keeps it.
    if (backupViewOn())
        closeBackupView();
    setStatusText(0, QString());
    setStatusText(2, QString());
    Editor->setAcceptRichText(false);
    ClearMessageView();
    CloseMessageList();
}

void TFrmQuernal::showMessageFiles(const QStringList &files)
{
    setPageVisible(TabSheet2, false);
    setPageVisible(TabSheet5, false);
    // 5.
    const bool batch = files.size() > 1;
    int remaining = int(files.size());
    bool ask = false;
    for (int i = 0; i < files.size(); ++i) {
        if (batch && i > 0 && ask) {
            AskRegistration(remaining, MessageFile);
            --remaining;
        }
        ListView1->clear();
        ListView2->clear();
        Editor->clear();
        MessageFile = files[i];
        // A message shown is what DB更新 and メールを保存する act on; until then nothing is.
        action("MessageSave")->setEnabled(false);
        action("DBUpdate")->setEnabled(false);
        ask = false;
        switch (mailFileKind(MessageFile)) {
        case MailFileKind::InternetMail:
            awk_MessageFile.clear();
            ask = ShowEmlMessage(MessageFile);
            break;
        case MailFileKind::OutlookItem: {
            // The working copy keeps the ".msg" that marks an item to its readers.
            QString name = QFileInfo(MessageFile).fileName();
            if (QFileInfo(name).suffix().compare(QLatin1String("msg"), Qt::CaseInsensitive) != 0)
                name += QStringLiteral(".msg");
            awk_MessageFile = WorkFolders::mailDat(MyAppDataPath) + u'/' + name;
            WorkFolders::ensureMailDat(MyAppDataPath);
            if (!AtomicFile::copy(MessageFile, awk_MessageFile)) {
                // Never show, nor offer to register, a copy that did not arrive whole.
                QFile::remove(awk_MessageFile);
                awk_MessageFile.clear();
                Prompt::current().message(QStringLiteral("** メール内容が読めませんでした **"), Prompt::Kind::Warning);
                break;
            }
            Delay(100);
            ask = ShowOutlookItem(awk_MessageFile);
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
        AskRegistration(remaining, MessageFile);
}

void TFrmQuernal::MessageSaveExecute()
{
    if (storedMessageMode()) {
        action("ExprtMsgFile")->trigger();
        return;
    }
    // The message shown is the one saved; the file last opened otherwise.
    const QString source = QFileInfo(DisplayedFile).isFile() ? DisplayedFile : MessageFile;
    int filter = 0;
    const QString target = saveDialog1(QStringLiteral("メールを保存する"), cfg.mlStorePath,
                                       QFileInfo(source).fileName(), QStringList(), &filter);
    if (target.isEmpty())
        return;
    cfg.mlStorePath = QFileInfo(target).absolutePath();
    if (QFileInfo(source).isFile()) {
        if (AtomicFile::sameFile(source, target)) {
            setStatusText(2, QStringLiteral("保存先が元のファイルと同じです -- そのままにしました"));
            return;
        }
        // Through a temporary file: a failed copy never costs the old target.
        QString error;
        if (!AtomicFile::copy(source, target, &error)) {
            Prompt::current().message(QStringLiteral("保存できませんでした\r\n") + error, Prompt::Kind::Error);
            return;
        }
        setStatusText(2, QStringLiteral("メールを保存しました"));
    } else if (!MemoPartial && !Memo1->toPlainText().isEmpty() && QFileInfo::exists(target)) {
        if (!AtomicFile::write(target, Memo1->toPlainText().toUtf8()))
            Prompt::current().message(QStringLiteral("保存できませんでした"), Prompt::Kind::Error);
    }
}

bool TFrmQuernal::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Leave && (watched == ListView1->viewport() || watched == ListView2->viewport())) {
        ListViewMouseLeave(watched == ListView1->viewport() ? ListView1 : ListView2);
        return false;
    }
    if (watched == Editor || (MailSender && watched == MailSender->MEditor)) {
        auto *editor = static_cast<QTextEdit *>(watched);
        if (e->type() == QEvent::Enter)
            offerPrintFor(editor);
        else if (e->type() == QEvent::FocusIn)
            EditorEnter();
        else if (e->type() == QEvent::FocusOut)
            EditorExit(editor);
    }
    if (watched != Panel1)
        return QMainWindow::eventFilter(watched, e);
    if (!DropEmptyTarget1Enabled) {
        // The bulk-mail view takes files on its own panel; messages wait until it is off.
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
            e->ignore();
            return true;
        }
        return QMainWindow::eventFilter(watched, e);
    }
    switch (e->type()) {
    case QEvent::DragEnter:
        DropEmptyTarget1Enter(static_cast<QDragEnterEvent *>(e));
        return true;
    case QEvent::DragMove:
        DropEmptyTarget1DragOver(static_cast<QDragMoveEvent *>(e));
        return true;
    case QEvent::DragLeave:
        DropEmptyTarget1Leave();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        if (m_intakeBusy || (BackupView && BackupView->running())) {
            // Refused, and the source is told so: a move must not delete the message.
            d->setDropAction(Qt::IgnoreAction);
            d->ignore();
            beginIntake();   // says why
            DropEmptyTarget1Leave();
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
            DropEmptyTarget1Leave();
            return true;
        }
        d->acceptProposedAction();
        DropEmptyTarget1Drop(*files);
        return true;
    }
    default:
        return QMainWindow::eventFilter(watched, e);
    }
}

bool TFrmQuernal::offersMessages(const QMimeData *data)
{
    return MimeDataVirtualFiles::offers(data) || XdsVirtualFiles::offers(data) || MozillaMessageFiles::offers(data);
}

void TFrmQuernal::DropEmptyTarget1Enter(QDragEnterEvent *e)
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

void TFrmQuernal::DropEmptyTarget1DragOver(QDragMoveEvent *e)
{
    if (!offersMessages(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    Editor->hide();
    paintPanel1(QPalette::ToolTipBase);
}

void TFrmQuernal::DropEmptyTarget1Leave()
{
    Editor->show();
    Editor->update();
    paintPanel1(QPalette::Button);
}

void TFrmQuernal::paintPanel1(QPalette::ColorRole role)
{
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, palette().color(role));
    Panel1->setPalette(p);
    Panel1->setAutoFillBackground(true);
    Panel1->update();
}

void TFrmQuernal::DropEmptyTarget1Drop(VirtualFileSource &files)
{
    if (!beginIntake()) {
        DropEmptyTarget1Leave();
        return;
    }
    const auto done = qScopeGuard([this] { endIntake(); });
    leaveViewsForMessage();
    ClearMessageView();
    CloseMessageList();
    setStatusText(2, QString());
    const int n = files.count();
    int remaining = n;
    for (int i = 0; i < n; ++i) {
        ListView1->clear();
        ListView2->clear();
        Editor->clear();
        const QString name = SafeFileName(files.name(i));
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext != QLatin1String("eml") && ext != QLatin1String("msg")) {
            Prompt::current().message(QStringLiteral("メールファイルではありません"), Prompt::Kind::Warning);
            break;
        }
        awk_MessageFile = WorkFolders::mailDat(MyAppDataPath) + u'/' + name;
        WorkFolders::ensureMailDat(MyAppDataPath);
        // A leftover of the same name must not pass for the new message.
        QFile::remove(awk_MessageFile);
        // A copy that failed or came out short is never shown nor registered.
        if (!files.saveTo(i, awk_MessageFile)) {
            awk_MessageFile.clear();
            Prompt::current().message(QStringLiteral("** メール内容が読めませんでした **"), Prompt::Kind::Warning);
            action("DBUpdate")->setEnabled(false);
            --remaining;
            continue;
        }
        const bool shown = MsgReader::isOutlookItemFile(awk_MessageFile) ? ShowOutlookItem(awk_MessageFile)
                                                                           : ShowEmlMessage(awk_MessageFile);
        action("DBUpdate")->setEnabled(shown);
        action("MessageSave")->setEnabled(shown);
        if (n > 1) {
            Editor->show();
            Editor->update();
            AskRegistration(remaining, awk_MessageFile);
            --remaining;
        }
    }
    DropEmptyTarget1Leave();
}
