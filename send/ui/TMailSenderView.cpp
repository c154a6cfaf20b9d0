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
    State validate(QString &input, int &pos) const override
    {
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
    buildPanel();
    buildSendPage();
    // A pasted line break would end up in a header or the settings file.
    for (QLineEdit *e : {Edit12, Edit13, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19, Edit20})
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
    List->senderAddress = [this] { return Edit13->text(); };
    Panel10 = List->Panel10;
    CheckListBox1 = List->CheckListBox1;
    Edit12 = List->Edit12;
    Button18 = List->Button18;
    Button4 = List->Button4;
    Button3 = List->Button3;
    Button6 = List->Button6;
    Button8 = List->Button8;
    Button17 = List->Button17;
    Button14 = List->Button14;
    Button15 = List->Button15;
    Button27 = List->Button27;

    AttachPanel = new AttachmentPanel(Attachments, FFileDetails, DropFileTarget1Enabled, split);
    Panel22 = AttachPanel;
    Panel13 = AttachPanel->Panel13;
    Button21 = AttachPanel->Button21;
    Button25 = AttachPanel->Button25;
    ListView3 = AttachPanel->ListView3;

    Panel10->installEventFilter(this);
    Panel13->installEventFilter(this);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The header rows' buttons give way as their panel narrows (Panel10Resize,
    // Panel13Resize): they set no minimum, and a panel never collapses to nothing.
    for (QWidget *header : {Panel10, Panel13})
        header->setSizePolicy(QSizePolicy::Ignored, header->sizePolicy().verticalPolicy());
    split->setChildrenCollapsible(false);
    // Room for the attachment list's title at least.
    Panel22->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("【添付リスト】")) + 8);
}

void TMailSenderView::buildSendPage()
{
    Body = new MailBodyPage(m_files, Msg_FromNameStr, My_MailAddressStr, My_MailSubjectStr, statusText, this);
    SendPage = Body;
    Panel18 = Body->Panel18;
    Edit13 = Body->Edit13;
    Edit14 = Body->Edit14;
    Edit15 = Body->Edit15;
    Button22 = Body->Button22;
    Button23 = Body->Button23;
    Button24 = Body->Button24;
    Button26 = Body->Button26;
    MEditor = Body->MEditor;
    PageControl2 = Body->PageControl2;
    TabSheet9 = Body->TabSheet9;
    TabSheet10 = Body->TabSheet10;
    Panel18->installEventFilter(this);

    Smtp = new SmtpPage(SMTP_HostStr, SMTP_PortStr, SMTP_UserStr, m_files, scrolledSheet(TabSheet10));
    Edit17 = Smtp->Edit17;
    Edit18 = Smtp->Edit18;
    Edit19 = Smtp->Edit19;
    Edit20 = Smtp->Edit20;
    BitBtn1 = Smtp->BitBtn1;
    Button10 = Smtp->Button10;
    Button11 = Smtp->Button11;
    ProgressBar1 = Smtp->ProgressBar1;
    sendButtons << Button11;
    connect(Button11, &QPushButton::clicked, this, &TMailSenderView::Button11Click);

    Mailer = new MailerPage(MailerIndx, ExchangerAccountStr, My_MailAddressStr, scrolledSheet(TabSheet9));
    RadioGroup1 = Mailer->RadioGroup1;
    RadioOutlook = Mailer->RadioOutlook;
    RadioThunderbird = Mailer->RadioThunderbird;
    Label25 = Mailer->Label25;
    Edit16 = Mailer->Edit16;
    Button9 = Mailer->Button9;
    MailerHint = Mailer->MailerHint;
    sendButtons << Button9;
    connect(Button9, &QPushButton::clicked, this, &TMailSenderView::Button9Click);
}

// A sending page's place, scrolled: the page must not make the whole
// window taller than it is.
QScrollArea *TMailSenderView::scrolledSheet(QWidget *sheet)
{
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
    in.entries.reserve(Addresses.count());
    for (int i = 0; i < Addresses.count(); ++i)
        in.entries << Addresses.at(i);
    in.fromName = Msg_FromNameStr;
    in.senderEntry = My_MailAddressStr;
    in.subject = Edit14->text();
    in.body = MEditor->document()->isEmpty() ? QString() : MEditor->toPlainText();
    in.attachments = Attachments.files();
}

// Both runs report and wait the same way.
template <class Run>
void TMailSenderView::wireRun(Run &run)
{
    run.pause = [](int ms) { return ::Delay(ms); };
    run.status = [this](const QString &t) {
        if (statusText)
            statusText(2, t);
    };
    run.progress = [this](int done, int total) {
        ProgressBar1->setMaximum(qMax(1, total));
        ProgressBar1->setValue(done);
    };
    run.confirmEmptySubject = [] {
        return Prompt::current().question(QStringLiteral("Subject が空白です\r\nこのまま送信しますか?")) ==
               Prompt::Answer::Yes;
    };
}

void TMailSenderView::Button9Click()
{
    if (m_sending)
        return;
    Button9->setEnabled(false);
    const auto enable = qScopeGuard([this] { Button9->setEnabled(!m_sending); });
    if (Prompt::current().question(QStringLiteral("[メーラーから送信ボタン］がおされました\r\nこのまま処理を続けますか?")) !=
        Prompt::Answer::Yes)
        return;
    BulkMailerRun::Input in;
    in.mailer = RadioOutlook->isChecked() ? BulkMailerRun::Mailer::Outlook : BulkMailerRun::Mailer::Thunderbird;
    in.thunderbirdPath = parameter ? parameter(QStringLiteral("ThdrPath")) : QString();
    fillRunInput(in);

    // The body files stay until the run ends: a running Thunderbird reads
    // them after the program started for it has ended.
    QTemporaryDir bodies(QDir::tempPath() + QStringLiteral("/quernal-compose-XXXXXX"));
    int count = 0;
    BulkMailerRun run;
    run.thunderbirdPauseMs = ThunderbirdPauseMs;
    run.outlookPauseMs = OutlookPauseMs;
    wireRun(run);
    const QString program = in.thunderbirdPath.trimmed();
    run.sendThunderbird = [&](const ThunderbirdMail &mail, const QString &body, bool *shown) -> SendResult {
        const QString file = bodies.filePath(QStringLiteral("body%1.txt").arg(++count));
        QSaveFile f(file);
        if (!bodies.isValid() || !f.open(QIODevice::WriteOnly) || f.write(body.toUtf8()) < 0 || !f.commit()) {
            *shown = true;
            Prompt::current().message(QStringLiteral("ERROR\r\n") + file, Prompt::Kind::Error);
            return {false, file};
        }
        SendResult r;
        if (thunderbirdTransport) {
            r = thunderbirdTransport(mail, file, program);
        } else {
            ThunderbirdSender tb;
            tb.program = program;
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
    CheckListBox1->clearSelection();
    setRunLocked(true);
    const BulkMailerRun::Outcome o = run.run(in);
    setRunLocked(false);
    if (!o.started) {
        if (!o.refusal.isEmpty())
            Prompt::current().message(o.refusal);
        return;
    }
    Prompt::current().message(BulkMailerRun::finalText(o),
                              o.failures.isEmpty() ? Prompt::Kind::Information : Prompt::Kind::Warning);
}

void TMailSenderView::setRunLocked(bool locked)
{
    m_sending = locked;
    for (QWidget *w : std::as_const(sendButtons))
        w->setEnabled(!locked);
    List->setLocked(locked);
}

void TMailSenderView::Button11Click()
{
    if (m_sending)
        return;
    Button11->setEnabled(false);
    const auto enable = qScopeGuard([this] { Button11->setEnabled(!m_sending); });
    if (Prompt::current().question(QStringLiteral("[SMTP送信ボタン］がおされました\r\nこのまま処理を続けますか?")) !=
        Prompt::Answer::Yes)
        return;
    BulkSmtpRun::Input in;
    fillRunInput(in);
    in.smtp = {SMTP_HostStr, SMTP_PortStr, SMTP_UserStr, Edit20->text(), SMTP_CAFile};

    BulkSmtpRun run;
    run.pauseMs = SmtpPauseMs;
    run.composePauseMs = SmtpComposePauseMs;
    run.transport = smtpTransport;
    wireRun(run);
    CheckListBox1->clearSelection();
    setRunLocked(true);
    const BulkSmtpRun::Outcome o = run.run(in);
    setRunLocked(false);
    if (!o.started) {
        if (!o.refusal.isEmpty())
            Prompt::current().message(o.refusal);
        return;
    }
    const bool failed = !o.ownCopyError.isEmpty() || !o.failures.isEmpty();
    Prompt::current().message(BulkSmtpRun::finalText(o), failed ? Prompt::Kind::Warning : Prompt::Kind::Information);
}

void TMailSenderView::loadState(const AppSettings &cfg)
{
    // The fields first: their change handlers take the texts.
    Edit15->setText(cfg.fromName);
    Msg_FromNameStr = cfg.fromName;
    Edit13->setText(cfg.myMailAddress);
    Edit14->setText(cfg.myMailSubject);
    LData_Path = cfg.lDataPath;
    Addresses.replace(cfg.mailAddressList, cfg.addressChecks);
    Addresses.markSaved();
    List->showMarkButtonFor();
    Rtf::loadInto(MEditor->document(), cfg.mailBodyRtf);
    Body->bodyChanged = false;
    Edit17->setText(cfg.smtpHost);
    Edit18->setText(cfg.smtpPort);
    Edit19->setText(cfg.smtpUser);
    SMTP_HostStr = cfg.smtpHost;
    SMTP_PortStr = cfg.smtpPort;
    SMTP_UserStr = cfg.smtpUser;
    SMTP_CAFile = cfg.smtpCaFile;
    Edit20->setText(PassCode::Decrypt_PassCode(cfg.smtpPassCode));
    PageControl2->setCurrentIndex(qBound(0, cfg.mailTabIndx, PageControl2->count() - 1));
    MailerIndx = cfg.mailerIndx == 0 ? 0 : 1;
    ExchangerAccountStr = cfg.exchangerAccount;
    {
        // Filling the field must not switch the choice (no message at start-up).
        const QSignalBlocker quiet(Edit16);
        Edit16->setText(cfg.exchangerAccount);
    }
    Mailer->showMailerChoice(MailerIndx);
}

void TMailSenderView::saveState(AppSettings &cfg) const
{
    cfg.fromName = Msg_FromNameStr;
    cfg.myMailAddress = My_MailAddressStr;
    cfg.myMailSubject = My_MailSubjectStr;
    cfg.lDataPath = LData_Path;
    cfg.smtpHost = SMTP_HostStr;
    cfg.smtpPort = SMTP_PortStr;
    cfg.smtpUser = SMTP_UserStr;
    cfg.mailTabIndx = PageControl2->currentIndex();
    cfg.mailerIndx = MailerIndx;
    cfg.exchangerAccount = ExchangerAccountStr;
    cfg.mailAddressList = Addresses.texts();
    cfg.addressChecks = Addresses.checks();
    cfg.writeMailAddressList = Addresses.changedSinceSaved();
    cfg.writeMailBody = Body->bodyChanged;
    if (cfg.writeMailBody)
        cfg.mailBodyRtf = Rtf::write(*MEditor->document());
}

void TMailSenderView::setViewOn(bool on)
{
    m_on = on;
    DropFileTarget1Enabled = on;
    if (on) {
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
        if (watched == Panel10) {
            // Laid out by then: the splitter has shared its new width.
            fitListHeaders();
            Panel10Resize();
        }
        else if (watched == Panel13)
            Panel13Resize();
        else if (watched == SendPage || watched == Panel18)
            TabSheet8Resize();
    }
    return QWidget::eventFilter(watched, e);
}

// --- the handlers, where their panels keep them ---

void TMailSenderView::Button18Click() { List->Button18Click(); }
void TMailSenderView::Edit12Change() { List->Edit12Change(); }
void TMailSenderView::CheckListBox1Click() { List->CheckListBox1Click(); }
void TMailSenderView::CheckListBox1Enter() { List->CheckListBox1Enter(); }
void TMailSenderView::Button4Click() { List->Button4Click(); }
void TMailSenderView::Button3Click() { List->Button3Click(); }
void TMailSenderView::Button6Click() { List->Button6Click(); }
void TMailSenderView::Button8Click() { List->Button8Click(); }
void TMailSenderView::Button17Click() { List->Button17Click(); }
void TMailSenderView::Button14Click() { List->Button14Click(); }
void TMailSenderView::Button15Click() { List->Button15Click(); }
void TMailSenderView::Button27Click() { List->Button27Click(); }
int TMailSenderView::selectedEntry() const { return List->selectedEntry(); }

void TMailSenderView::Edit13Change() { Body->Edit13Change(); }
void TMailSenderView::Edit14Change() { Body->Edit14Change(); }
void TMailSenderView::Edit15Change() { Body->Edit15Change(); }
void TMailSenderView::Button22Click() { Body->Button22Click(); }
void TMailSenderView::Button23Click() { Body->Button23Click(); }
void TMailSenderView::Button24Click() { Body->Button24Click(); }
void TMailSenderView::Button26Click() { Body->Button26Click(); }
void TMailSenderView::InsertC1Execute() { Body->InsertC1Execute(); }
void TMailSenderView::InsertC2Execute() { Body->InsertC2Execute(); }
void TMailSenderView::InsertC3Execute() { Body->InsertC3Execute(); }
bool TMailSenderView::writeBody(const QString &path) const { return Body->writeBody(path); }
bool TMailSenderView::loadBody(const QString &path) { return Body->loadBody(path); }
QString TMailSenderView::ExpandPlaceholders(const QString &senderName, const QString &senderAddress,
                                            const QString &toAddress, const QString &toName) const
{
    return Body->ExpandPlaceholders(senderName, senderAddress, toAddress, toName);
}

void TMailSenderView::Button21Click() { AttachPanel->Button21Click(); }
void TMailSenderView::Button25Click() { AttachPanel->Button25Click(); }
void TMailSenderView::RefreshAttachList() { AttachPanel->RefreshAttachList(); }
void TMailSenderView::DropFileTarget1Drop(const QStringList &paths) { AttachPanel->DropFileTarget1Drop(paths); }

void TMailSenderView::Button10Click() { Smtp->Button10Click(); }
void TMailSenderView::BitBtn1Click() { Smtp->BitBtn1Click(); }
void TMailSenderView::Edit17Change() { Smtp->Edit17Change(); }
void TMailSenderView::Edit18Change() { Smtp->Edit18Change(); }
void TMailSenderView::Edit19Change() { Smtp->Edit19Change(); }

void TMailSenderView::RadioGroup1Click() { Mailer->RadioGroup1Click(); }
void TMailSenderView::Edit16Change() { Mailer->Edit16Change(); }
