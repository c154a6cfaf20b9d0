#include "TMailSenderView.h"

#include "Icons.h"

#include "AppSettings.h"
#include "BulkMailerRun.h"
#include "BulkSmtpRun.h"
#include "OutlookAutomation.h"
#include "ThunderbirdSender.h"
#include "PassCode.h"
#include "Delay.h"
#include "MailAddress.h"
#include "MailText.h"
#include "OpenAndWait.h"
#include "Prompt.h"
#include "RtfDocument.h"
#include "SideFile.h"
#include "TFileAssociationDetails.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QGroupBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QPushButton>
#include <QToolButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStyle>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QValidator>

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

namespace {

const QString kCheckAll = QStringLiteral("全選択");
const QString kUncheckAll = QStringLiteral("全解除");

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A header row's button as wide as its caption: styles such as Fusion give
// every text button at least 80 px, and the address list's row of eight
// would then not fit its panel at 1024 px, clipping the captions.
void compact(QPushButton *b)
{
    const QFontMetrics fm = b->fontMetrics();
    b->setFixedWidth(fm.horizontalAdvance(b->text()) + 2 * fm.horizontalAdvance(u'M'));
}

// A file dialog's default extension: added when the user typed a name without one.
QString withDefaultExtension(const QString &file, const QString &extension)
{
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + u'.' + extension;
}

// Regular local files of a drop; nothing when anything else (a folder) is in it.
QStringList droppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &u : mime->urls()) {
        const QFileInfo fi(u.toLocalFile());
        if (!u.isLocalFile() || !fi.isFile())
            return {};
        files << fi.absoluteFilePath();
    }
    return files;
}

} // namespace

TMailSenderView::TMailSenderView(const QString &settingsFolder, OpenAndWait &opener, QWidget *parent)
    : QWidget(parent), m_settingsFolder(settingsFolder), m_opener(opener)
{
    setObjectName(QStringLiteral("Panel17"));
    buildPanel();
    buildSendPage();
    // A pasted line break would end up in a header or the settings file.
    for (QLineEdit *e : {Edit12, Edit13, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19, Edit20})
        e->setValidator(new OneLineValidator(e));
    connect(&m_listWatch, &WatchedFile::changed, this, &TMailSenderView::listFileChanged);
    connect(&m_bodyWatch, &WatchedFile::changed, this, &TMailSenderView::bodyFileChanged);
}

TMailSenderView::~TMailSenderView() = default;

void TMailSenderView::setSettingsFolder(const QString &folder)
{
    m_settingsFolder = folder;
    if (m_on)
        setViewOn(true);   // the watches follow the files
}

void TMailSenderView::buildPanel()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    // Address list: buttons above, the list, the input row below.
    auto *left = new QWidget(split);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(2, 2, 2, 2);
    Panel10 = new QWidget(left);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    auto *hl = new QHBoxLayout(Panel10);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("【宛先リスト】"), Panel10);
    hl->addWidget(title);
    hl->addStretch(1);
    Button17 = button(Panel10, "Button17", kUncheckAll);
    Button17->setToolTip(QStringLiteral("全選択および選択解除をおこないます"));
    Button4 = button(Panel10, "Button4", QStringLiteral("Del"));
    Button6 = button(Panel10, "Button6", QStringLiteral("Up"));
    Button8 = button(Panel10, "Button8", QStringLiteral("Down"));
    Button14 = button(Panel10, "Button14", QStringLiteral("読込"));
    Button15 = button(Panel10, "Button15", QStringLiteral("保存"));
    Button3 = button(Panel10, "Button3", QStringLiteral("クリア"));
    Button27 = button(Panel10, "Button27", QStringLiteral("規定のアプリで編集"));
    for (QPushButton *b : {Button17, Button4, Button6, Button8, Button14, Button15, Button3, Button27}) {
        compact(b);
        hl->addWidget(b);
    }
    ll->addWidget(Panel10);
    CheckListBox1 = new QListView(left);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setModel(&Addresses);
    CheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CheckListBox1->installEventFilter(this);
    ll->addWidget(CheckListBox1, 1);
    auto *row = new QHBoxLayout;
    Edit12 = new QLineEdit(left);
    Edit12->setObjectName(QStringLiteral("Edit12"));
    Edit12->setPlaceholderText(QStringLiteral("”宛先名\" <メールアドレス>"));
    Edit12->setToolTip(Edit12->placeholderText());
    Button18 = button(left, "Button18", QStringLiteral("追加"));
    row->addWidget(Edit12, 1);
    row->addWidget(Button18);
    ll->addLayout(row);

    // Attachment list.
    Panel22 = new QWidget(split);
    Panel22->setObjectName(QStringLiteral("Panel22"));
    auto *al = new QVBoxLayout(Panel22);
    al->setContentsMargins(2, 2, 2, 2);
    Panel13 = new QWidget(Panel22);
    Panel13->setObjectName(QStringLiteral("Panel13"));
    auto *ah = new QHBoxLayout(Panel13);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addWidget(new QLabel(QStringLiteral("【添付リスト】"), Panel13));
    ah->addStretch(1);
    Button21 = button(Panel13, "Button21", QStringLiteral("添付読込"));
    Button25 = button(Panel13, "Button25", QStringLiteral("Del"));
    for (QPushButton *b : {Button21, Button25}) {
        compact(b);
        ah->addWidget(b);
    }
    al->addWidget(Panel13);
    ListView3 = new QListWidget(Panel22);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setViewMode(QListView::IconMode);
    ListView3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView3->setMovement(QListView::Static);
    ListView3->setResizeMode(QListView::Adjust);
    ListView3->setWordWrap(true);
    al->addWidget(ListView3, 1);
    Panel22->setAcceptDrops(true);
    Panel22->installEventFilter(this);
    Panel10->installEventFilter(this);
    Panel13->installEventFilter(this);
    ListView3->setAcceptDrops(false);
    ListView3->viewport()->setAcceptDrops(false);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The header rows' buttons give way as their panel narrows (Panel10Resize,
    // Panel13Resize): they set no minimum, and a panel never collapses to nothing.
    for (QWidget *header : {Panel10, Panel13})
        header->setSizePolicy(QSizePolicy::Ignored, header->sizePolicy().verticalPolicy());
    split->setChildrenCollapsible(false);
    // Room for the attachment list's title at least.
    Panel22->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("【添付リスト】")) + 8);

    Button18->setEnabled(false);
    Button4->setEnabled(false);
    Button6->setEnabled(false);
    Button8->setEnabled(false);

    connect(Button18, &QPushButton::clicked, this, &TMailSenderView::Button18Click);
    connect(Edit12, &QLineEdit::textChanged, this, &TMailSenderView::Edit12Change);
    connect(Edit12, &QLineEdit::returnPressed, this, &TMailSenderView::Button18Click);
    connect(CheckListBox1, &QListView::clicked, this, &TMailSenderView::CheckListBox1Click);
    connect(Button4, &QPushButton::clicked, this, &TMailSenderView::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &TMailSenderView::Button3Click);
    connect(Button6, &QPushButton::clicked, this, &TMailSenderView::Button6Click);
    connect(Button8, &QPushButton::clicked, this, &TMailSenderView::Button8Click);
    connect(Button17, &QPushButton::clicked, this, &TMailSenderView::Button17Click);
    connect(Button14, &QPushButton::clicked, this, &TMailSenderView::Button14Click);
    connect(Button15, &QPushButton::clicked, this, &TMailSenderView::Button15Click);
    connect(Button27, &QPushButton::clicked, this, &TMailSenderView::Button27Click);
    connect(Button21, &QPushButton::clicked, this, &TMailSenderView::Button21Click);
    connect(Button25, &QPushButton::clicked, this, &TMailSenderView::Button25Click);
}

void TMailSenderView::buildSendPage()
{
    SendPage = new QWidget(this);
    SendPage->setObjectName(QStringLiteral("TabSheet8Page"));
    SendPage->hide();
    auto *l = new QVBoxLayout(SendPage);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);

    Panel18 = new QWidget(SendPage);
    Panel18->setObjectName(QStringLiteral("Panel18"));
    auto *g = new QGridLayout(Panel18);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
    Edit15 = new QLineEdit(Panel18);
    Edit15->setObjectName(QStringLiteral("Edit15"));
    Edit13 = new QLineEdit(Panel18);
    Edit13->setObjectName(QStringLiteral("Edit13"));
    Edit14 = new QLineEdit(Panel18);
    Edit14->setObjectName(QStringLiteral("Edit14"));
    g->addWidget(new QLabel(QStringLiteral("送信者名 :"), Panel18), 0, 0);
    g->addWidget(Edit15, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("送信元アドレス："), Panel18), 1, 0);
    g->addWidget(Edit13, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("件名："), Panel18), 2, 0);
    g->addWidget(Edit14, 2, 1);
    auto *buttons = new QHBoxLayout;
    Button22 = button(Panel18, "Button22", QStringLiteral("読込"));
    Button23 = button(Panel18, "Button23", QStringLiteral("保存"));
    Button24 = button(Panel18, "Button24", QStringLiteral("クリア"));
    Button26 = button(Panel18, "Button26", QStringLiteral("規定のアプリで編集"));
    for (QPushButton *b : {Button22, Button23, Button24})
        buttons->addWidget(b);
    g->addLayout(buttons, 0, 2);
    g->addWidget(Button26, 1, 2);
    g->setColumnStretch(1, 1);
    Panel18->setFixedHeight(98);
    Panel18->installEventFilter(this);
    l->addWidget(Panel18);

    auto *split = new QSplitter(Qt::Horizontal, SendPage);
    MEditor = new QTextEdit(split);
    MEditor->setObjectName(QStringLiteral("MEditor"));
    MEditor->setLineWrapMode(QTextEdit::NoWrap);
    MEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f(QStringLiteral("Meiryo UI"));
    f.setPointSize(9);
    MEditor->document()->setDefaultFont(f);
    MEditor->setCurrentFont(f);
    MEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    MEditor->setAcceptDrops(true);
    PageControl2 = new QTabWidget(split);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    TabSheet9 = new QWidget(PageControl2);
    TabSheet9->setObjectName(QStringLiteral("TabSheet9"));
    TabSheet10 = new QWidget(PageControl2);
    TabSheet10->setObjectName(QStringLiteral("TabSheet10"));
    PageControl2->addTab(TabSheet9, QStringLiteral("メーラー送信"));
    PageControl2->addTab(TabSheet10, QStringLiteral("ダイレクト送信"));
    buildSmtpPage();
    buildMailerPage();
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    l->addWidget(split, 1);

    connect(Edit13, &QLineEdit::textChanged, this, &TMailSenderView::Edit13Change);
    connect(Edit14, &QLineEdit::textChanged, this, &TMailSenderView::Edit14Change);
    connect(Edit15, &QLineEdit::textChanged, this, &TMailSenderView::Edit15Change);
    connect(Button22, &QPushButton::clicked, this, &TMailSenderView::Button22Click);
    connect(Button23, &QPushButton::clicked, this, &TMailSenderView::Button23Click);
    connect(Button24, &QPushButton::clicked, this, &TMailSenderView::Button24Click);
    connect(Button26, &QPushButton::clicked, this, &TMailSenderView::Button26Click);
    connect(MEditor->document(), &QTextDocument::contentsChanged, this, [this] { m_bodyChanged = true; });
    connect(MEditor, &QTextEdit::textChanged, this, [this] {
        if (statusText)
            statusText(1, QString());
    });
    connect(MEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (MEditorMenu)
            MEditorMenu->popup(MEditor->viewport()->mapToGlobal(p));
    });
}

// A sending page's content, scrolled: the page must not make the whole
// window taller than it is.
QWidget *TMailSenderView::scrolledPage(QWidget *sheet)
{
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    return page;
}

void TMailSenderView::buildSmtpPage()
{
    QWidget *page = scrolledPage(TabSheet10);
    auto *g = new QGridLayout(page);
    g->setContentsMargins(4, 4, 4, 4);
    auto edit = [page](const char *name) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    Edit17 = edit("Edit17");
    Edit18 = edit("Edit18");
    Edit19 = edit("Edit19");
    Edit20 = edit("Edit20");
    Edit20->setEchoMode(QLineEdit::Password);
    BitBtn1 = new QToolButton(page);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setProperty("imageIndex", 10);
    BitBtn1->setIcon(Icons::icon(QStringLiteral("view-reveal")));
    BitBtn1->setToolTip(QStringLiteral("パスワードを表示します"));
    Button10 = button(page, "Button10", QStringLiteral("保存"));
    Button11 = button(page, "Button11", QStringLiteral("SMTP 送信"));
    ProgressBar1 = new QProgressBar(page);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    g->addWidget(new QLabel(QStringLiteral("SMTP Host :"), page), 0, 0);
    g->addWidget(Edit17, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("SMTP Port :"), page), 1, 0);
    g->addWidget(Edit18, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("User Account :"), page), 2, 0);
    g->addWidget(Edit19, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Password："), page), 3, 0);
    // Compact rows: the whole page fits the lower area of a 1024×768 window.
    g->addWidget(Edit20, 3, 1);
    g->addWidget(BitBtn1, 3, 2);
    g->addWidget(Button10, 3, 3);
    g->addWidget(Button11, 4, 0);
    g->addWidget(ProgressBar1, 4, 1, 1, 3);
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    sendButtons << Button11;
    connect(Edit17, &QLineEdit::textChanged, this, &TMailSenderView::Edit17Change);
    connect(Edit18, &QLineEdit::textChanged, this, &TMailSenderView::Edit18Change);
    connect(Edit19, &QLineEdit::textChanged, this, &TMailSenderView::Edit19Change);
    connect(Button10, &QPushButton::clicked, this, &TMailSenderView::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TMailSenderView::Button11Click);
    connect(BitBtn1, &QToolButton::clicked, this, &TMailSenderView::BitBtn1Click);
}

namespace {
// Outlook's consumer mail domain in Japan: the sender address should be one of its.
const QString kOutlookDomain = QStringLiteral("outlook.jp");
} // namespace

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

void TMailSenderView::buildMailerPage()
{
    QWidget *page = scrolledPage(TabSheet9);
    auto *l = new QVBoxLayout(page);
    RadioGroup1 = new QGroupBox(QStringLiteral("送信メーラー"), page);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *rl = new QVBoxLayout(RadioGroup1);
    RadioOutlook = new QRadioButton(QStringLiteral("Outolook365"), RadioGroup1);
    RadioThunderbird = new QRadioButton(QStringLiteral("Thunderbird"), RadioGroup1);
    rl->addWidget(RadioOutlook);
    rl->addWidget(RadioThunderbird);
    l->addWidget(RadioGroup1);
    Label25 = new QLabel(QStringLiteral("Exchanger Account Name:"), page);
    Label25->setObjectName(QStringLiteral("Label25"));
    Edit16 = new QLineEdit(page);
    Edit16->setObjectName(QStringLiteral("Edit16"));
    l->addWidget(Label25);
    l->addWidget(Edit16);
    Button9 = button(page, "Button9", QStringLiteral("メーラーから送信 "));
    l->addWidget(Button9);
    MailerHint = new QLabel(page);
    MailerHint->setWordWrap(true);
    l->addWidget(MailerHint);
    l->addStretch(1);
    sendButtons << Button9;
    if (!Outlook::Application::canSend()) {
        // No Outlook here: the choice says so instead of failing per addressee.
        RadioOutlook->setEnabled(false);
        RadioOutlook->setToolTip(Outlook::Application::noSendingText());
        MailerHint->setText(Outlook::Application::noSendingText());
    }
    showMailerChoice(1);
    connect(RadioOutlook, &QRadioButton::clicked, this, &TMailSenderView::RadioGroup1Click);
    connect(RadioThunderbird, &QRadioButton::clicked, this, &TMailSenderView::RadioGroup1Click);
    connect(Edit16, &QLineEdit::textChanged, this, &TMailSenderView::Edit16Change);
    connect(Button9, &QPushButton::clicked, this, &TMailSenderView::Button9Click);
}

void TMailSenderView::showMailerChoice(int index)
{
    // The choice shown is one this system can send with.
    const bool outlook = index == 0 && RadioOutlook->isEnabled();
    const QSignalBlocker a(RadioOutlook), b(RadioThunderbird);
    RadioOutlook->setChecked(outlook);
    RadioThunderbird->setChecked(!outlook);
    Edit16->setEnabled(outlook);
    Label25->setEnabled(outlook);
}

void TMailSenderView::RadioGroup1Click()
{
    if (RadioThunderbird->isChecked()) {
        MailerIndx = 1;
        showMailerChoice(1);
        return;
    }
    MailerIndx = 0;
    if (!My_MailAddressStr.contains(kOutlookDomain, Qt::CaseInsensitive))
        Prompt::current().message(QStringLiteral("送信元アドレスを %1 のアドレスに設定してください").arg(kOutlookDomain));
    showMailerChoice(0);
    if (TrimBlanks(Edit16->text()).isEmpty())
        Prompt::current().message(QStringLiteral("Exchanger Account Name:を入力してください"));
}

void TMailSenderView::Edit16Change()
{
    if (!TrimBlanks(Edit16->text()).isEmpty()) {
        ExchangerAccountStr = Edit16->text();
        return;
    }
    RadioThunderbird->setChecked(true);
    RadioGroup1Click();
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

void TMailSenderView::Edit17Change()
{
    if (!TrimBlanks(Edit17->text()).isEmpty())
        SMTP_HostStr = Edit17->text();
}

void TMailSenderView::Edit18Change()
{
    if (!TrimBlanks(Edit18->text()).isEmpty())
        SMTP_PortStr = Edit18->text();
}

void TMailSenderView::Edit19Change()
{
    if (!TrimBlanks(Edit19->text()).isEmpty())
        SMTP_UserStr = Edit19->text();
}

void TMailSenderView::BitBtn1Click()
{
    const bool masked = Edit20->echoMode() == QLineEdit::Password;
    Edit20->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    BitBtn1->setProperty("imageIndex", masked ? 11 : 10);
    BitBtn1->setIcon(Icons::icon(masked ? QStringLiteral("view-conceal") : QStringLiteral("view-reveal")));
    BitBtn1->setToolTip(masked ? QStringLiteral("パスワードを隠します") : QStringLiteral("パスワードを表示します"));
}

void TMailSenderView::Button10Click()
{
    Button10->setEnabled(false);
    const auto done = qScopeGuard([this] { Button10->setEnabled(true); });
    if (Edit20->text().isEmpty())
        return;
    const auto bytes = PassCode::Encrypt_PassCode(Edit20->text());
    if (!bytes) {
        // The Windows program reads the file in its own code page: keep the file readable there.
        Prompt::current().message(QStringLiteral("パスワードに Shift_JIS で表せない文字があります。保存しませんでした"),
                                  Prompt::Kind::Error);
        return;
    }
    const QString file = m_settingsFolder + u'/' + QString::fromUtf8(SettingsStore::kSmtpPassCode);
    if (!PassCode::writeFile(file, *bytes))
        Prompt::current().message(QStringLiteral("パスワードを保存できませんでした\r\n") + file, Prompt::Kind::Error);
}

void TMailSenderView::setRunLocked(bool locked)
{
    m_sending = locked;
    for (QWidget *w : std::as_const(sendButtons))
        w->setEnabled(!locked);
    for (QWidget *w : std::initializer_list<QWidget *>{Edit12, Button18, Button4, Button3, Button6, Button8, Button17,
                                                       Button14, Button27, CheckListBox1})
        w->setEnabled(!locked);
    if (!locked) {
        // Back to the start states the list's own rules give them.
        Button18->setEnabled(Addresses.addable(Edit12->text()).has_value());
    }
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

void TMailSenderView::setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName,
                                     QAction *insertFromAddress)
{
    MEditorMenu = new QMenu(MEditor);
    MEditorMenu->setObjectName(QStringLiteral("MEditorMenu"));
    MEditorMenu->addAction(print);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(insertToName);
    MEditorMenu->addAction(insertFromName);
    MEditorMenu->addAction(insertFromAddress);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("元に戻す(&U)"), MEditor, &QTextEdit::undo);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("切り取り(&T)"), MEditor, &QTextEdit::cut);
    MEditorMenu->addAction(QStringLiteral("コピー(&C)"), MEditor, &QTextEdit::copy);
    MEditorMenu->addAction(QStringLiteral("貼り付け(&P)"), MEditor, &QTextEdit::paste);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("規定のアプリで編集 (&E)"), this, &TMailSenderView::Button26Click);
    connect(insertToName, &QAction::triggered, this, &TMailSenderView::InsertC1Execute);
    connect(insertFromName, &QAction::triggered, this, &TMailSenderView::InsertC2Execute);
    connect(insertFromAddress, &QAction::triggered, this, &TMailSenderView::InsertC3Execute);
}

QString TMailSenderView::addressListFile() const
{
    return m_settingsFolder + QStringLiteral("/") + QString::fromUtf8(SettingsStore::kMailAddressList);
}

QString TMailSenderView::mailBodyFile() const
{
    return m_settingsFolder + QStringLiteral("/") + QString::fromUtf8(SettingsStore::kMailBody);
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
    Button17->setText(Addresses.anyUnchecked() ? kCheckAll : kUncheckAll);
    Rtf::loadInto(MEditor->document(), cfg.mailBodyRtf);
    m_bodyChanged = false;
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
    showMailerChoice(MailerIndx);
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
    cfg.writeMailBody = m_bodyChanged;
    if (cfg.writeMailBody)
        cfg.mailBodyRtf = Rtf::write(*MEditor->document());
}

void TMailSenderView::setViewOn(bool on)
{
    m_on = on;
    DropFileTarget1Enabled = on;
    if (on) {
        m_listWatch.watch(addressListFile());
        m_bodyWatch.watch(mailBodyFile());
    } else {
        m_listWatch.stop();
        m_bodyWatch.stop();
    }
}

// --- address list ---

void TMailSenderView::Edit12Change()
{
    if (Edit12->text().isEmpty()) {
        CheckListBox1->clearSelection();
        return;
    }
    if (Addresses.addable(Edit12->text()))
        Button18->setEnabled(true);
}

void TMailSenderView::Button18Click()
{
    const auto text = Addresses.addable(Edit12->text());
    if (!text)
        return;
    // Refused here rather than sent to whatever the sending would make of it.
    const QString why = AddressEntryProblem(*text);
    if (!why.isEmpty()) {
        Prompt::current().message(QStringLiteral("この宛先は追加できません: ") + *text + QStringLiteral("\r\n") + why,
                                  Prompt::Kind::Warning);
        return;
    }
    Addresses.add(*text);
    // The field is free for the next entry.
    Edit12->clear();
}

int TMailSenderView::selectedEntry() const
{
    const QModelIndexList sel = CheckListBox1->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex &i : sel)
        if (row < 0 || i.row() < row)
            row = i.row();
    return row < 0 ? 0 : row;
}

void TMailSenderView::selectRow(int row)
{
    if (row < 0 || row >= Addresses.count())
        return;
    const QModelIndex i = Addresses.index(row);
    CheckListBox1->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    CheckListBox1->setCurrentIndex(i);
}

void TMailSenderView::setUpDownFor(int row)
{
    Button6->setEnabled(row != 0);
    Button8->setEnabled(row != Addresses.count() - 1);
}

void TMailSenderView::CheckListBox1Click()
{
    if (CheckListBox1->selectionModel()->selectedIndexes().isEmpty())
        return;
    const int row = selectedEntry();
    Edit12->setText(Addresses.at(row).text);
    setUpDownFor(row);
}

void TMailSenderView::CheckListBox1Enter()
{
    Button4->setEnabled(true);
}

void TMailSenderView::Button4Click()
{
    Button4->setEnabled(false);
    const int row = selectedEntry();
    if (row < Addresses.count()) {
        if (Addresses.at(row).text == Edit13->text())
            Prompt::current().message(QStringLiteral("My MailAddressは削除できません"));
        else
            Addresses.removeAt(row);
    }
    Button4->setEnabled(true);
}

void TMailSenderView::Button3Click()
{
    if (Prompt::current().question(
            QStringLiteral("※（My MailAddress）を除く全てのリストを削除します。\r\n処理を行いますか？")) !=
        Prompt::Answer::Yes)
        return;
    Addresses.clearKeeping(Edit13->text());
}

void TMailSenderView::Button6Click()
{
    Button6->setEnabled(false);
    int row = selectedEntry();
    if (Addresses.moveUp(row)) {
        --row;
        selectRow(row);
    }
    Button8->setEnabled(true);
    Button6->setEnabled(row > 0);
}

void TMailSenderView::Button8Click()
{
    Button8->setEnabled(false);
    int row = selectedEntry();
    if (Addresses.moveDown(row)) {
        ++row;
        selectRow(row);
    }
    Button6->setEnabled(true);
    Button8->setEnabled(row < Addresses.count() - 1);
}

void TMailSenderView::Button17Click()
{
    if (Addresses.count() == 0)
        return;
    CheckListBox1->clearSelection();
    if (Button17->text() == kCheckAll) {
        Addresses.setAllChecked(true);
        Button17->setText(kUncheckAll);
    } else {
        Addresses.setAllChecked(false);
        Button17->setText(kCheckAll);
    }
}

QString TMailSenderView::dialogFolder() const
{
    if (!LData_Path.isEmpty() && QFileInfo(LData_Path).isDir())
        return LData_Path;
    return m_settingsFolder + u'/';
}

void TMailSenderView::rememberFolder(const QString &file)
{
    LData_Path = QFileInfo(file).absolutePath();
}

void TMailSenderView::Button14Click()
{
    Button14->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), dialogFolder(), {QStringLiteral("Txtファイル(*.txt)")}, &filter, false);
    if (!files.isEmpty()) {
        rememberFolder(files.first());
        QStringList lines;
        switch (AddressList::readUtf8Lines(files.first(), &lines)) {
        case AddressList::ReadResult::Read:
            Addresses.replace(lines);
            break;
        case AddressList::ReadResult::NotUtf8:
            Prompt::current().message(QStringLiteral("utf-8文字コードセットで保存してください"));
            break;
        case AddressList::ReadResult::Unreadable:
            Prompt::current().message(QStringLiteral("ファイルを読めませんでした\r\n") + files.first(),
                                      Prompt::Kind::Error);
            break;
        }
    }
    Button14->setEnabled(true);
}

void TMailSenderView::Button15Click()
{
    int filter = 0;
    const QString file = withDefaultExtension(
        Prompt::current().saveFileName(QString(), dialogFolder(), QString(), {QStringLiteral("Txtファイル(*.txt)")},
                                       &filter),
        QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    rememberFolder(file);
    if (!Addresses.writeFile(file)) {
        Prompt::current().message(QStringLiteral("ファイルを書けませんでした\r\n") + file, Prompt::Kind::Error);
        return;
    }
    wroteFile(file);
    if (QFileInfo(file) == QFileInfo(addressListFile()))
        Addresses.markSaved();
}

void TMailSenderView::wroteFile(const QString &path)
{
    // Our own save onto a watched file is no outside edit: reading it back
    // would drop the check marks or the body's unsaved formatting.
    m_listWatch.noteWrite(path);
    m_bodyWatch.noteWrite(path);
}

void TMailSenderView::Button27Click()
{
    Button27->setEnabled(false);
    const auto done = qScopeGuard([this] { Button27->setEnabled(true); });
    const QString file = addressListFile();
    if (!Addresses.writeFile(file))
        return;
    Addresses.markSaved();
    wroteFile(file);
    if (!::Delay(500))
        return;
    m_opener.run(file);
    if (!::Delay(500))
        return;
    QStringList lines;
    if (AddressList::readUtf8Lines(file, &lines) != AddressList::ReadResult::Read)
        return;
    Addresses.replace(lines);
    Addresses.markSaved();
    m_listWatch.rememberCurrent();
    CheckListBox1->clearSelection();
    Button17->setText(kCheckAll);
}

void TMailSenderView::listFileChanged(const QByteArray &)
{
    // Edited outside and saved: the list follows it, as after the outside edit ends.
    QStringList lines;
    switch (AddressList::readUtf8Lines(addressListFile(), &lines)) {
    case AddressList::ReadResult::Read:
        Addresses.replace(lines);
        Addresses.markSaved();
        CheckListBox1->clearSelection();
        Button17->setText(kCheckAll);
        break;
    case AddressList::ReadResult::NotUtf8:
        Prompt::current().message(QStringLiteral("utf-8文字コードセットで保存してください"));
        break;
    case AddressList::ReadResult::Unreadable:
        break;
    }
}

void TMailSenderView::Edit13Change()
{
    My_MailAddressStr = Edit13->text();
}

void TMailSenderView::Edit14Change()
{
    My_MailSubjectStr = Edit14->text();
}

void TMailSenderView::Edit15Change()
{
    if (!TrimBlanks(Edit15->text()).isEmpty())
        Msg_FromNameStr = Edit15->text();
}

// --- body ---

bool TMailSenderView::writeBody(const QString &path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(Rtf::write(*MEditor->document()));
    return f.commit();
}

bool TMailSenderView::loadBody(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Rtf::loadInto(MEditor->document(), f.readAll());
    return true;
}

namespace {
const QStringList kBodyFilters{QStringLiteral("リッチテキストファイル (*.rtf)"), QStringLiteral("テキストファイル (*.txt)"),
                               QStringLiteral("全てのファイル(*)")};
}

void TMailSenderView::Button22Click()
{
    Button22->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(QString(), dialogFolder(), kBodyFilters, &filter, false);
    if (!files.isEmpty()) {
        rememberFolder(files.first());
        if (!loadBody(files.first()))
            Prompt::current().message(QStringLiteral("ファイルを読めませんでした\r\n") + files.first(),
                                      Prompt::Kind::Error);
    }
    Button22->setEnabled(true);
}

void TMailSenderView::Button23Click()
{
    int filter = 0;
    const QString file = withDefaultExtension(
        Prompt::current().saveFileName(QString(), dialogFolder(), QString(), kBodyFilters, &filter),
        QStringLiteral("rtf"));
    if (file.isEmpty())
        return;
    rememberFolder(file);
    // Rich text whatever extension was chosen.
    if (!writeBody(file)) {
        Prompt::current().message(QStringLiteral("ファイルを書けませんでした\r\n") + file, Prompt::Kind::Error);
        return;
    }
    wroteFile(file);
    if (QFileInfo(file) == QFileInfo(mailBodyFile()))
        m_bodyChanged = false;
}

void TMailSenderView::Button24Click()
{
    if (Prompt::current().question(QStringLiteral("メッセージの内容を削除します。\r\n処理を行いますか？")) ==
        Prompt::Answer::Yes)
        MEditor->clear();
}

void TMailSenderView::Button26Click()
{
    Button26->setEnabled(false);
    const auto done = qScopeGuard([this] { Button26->setEnabled(true); });
    const QString file = mailBodyFile();
    if (!writeBody(file))
        return;
    m_bodyChanged = false;
    wroteFile(file);
    if (!::Delay(500))
        return;
    m_opener.run(file);
    if (!::Delay(500))
        return;
    if (!loadBody(file))
        return;
    m_bodyChanged = false;
    m_bodyWatch.rememberCurrent();
    MEditor->update();
}

void TMailSenderView::bodyFileChanged(const QByteArray &bytes)
{
    Rtf::loadInto(MEditor->document(), bytes);
    m_bodyChanged = false;
}

void TMailSenderView::insertAtCaret(const QString &text)
{
    MEditor->textCursor().insertText(text);
}

void TMailSenderView::InsertC1Execute()
{
    insertAtCaret(QStringLiteral(" [$ToName] "));
}

void TMailSenderView::InsertC2Execute()
{
    insertAtCaret(QStringLiteral(" [$FrmName] "));
}

void TMailSenderView::InsertC3Execute()
{
    insertAtCaret(QStringLiteral(" [$FrmAddress] "));
}

QString TMailSenderView::ExpandPlaceholders(const QString &senderName, const QString &senderAddress,
                                            const QString &toAddress, const QString &toName) const
{
    return ::ExpandPlaceholders(MEditor->document()->isEmpty() ? QString() : MEditor->toPlainText(), senderName,
                                senderAddress, toAddress, toName);
}

// --- attachments ---

void TMailSenderView::Button21Click()
{
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), QString(),
        {QStringLiteral("pdfファイル (*.pdf)"), QStringLiteral("Excelファイル (*.xlsx)"),
         QStringLiteral("Wordファイル (*.docx)"), QStringLiteral("テキストファイル(*.txt)"),
         QStringLiteral("全てのファイル(*)")},
        &filter, false);
    if (files.isEmpty())
        return;
    Attachments.add(files.first());
    RefreshAttachList();
}

void TMailSenderView::DropFileTarget1Drop(const QStringList &paths)
{
    if (!DropFileTarget1Enabled)
        return;
    for (const QString &p : paths)
        Attachments.add(p);
    RefreshAttachList();
}

void TMailSenderView::RefreshAttachList()
{
    ListView3->clear();
    FFileDetails = std::make_unique<TFileAssociationDetails>(logicalDpiX());
    for (const AttachmentList::File &f : Attachments.files())
        FFileDetails->AddFile(f.fileName);
    FFileDetails->GetFileIconsAndDescriptions();
    ListView3->setIconSize(FFileDetails->iconSize);
    const auto &files = Attachments.files();
    for (int i = 0; i < files.size(); ++i) {
        auto *item = new QListWidgetItem(FFileDetails->Images.value(i), files[i].fileName, ListView3);
        item->setData(Qt::UserRole, files[i].path);
        item->setToolTip(files[i].path);
    }
}

void TMailSenderView::Button25Click()
{
    const QList<QListWidgetItem *> sel = ListView3->selectedItems();
    if (sel.isEmpty())
        return;
    Button25->setEnabled(false);
    QList<int> rows;
    for (QListWidgetItem *i : sel)
        rows << ListView3->row(i);
    Attachments.removeAt(rows);
    RefreshAttachList();
    Button25->setEnabled(true);
}

bool TMailSenderView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == CheckListBox1 && e->type() == QEvent::FocusIn)
        CheckListBox1Enter();
    if (e->type() == QEvent::Resize) {
        if (watched == Panel10)
            Panel10Resize();
        else if (watched == Panel13)
            Panel13Resize();
        else if (watched == SendPage || watched == Panel18)
            TabSheet8Resize();
    }
    if (watched != Panel22)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        if (DropFileTarget1Enabled && (d->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) &&
            !droppedFiles(d->mimeData()).isEmpty()) {
            if (!(d->proposedAction() & (Qt::CopyAction | Qt::LinkAction)))
                d->setDropAction(Qt::CopyAction);
            d->accept();
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent *>(e)->accept();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        const QStringList files = droppedFiles(d->mimeData());
        if (!DropFileTarget1Enabled || files.isEmpty()) {
            d->ignore();
            return true;
        }
        // Copied or linked: the source file stays where it is.
        d->setDropAction(d->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
        d->accept();
        DropFileTarget1Drop(files);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, e);
    }
}
