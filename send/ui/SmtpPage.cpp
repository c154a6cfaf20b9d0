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
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    Edit17 = edit("Edit17");
    Edit18 = edit("Edit18");
    Edit19 = edit("Edit19");
    Edit20 = edit("Edit20");
    Edit20->setEchoMode(QLineEdit::Password);
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setProperty("imageIndex", 10);
    BitBtn1->setIcon(Icons::icon(QStringLiteral("view-reveal")));
    BitBtn1->setToolTip(QStringLiteral("パスワードを表示します"));
    Button10 = button(this, "Button10", QStringLiteral("保存"));
    Button11 = button(this, "Button11", QStringLiteral("SMTP 送信"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    g->addWidget(new QLabel(QStringLiteral("SMTP Host :"), this), 0, 0);
    g->addWidget(Edit17, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("SMTP Port :"), this), 1, 0);
    g->addWidget(Edit18, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("User Account :"), this), 2, 0);
    g->addWidget(Edit19, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Password："), this), 3, 0);
    // Compact rows: the whole page fits the lower area of a 1024×768 window.
    g->addWidget(Edit20, 3, 1);
    g->addWidget(BitBtn1, 3, 2);
    g->addWidget(Button10, 3, 3);
    g->addWidget(Button11, 4, 0);
    g->addWidget(ProgressBar1, 4, 1, 1, 3);
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    connect(Edit17, &QLineEdit::textChanged, this, &SmtpPage::Edit17Change);
    connect(Edit18, &QLineEdit::textChanged, this, &SmtpPage::Edit18Change);
    connect(Edit19, &QLineEdit::textChanged, this, &SmtpPage::Edit19Change);
    connect(Button10, &QPushButton::clicked, this, &SmtpPage::Button10Click);
    connect(BitBtn1, &QToolButton::clicked, this, &SmtpPage::BitBtn1Click);
}

void SmtpPage::Edit17Change()
{
    if (!TrimBlanks(Edit17->text()).isEmpty())
        SMTP_HostStr = Edit17->text();
}

void SmtpPage::Edit18Change()
{
    if (!TrimBlanks(Edit18->text()).isEmpty())
        SMTP_PortStr = Edit18->text();
}

void SmtpPage::Edit19Change()
{
    if (!TrimBlanks(Edit19->text()).isEmpty())
        SMTP_UserStr = Edit19->text();
}

void SmtpPage::BitBtn1Click()
{
    const bool masked = Edit20->echoMode() == QLineEdit::Password;
    Edit20->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    BitBtn1->setProperty("imageIndex", masked ? 11 : 10);
    BitBtn1->setIcon(Icons::icon(masked ? QStringLiteral("view-conceal") : QStringLiteral("view-reveal")));
    BitBtn1->setToolTip(masked ? QStringLiteral("パスワードを隠します") : QStringLiteral("パスワードを表示します"));
}

void SmtpPage::Button10Click()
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
    const QString file = m_files.smtpPassCodeFile();
    if (!PassCode::writeFile(file, *bytes))
        Prompt::current().message(QStringLiteral("パスワードを保存できませんでした\r\n") + file, Prompt::Kind::Error);
}
