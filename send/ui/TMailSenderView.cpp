/*
 * Builds the bulk-mail view from its panels and pages, keeps the state they show, and runs the
 * sending. buildPanel puts the address and attachment panels in a splitter, and buildSendPage
 * builds the body page with its SMTP and mail-client sheets. Both copy the panels' control
 * pointers into the view's own fields, and most handlers below just forward to the panel that
 * holds the control. sendByMailer and sendBySmtp each ask for confirmation, fill a run input from
 * the shared state with fillRunInput, and hook the run's pause, status, progress and empty-subject
 * callbacks with wireRun. setRunLocked locks the controls around the run, and the outcome is
 * reported unless a quiet stop was asked for. stopSending only sets the flag that the pause
 * callback checks, while loadState, saveState and setViewOn move the state to and from AppSettings
 * and the file watches.
 */
#include "TMailSenderView.h"

#include "AddressListPanel.h"
#include "AttachmentPanel.h"
#include "MailBodyPage.h"
#include "MailerPage.h"
#include "SmtpPage.h"

#include "AppSettings.h"
#include "BulkMailerRun.h"
#include "BulkSmtpRun.h"
#include "Delay.h"
#include "MailText.h"
#include "OutlookAutomation.h"
#include "PassCode.h"
#include "Prompt.h"
#include "RtfDocument.h"
#include "TFileAssociationDetails.h"
#include "ThunderbirdSender.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Keeps a field on one line: line breaks and other control characters that
// come in (typed, pasted or set) become blanks.
class OneLineValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // The cursor position is recomputed as the one-line length of the text before it, so the
    // cursor stays after the same character even if OneLineText changes the text's length. Every
    // input is reported as Acceptable, because the text is mended here rather than refused.
    State validate(QString &input, int &pos) const override
    {
        // Text without a line break passes through unchanged, and pos is left alone.
        if (BreaksLine(input)) {
            pos = int(OneLineText(input.left(pos)).size());
            input = OneLineText(input);
        }
        return Acceptable;
    }
};

} // namespace

TMailSenderView::TMailSenderView(const QString &settingsFolder, OpenAndWait &opener, QWidget *parent)
    : QWidget(parent), m_files(settingsFolder, opener, LData_Path)
{
    setObjectName(QStringLiteral("Panel17"));
    // Both builders must run before the validator loop below, since it touches fields from each;
    // until its builder has run, a field is still nullptr.
    buildPanel();
    buildSendPage();
    // A pasted line break would end up in a header or the settings file.
    for (QLineEdit *e : {addressEdit, senderAddressEdit, subjectEdit, senderNameEdit, exchangerAccountEdit, smtpHostEdit, smtpPortEdit, smtpUserEdit, smtpPasswordEdit})
        e->setValidator(new OneLineValidator(e));
}

TMailSenderView::~TMailSenderView() = default;

void TMailSenderView::setSettingsFolder(const QString &folder)
{
    m_files.settingsFolder = folder;
    if (m_on)
        setViewOn(true);   // the watches follow the files
}

void TMailSenderView::buildPanel()
{
    auto *split = ListSplit = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("ListSplit"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    List = new AddressListPanel(Addresses, m_files, split);
    // The lambda reads senderAddressEdit when it is called, not now. That field is set only later
    // in buildSendPage, so the panel must not call it during construction.
    List->senderAddress = [this] { return senderAddressEdit->text(); };
    addressListHeader = List->addressListHeader;
    addressList = List->addressList;
    addressEdit = List->addressEdit;
    addAddressButton = List->addAddressButton;
    deleteAddressButton = List->deleteAddressButton;
    clearAddressesButton = List->clearAddressesButton;
    moveUpButton = List->moveUpButton;
    moveDownButton = List->moveDownButton;
    checkAllButton = List->checkAllButton;
    loadListButton = List->loadListButton;
    saveListButton = List->saveListButton;
    editListButton = List->editListButton;

    AttachPanel = new AttachmentPanel(Attachments, FFileDetails, attachmentDropEnabled, split);
    attachmentPanel = AttachPanel;
    attachmentHeader = AttachPanel->attachmentHeader;
    addAttachmentsButton = AttachPanel->addAttachmentsButton;
    deleteAttachmentButton = AttachPanel->deleteAttachmentButton;
    attachmentList = AttachPanel->attachmentList;

    // The view filters these headers' events, so their Resize events reach eventFilter and the
    // narrowing rules.
    addressListHeader->installEventFilter(this);
    attachmentHeader->installEventFilter(this);
    // Extra width is shared 3 to 2: widening the row by 100 pixels gives about 60 to the address
    // list and 40 to the attachment list.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The header rows' buttons give way as their panel narrows (Panel10Resize,
    // Panel13Resize): they set no minimum, and a panel never collapses to nothing.
    for (QWidget *header : {addressListHeader, attachmentHeader})
        header->setSizePolicy(QSizePolicy::Ignored, header->sizePolicy().verticalPolicy());
    split->setChildrenCollapsible(false);
    // Room for the attachment list's title at least.
    attachmentPanel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("【添付リスト】")) + 8);
}

void TMailSenderView::buildSendPage()
{
    Body = new MailBodyPage(m_files, Msg_FromNameStr, My_MailAddressStr, My_MailSubjectStr, statusText, this);
    SendPage = Body;
    senderFieldsPanel = Body->senderFieldsPanel;
    senderAddressEdit = Body->senderAddressEdit;
    subjectEdit = Body->subjectEdit;
    senderNameEdit = Body->senderNameEdit;
    loadBodyButton = Body->loadBodyButton;
    saveBodyButton = Body->saveBodyButton;
    clearBodyButton = Body->clearBodyButton;
    editBodyButton = Body->editBodyButton;
    MEditor = Body->MEditor;
    sendWayPages = Body->sendWayPages;
    mailerSheet = Body->mailerSheet;
    smtpSheet = Body->smtpSheet;
    // Resizes of the sender fields panel reach sendPageResized through eventFilter.
    senderFieldsPanel->installEventFilter(this);

    // The page is handed the view's own SMTP strings, so edits in its fields go straight into the
    // strings that sendBySmtp and saveState read.
    Smtp = new SmtpPage(SMTP_HostStr, SMTP_PortStr, SMTP_UserStr, m_files, scrolledSheet(smtpSheet));
    smtpHostEdit = Smtp->smtpHostEdit;
    smtpPortEdit = Smtp->smtpPortEdit;
    smtpUserEdit = Smtp->smtpUserEdit;
    smtpPasswordEdit = Smtp->smtpPasswordEdit;
    passwordEyeButton = Smtp->passwordEyeButton;
    savePasswordButton = Smtp->savePasswordButton;
    sendBySmtpButton = Smtp->sendBySmtpButton;
    sendProgress = Smtp->sendProgress;
    // Each send button is added to sendButtons, so setRunLocked disables it while any run goes on,
    // not only its own.
    sendButtons << sendBySmtpButton;
    connect(sendBySmtpButton, &QPushButton::clicked, this, &TMailSenderView::sendBySmtp);
    stopSendingButton = Smtp->stopButton;
    connect(stopSendingButton, &QPushButton::clicked, this, &TMailSenderView::stopSending);

    // The mail-client page gets its own scroll area on mailerSheet, like the SMTP page.
    Mailer = new MailerPage(MailerIndx, ExchangerAccountStr, My_MailAddressStr, scrolledSheet(mailerSheet));
    mailerGroup = Mailer->mailerGroup;
    RadioOutlook = Mailer->RadioOutlook;
    RadioThunderbird = Mailer->RadioThunderbird;
    exchangerAccountLabel = Mailer->exchangerAccountLabel;
    exchangerAccountEdit = Mailer->exchangerAccountEdit;
    sendByMailerButton = Mailer->sendByMailerButton;
    MailerHint = Mailer->MailerHint;
    sendButtons << sendByMailerButton;
    connect(sendByMailerButton, &QPushButton::clicked, this, &TMailSenderView::sendByMailer);
}

// A sending page's place, scrolled: the page must not make the whole
// window taller than it is.
QScrollArea *TMailSenderView::scrolledSheet(QWidget *sheet)
{
    // The scroll area is a child of the sheet and resizes its page to its own width. The
    // margin-free layout gives it the whole sheet, so only height beyond the sheet scrolls.
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scroll;
}

template <class Input>
void TMailSenderView::fillRunInput(Input &in) const
{
    // Entries are copied in list order, checked or not; the run decides which to send.
    in.entries.reserve(Addresses.count());
    for (int i = 0; i < Addresses.count(); ++i)
        in.entries << Addresses.at(i);
    // Sender name and address come from the stored strings, while the subject is read from its
    // field at send time.
    in.fromName = Msg_FromNameStr;
    in.senderEntry = My_MailAddressStr;
    in.subject = subjectEdit->text();
    // An empty document gives a null string; otherwise the body is plain text, so rich formatting
    // is not sent.
    in.body = MEditor->document()->isEmpty() ? QString() : MEditor->toPlainText();
    in.attachments = Attachments.files();
}

// Both runs report and wait the same way.
template <class Run>
void TMailSenderView::wireRun(Run &run)
{
    // A stop ends a pause at once; the message in flight is never one
    // (its session ends on its own), so it has gone out by then.
    run.pause = [this](int ms) {
        QElapsedTimer t;
        t.start();
        // The wait is split into steps of at most 50 ms, and the stop flag is checked between
        // them. For ms = 120 it waits 50, 50 and 20 ms, then returns true; a stop returns false at
        // the next check.
        while (!m_stopRequested) {
            const qint64 left = ms - t.elapsed();
            if (left <= 0)
                return true;
            // A failed Delay also ends the pause with false.
            if (!::Delay(int(qMin<qint64>(left, 50))))
                return false;
        }
        return false;
    };
    run.status = [this](const QString &t) {
        if (statusText)
            statusText(2, t);
    };
    run.progress = [this](int done, int total) {
        // The maximum is kept at 1 or more: with total 0 both bounds would be 0, and a
        // QProgressBar then shows a busy indicator instead of a value.
        sendProgress->setMaximum(qMax(1, total));
        sendProgress->setValue(done);
    };
    // Only a Yes answer lets the run go on with an empty subject.
    run.confirmEmptySubject = [] {
        return Prompt::current().question(QStringLiteral("Subject が空白です\r\nこのまま送信しますか?")) ==
               Prompt::Answer::Yes;
    };
}

void TMailSenderView::sendByMailer()
{
    // m_sending is shared by both send methods, so neither can start while the other runs.
    if (m_sending)
        return;
    sendByMailerButton->setEnabled(false);
    // The guard re-enables the button on every return, including a declined question. It stays
    // disabled only if a run is still marked as going on.
    const auto enable = qScopeGuard([this] { sendByMailerButton->setEnabled(!m_sending); });
    if (Prompt::current().question(QStringLiteral("[メーラーから送信ボタン］がおされました\r\nこのまま処理を続けますか?")) !=
        Prompt::Answer::Yes)
        return;
    BulkMailerRun::Input in;
    in.mailer = RadioOutlook->isChecked() ? BulkMailerRun::Mailer::Outlook : BulkMailerRun::Mailer::Thunderbird;
    // Without a parameter table the path stays empty.
    in.thunderbirdPath = parameter ? parameter(QStringLiteral("ThdrPath")) : QString();
    fillRunInput(in);

    // The body files stay until the run ends: a running Thunderbird reads
    // them after the program started for it has ended.
    QTemporaryDir bodies(QDir::tempPath() + QStringLiteral("/quernal-compose-XXXXXX"));
    // count numbers the files body1.txt, body2.txt and so on, one per message, so a file
    // Thunderbird has not read yet is never overwritten.
    int count = 0;
    BulkMailerRun run;
    run.thunderbirdPauseMs = ThunderbirdPauseMs;
    run.outlookPauseMs = OutlookPauseMs;
    wireRun(run);
    const QString program = in.thunderbirdPath.trimmed();
    // The lambda captures bodies, count and program by reference. It is valid only while run.run
    // executes inside this function, which it does.
    run.sendThunderbird = [&](const ThunderbirdMail &mail, const QString &body, bool *shown) -> SendResult {
        const QString file = bodies.filePath(QStringLiteral("body%1.txt").arg(++count));
        QSaveFile f(file);
        // Any failure (no temporary folder, open, write or commit) shows the file's path. Setting
        // *shown marks the error as already shown to the user.
        if (!bodies.isValid() || !f.open(QIODevice::WriteOnly) || f.write(body.toUtf8()) < 0 || !f.commit()) {
            *shown = true;
            Prompt::current().message(QStringLiteral("ERROR\r\n") + file, Prompt::Kind::Error);
            return {false, file};
        }
        SendResult r;
        // A transport set on the view replaces the real ThunderbirdSender.
        if (thunderbirdTransport) {
            r = thunderbirdTransport(mail, file, program);
        } else {
            ThunderbirdSender tb;
            tb.program = program;
            // This pause ignores the stop flag; a stop only shortens the run's own pauses, so a
            // message being handed over is finished.
            tb.pause = [](int ms) { return ::Delay(ms); };
            tb.status = [this](const QString &t) {
                if (statusText)
                    statusText(2, t);
            };
            r = tb.send(mail, file);
        }
        if (!r.ok) {
            *shown = true;
            Prompt::current().message(QStringLiteral("ERROR\r\n") + r.error, Prompt::Kind::Error);
        }
        return r;
    };
    run.sendOutlook = [](const ThunderbirdMail &, const QString &, bool *shown) -> SendResult {
        // Through the automation interface; on this system it has no Outlook to send with.
        *shown = true;
        auto app = Outlook::Application::GetActiveObjectOrCreate();
        if (!app) {
            Prompt::current().message(Outlook::noApplicationText());
            return {false, Outlook::noApplicationText()};
        }
        QString error;
        if (!app->createItem(0, &error)) {
            Prompt::current().message(error);
            return {false, error};
        }
        return {false, error};
    };
    // The selection is cleared before the list is locked for the run.
    addressList->clearSelection();
    setRunLocked(true);
    // The controls stay locked for the whole call; the stop button is the only one enabled.
    const BulkMailerRun::Outcome o = run.run(in);
    setRunLocked(false);
    // A run that never started shows its refusal, if any, and no final text.
    if (!o.started) {
        if (!o.refusal.isEmpty())
            Prompt::current().message(o.refusal);
        return;
    }
    // Reading the flag also clears it, so the next run starts without it. A quiet stop skips the
    // final dialog.
    if (std::exchange(m_endQuietly, false))
        return;
    // Information is shown only when nothing failed and no stop was asked; otherwise a warning is
    // shown.
    Prompt::current().message(BulkMailerRun::finalText(o), o.failures.isEmpty() && !o.stopped
                                                               ? Prompt::Kind::Information
                                                               : Prompt::Kind::Warning);
}

void TMailSenderView::setRunLocked(bool locked)
{
    m_sending = locked;
    // The stop flag is cleared both on locking and on unlocking, so a stop from an earlier run
    // cannot end the next one at its first pause.
    m_stopRequested = false;
    if (locked)
        m_endQuietly = false;
    for (QWidget *w : std::as_const(sendButtons))
        w->setEnabled(!locked);
    stopSendingButton->setEnabled(locked);
    List->setLocked(locked);
    emit sendingChanged(locked);
}

void TMailSenderView::stopSending(bool quietly)
{
    // This runs before the early return so a later quiet call still counts. For example, 中止 is
    // pressed and then the window closes: the second call, with quietly true, sets the flag even
    // though a stop is already requested. The flag is only set while a run goes on.
    m_endQuietly = m_endQuietly || (m_sending && quietly);
    if (!m_sending || m_stopRequested)
        return;
    m_stopRequested = true;
    // The button is disabled so the stop cannot be asked for twice.
    stopSendingButton->setEnabled(false);
    if (statusText)
        statusText(2, QStringLiteral("送信を中止しています… (送信中のメールを送り終えるまでお待ちください)"));
}

void TMailSenderView::sendBySmtp()
{
    if (m_sending)
        return;
    sendBySmtpButton->setEnabled(false);
    const auto enable = qScopeGuard([this] { sendBySmtpButton->setEnabled(!m_sending); });
    if (Prompt::current().question(QStringLiteral("[SMTP送信ボタン］がおされました\r\nこのまま処理を続けますか?")) !=
        Prompt::Answer::Yes)
        return;
    BulkSmtpRun::Input in;
    fillRunInput(in);
    // The password is taken from its field at send time; the other settings come from the stored
    // strings.
    in.smtp = {SMTP_HostStr, SMTP_PortStr, SMTP_UserStr, smtpPasswordEdit->text(), SMTP_CAFile};

    BulkSmtpRun run;
    run.pauseMs = SmtpPauseMs;
    run.composePauseMs = SmtpComposePauseMs;
    // By default this is SendSmtpMailWaiting.
    run.transport = smtpTransport;
    wireRun(run);
    addressList->clearSelection();
    setRunLocked(true);
    const BulkSmtpRun::Outcome o = run.run(in);
    setRunLocked(false);
    if (!o.started) {
        if (!o.refusal.isEmpty())
            Prompt::current().message(o.refusal);
        return;
    }
    if (std::exchange(m_endQuietly, false))
        return;
    // An error with the sender's own copy also turns the final message into a warning.
    const bool failed = !o.ownCopyError.isEmpty() || !o.failures.isEmpty() || o.stopped;
    Prompt::current().message(BulkSmtpRun::finalText(o), failed ? Prompt::Kind::Warning : Prompt::Kind::Information);
}

void TMailSenderView::loadState(const AppSettings &cfg)
{
    // The fields first: their change handlers take the texts.
    senderNameEdit->setText(cfg.fromName);
    Msg_FromNameStr = cfg.fromName;
    senderAddressEdit->setText(cfg.myMailAddress);
    subjectEdit->setText(cfg.myMailSubject);
    LData_Path = cfg.lDataPath;
    // Each address comes back with its stored check mark. markSaved makes changedSinceSaved false
    // until the list is edited, so an unchanged list is not rewritten on close.
    Addresses.replace(cfg.mailAddressList, cfg.addressChecks);
    Addresses.markSaved();
    List->showMarkButtonFor();
    Rtf::loadInto(MEditor->document(), cfg.mailBodyRtf);
    // Loading the body does not count as an edit, so saveState does not write it back unless it is
    // changed.
    Body->bodyChanged = false;
    smtpHostEdit->setText(cfg.smtpHost);
    smtpPortEdit->setText(cfg.smtpPort);
    smtpUserEdit->setText(cfg.smtpUser);
    // The strings are set as well: the SMTP page's handlers leave them unchanged for blank texts,
    // and setting them here lets a blank stored value take effect.
    SMTP_HostStr = cfg.smtpHost;
    SMTP_PortStr = cfg.smtpPort;
    SMTP_UserStr = cfg.smtpUser;
    SMTP_CAFile = cfg.smtpCaFile;
    // The stored pass code is decoded for the field; saveState never writes it, only the
    // password's own save button does.
    smtpPasswordEdit->setText(PassCode::Decrypt_PassCode(cfg.smtpPassCode));
    // The stored tab index is clamped: with two pages, 5 becomes 1 and -1 becomes 0.
    sendWayPages->setCurrentIndex(qBound(0, cfg.mailTabIndx, sendWayPages->count() - 1));
    // Any stored value other than 0 means Thunderbird.
    MailerIndx = cfg.mailerIndx == 0 ? 0 : 1;
    ExchangerAccountStr = cfg.exchangerAccount;
    {
        // Filling the field must not switch the choice (no message at start-up).
        const QSignalBlocker quiet(exchangerAccountEdit);
        exchangerAccountEdit->setText(cfg.exchangerAccount);
    }
    Mailer->showMailerChoice(MailerIndx);
}

void TMailSenderView::saveState(AppSettings &cfg) const
{
    cfg.fromName = Msg_FromNameStr;
    cfg.myMailAddress = My_MailAddressStr;
    // The subject saved is the stored string, not the field's current text.
    cfg.myMailSubject = My_MailSubjectStr;
    cfg.lDataPath = LData_Path;
    cfg.smtpHost = SMTP_HostStr;
    cfg.smtpPort = SMTP_PortStr;
    cfg.smtpUser = SMTP_UserStr;
    cfg.mailTabIndx = sendWayPages->currentIndex();
    cfg.mailerIndx = MailerIndx;
    cfg.exchangerAccount = ExchangerAccountStr;
    cfg.mailAddressList = Addresses.texts();
    cfg.addressChecks = Addresses.checks();
    // These flags tell the writer whether the list and body files need writing at all.
    cfg.writeMailAddressList = Addresses.changedSinceSaved();
    cfg.writeMailBody = Body->bodyChanged;
    // The rich text is produced only when the body changed.
    if (cfg.writeMailBody)
        cfg.mailBodyRtf = Rtf::write(*MEditor->document());
}

void TMailSenderView::setViewOn(bool on)
{
    m_on = on;
    // The attachment panel reads this flag to accept or refuse dropped files.
    attachmentDropEnabled = on;
    if (on) {
        // Calling this again, as setSettingsFolder does, points the watches at the current
        // folder's files.
        m_files.listWatch.watch(addressListFile());
        m_files.bodyWatch.watch(mailBodyFile());
    } else {
        m_files.listWatch.stop();
        m_files.bodyWatch.stop();
    }
}

QString TMailSenderView::addressListFile() const
{
    return m_files.addressListFile();
}

QString TMailSenderView::mailBodyFile() const
{
    return m_files.mailBodyFile();
}

void TMailSenderView::setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName,
                                     QAction *insertFromAddress)
{
    Body->setMenuActions(print, insertToName, insertFromName, insertFromAddress);
    MEditorMenu = Body->MEditorMenu;
}

bool TMailSenderView::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Resize) {
        if (watched == addressListHeader) {
            // Laid out by then: the splitter has shared its new width.
            fitListHeaders();
            addressHeaderResized();
        }
        else if (watched == attachmentHeader)
            attachmentHeaderResized();
        else if (watched == SendPage || watched == senderFieldsPanel)
            sendPageResized();
    }
    // Events are only observed here, never consumed, so the headers still handle their own
    // resizes.
    return QWidget::eventFilter(watched, e);
}

// --- the handlers, where their panels keep them ---

void TMailSenderView::addAddress() { List->addAddress(); }
void TMailSenderView::addressEdited() { List->addressEdited(); }
void TMailSenderView::addressListClicked() { List->addressListClicked(); }
void TMailSenderView::addressListEntered() { List->addressListEntered(); }
void TMailSenderView::removeAddress() { List->removeAddress(); }
void TMailSenderView::clearAddresses() { List->clearAddresses(); }
void TMailSenderView::moveAddressUp() { List->moveAddressUp(); }
void TMailSenderView::moveAddressDown() { List->moveAddressDown(); }
void TMailSenderView::toggleAllChecks() { List->toggleAllChecks(); }
void TMailSenderView::loadAddressList() { List->loadAddressList(); }
void TMailSenderView::saveAddressList() { List->saveAddressList(); }
void TMailSenderView::editListExternally() { List->editListExternally(); }
int TMailSenderView::selectedEntry() const { return List->selectedEntry(); }

void TMailSenderView::senderAddressEdited() { Body->senderAddressEdited(); }
void TMailSenderView::subjectEdited() { Body->subjectEdited(); }
void TMailSenderView::senderNameEdited() { Body->senderNameEdited(); }
void TMailSenderView::chooseAndLoadBody() { Body->chooseAndLoadBody(); }
void TMailSenderView::saveBody() { Body->saveBody(); }
void TMailSenderView::clearBody() { Body->clearBody(); }
void TMailSenderView::editBodyExternally() { Body->editBodyExternally(); }
void TMailSenderView::insertToNamePlaceholder() { Body->insertToNamePlaceholder(); }
void TMailSenderView::insertFromNamePlaceholder() { Body->insertFromNamePlaceholder(); }
void TMailSenderView::insertFromAddressPlaceholder() { Body->insertFromAddressPlaceholder(); }
// Both use the body page's rich-text handling: writeBody saves the editor's text, and loadBody
// falls back to UTF-8 text when the file is not rich text.
bool TMailSenderView::writeBody(const QString &path) const { return Body->writeBody(path); }
bool TMailSenderView::loadBody(const QString &path) { return Body->loadBody(path); }
QString TMailSenderView::ExpandPlaceholders(const QString &senderName, const QString &senderAddress,
                                            const QString &toAddress, const QString &toName) const
{
    // The body page fills the placeholders for one addressee from the body's plain text.
    return Body->ExpandPlaceholders(senderName, senderAddress, toAddress, toName);
}

// The attachment handlers act on Attachments, which the panel was built with.
void TMailSenderView::addAttachments() { AttachPanel->addAttachments(); }
void TMailSenderView::removeAttachment() { AttachPanel->removeAttachment(); }
void TMailSenderView::RefreshAttachList() { AttachPanel->RefreshAttachList(); }
void TMailSenderView::takeDroppedAttachments(const QStringList &paths) { AttachPanel->takeDroppedAttachments(paths); }

// The SMTP handlers update SMTP_HostStr, SMTP_PortStr and SMTP_UserStr through the references the
// page holds.
void TMailSenderView::savePassword() { Smtp->savePassword(); }
void TMailSenderView::togglePasswordShown() { Smtp->togglePasswordShown(); }
void TMailSenderView::smtpHostEdited() { Smtp->smtpHostEdited(); }
void TMailSenderView::smtpPortEdited() { Smtp->smtpPortEdited(); }
void TMailSenderView::smtpUserEdited() { Smtp->smtpUserEdited(); }

// The mail-client handlers keep MailerIndx and ExchangerAccountStr current for saveState and
// sendByMailer.
void TMailSenderView::mailerChosen() { Mailer->mailerChosen(); }
void TMailSenderView::exchangerAccountEdited() { Mailer->exchangerAccountEdited(); }
