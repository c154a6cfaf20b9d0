/*
 * Builds the direct SMTP sending page: host, port, user and password fields, a button that reveals
 * the password, one that saves it, and the send row with its progress bar and stop button. Edits
 * to host, port and user are copied into the caller's strings only when they are not blank. The
 * password is not kept in any string the page holds. `savePassword` encrypts it with PassCode and
 * writes it to the pass-code file that MailSenderFiles names in the settings folder. The send and
 * stop buttons and the progress bar are only laid out here, and stop starts disabled.
 */
#include "SmtpPage.h"

#include "Icons.h"
#include "MailSenderFiles.h"
#include "MailSenderWidgets.h"
#include "MailAddress.h"
#include "MailText.h"
#include "PassCode.h"
#include "Prompt.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QToolButton>

using namespace MailSenderWidgets;

SmtpPage::SmtpPage(QString &host, QString &port, QString &user, MailSenderFiles &files, QScrollArea *scroll)
    : QWidget(scroll), SMTP_HostStr(host), SMTP_PortStr(port), SMTP_UserStr(user), m_files(files)
{
    // In place before it fills: the scroll area sizes it from then on.
    scroll->setWidget(this);
    auto *g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    // Tight rows: the send row, with its progress and 中止, stays in view at 960×720.
    g->setVerticalSpacing(3);
    // Each field is created with its object name in one step.
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    smtpHostEdit = edit("Edit17");
    smtpPortEdit = edit("Edit18");
    smtpUserEdit = edit("Edit19");
    smtpPasswordEdit = edit("Edit20");
    // The password starts masked, and `togglePasswordShown` flips it.
    smtpPasswordEdit->setEchoMode(QLineEdit::Password);
    passwordEyeButton = new QToolButton(this);
    passwordEyeButton->setObjectName(QStringLiteral("BitBtn1"));
    // This property changes together with the icon each time `togglePasswordShown` runs.
    passwordEyeButton->setProperty("imageIndex", 10);
    passwordEyeButton->setIcon(Icons::icon(QStringLiteral("view-reveal")));
    passwordEyeButton->setToolTip(QStringLiteral("パスワードを表示します"));
    savePasswordButton = button(this, "Button10", QStringLiteral("保存"));
    sendBySmtpButton = button(this, "Button11", QStringLiteral("SMTP 送信"));
    stopButton = button(this, "StopSendingButton", QStringLiteral("中止"));
    stopButton->setToolTip(QStringLiteral("送信中のメールを送り終えたところで止めます (Esc)"));
    stopButton->setEnabled(false);
    sendProgress = new QProgressBar(this);
    sendProgress->setObjectName(QStringLiteral("ProgressBar1"));
    sendProgress->setValue(0);
    sendProgress->setTextVisible(true);
    // A bar asks for room it does not need: beside 中止 it takes what is left,
    // its percentage still whole.
    sendProgress->setMinimumWidth(sendProgress->fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 2);
    g->addWidget(new QLabel(QStringLiteral("SMTP Host :"), this), 0, 0);
    // Spanning three columns makes these fields as wide as the password field plus its two
    // buttons.
    g->addWidget(smtpHostEdit, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("SMTP Port :"), this), 1, 0);
    g->addWidget(smtpPortEdit, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("User Account :"), this), 2, 0);
    g->addWidget(smtpUserEdit, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Password："), this), 3, 0);
    // Compact rows: the whole page fits the lower area of a 1024×768 window.
    g->addWidget(smtpPasswordEdit, 3, 1);
    g->addWidget(passwordEyeButton, 3, 2);
    g->addWidget(savePasswordButton, 3, 3);
    g->addWidget(sendBySmtpButton, 4, 0);
    g->addWidget(sendProgress, 4, 1, 1, 2);
    g->addWidget(stopButton, 4, 3);
    // The empty row 5 takes any extra height, so the rows stay packed at the top.
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    connect(smtpHostEdit, &QLineEdit::textChanged, this, &SmtpPage::smtpHostEdited);
    connect(smtpPortEdit, &QLineEdit::textChanged, this, &SmtpPage::smtpPortEdited);
    connect(smtpUserEdit, &QLineEdit::textChanged, this, &SmtpPage::smtpUserEdited);
    connect(savePasswordButton, &QPushButton::clicked, this, &SmtpPage::savePassword);
    connect(passwordEyeButton, &QToolButton::clicked, this, &SmtpPage::togglePasswordShown);
}

void SmtpPage::smtpHostEdited()
{
    // A blank field keeps the previous value. Clearing the host field, for example, leaves
    // `SMTP_HostStr` at the old host.
    if (!TrimBlanks(smtpHostEdit->text()).isEmpty())
        SMTP_HostStr = smtpHostEdit->text();
}

void SmtpPage::smtpPortEdited()
{
    if (!TrimBlanks(smtpPortEdit->text()).isEmpty())
        SMTP_PortStr = smtpPortEdit->text();
}

void SmtpPage::smtpUserEdited()
{
    if (!TrimBlanks(smtpUserEdit->text()).isEmpty())
        SMTP_UserStr = smtpUserEdit->text();
}

void SmtpPage::togglePasswordShown()
{
    // A masked field becomes plain, and its icon and tooltip switch to hiding; a plain field goes
    // back to masked with the reveal icon and tooltip.
    const bool masked = smtpPasswordEdit->echoMode() == QLineEdit::Password;
    smtpPasswordEdit->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    passwordEyeButton->setProperty("imageIndex", masked ? 11 : 10);
    passwordEyeButton->setIcon(Icons::icon(masked ? QStringLiteral("view-conceal") : QStringLiteral("view-reveal")));
    passwordEyeButton->setToolTip(masked ? QStringLiteral("パスワードを隠します") : QStringLiteral("パスワードを表示します"));
}

void SmtpPage::savePassword()
{
    savePasswordButton->setEnabled(false);
    // The guard re-enables the button on every return, including the early ones.
    const auto done = qScopeGuard([this] { savePasswordButton->setEnabled(true); });
    // An empty password writes nothing and shows no message.
    if (smtpPasswordEdit->text().isEmpty())
        return;
    // An empty result is reported to the user as a password with characters Shift_JIS cannot
    // represent.
    const auto bytes = PassCode::Encrypt_PassCode(smtpPasswordEdit->text());
    if (!bytes) {
        // The Windows program reads the file in its own code page: keep the file readable there.
        Prompt::current().message(QStringLiteral("パスワードに Shift_JIS で表せない文字があります。保存しませんでした"),
                                  Prompt::Kind::Error);
        return;
    }
    const QString file = m_files.smtpPassCodeFile();
    // A failed write is reported together with the file's path.
    if (!PassCode::writeFile(file, *bytes))
        Prompt::current().message(QStringLiteral("パスワードを保存できませんでした\r\n") + file, Prompt::Kind::Error);
}
