/*
 * Builds the page for sending through a mail client: two radio buttons for Outlook or Thunderbird,
 * the Exchange account field and the send button. The choice and the account are written into
 * references the caller owns. Outlook is offered only when `Outlook::Application::canSend` allows
 * it; otherwise its button is disabled and the hint says why. `showMailerChoice` keeps the buttons
 * and the account field in line with a choice. User clicks go through `mailerChosen`, which stores
 * the index and warns about the sender address and an empty account. Blanking the account field
 * falls back to Thunderbird.
 */
#include "MailerPage.h"

#include "MailSenderWidgets.h"
#include "MailAddress.h"
#include "MailText.h"
#include "OutlookAutomation.h"
#include "Prompt.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace MailSenderWidgets;

namespace {
// Outlook's consumer mail domain in Japan: the sender address should be one of its.
const QString kOutlookDomain = QStringLiteral("outlook.jp");
} // namespace

MailerPage::MailerPage(int &mailerIndex, QString &exchangerAccount, const QString &senderAddress,
                       QScrollArea *scroll)
    : QWidget(scroll), MailerIndx(mailerIndex), ExchangerAccountStr(exchangerAccount),
      My_MailAddressStr(senderAddress)
{
    // In place before it fills: the scroll area sizes it from then on.
    scroll->setWidget(this);
    auto *l = new QVBoxLayout(this);
    mailerGroup = new QGroupBox(QStringLiteral("送信メーラー"), this);
    mailerGroup->setObjectName(QStringLiteral("RadioGroup1"));
    auto *rl = new QVBoxLayout(mailerGroup);
    RadioOutlook = new QRadioButton(QStringLiteral("Outolook365"), mailerGroup);
    RadioThunderbird = new QRadioButton(QStringLiteral("Thunderbird"), mailerGroup);
    rl->addWidget(RadioOutlook);
    rl->addWidget(RadioThunderbird);
    l->addWidget(mailerGroup);
    exchangerAccountLabel = new QLabel(QStringLiteral("Exchanger Account Name:"), this);
    exchangerAccountLabel->setObjectName(QStringLiteral("Label25"));
    exchangerAccountEdit = new QLineEdit(this);
    exchangerAccountEdit->setObjectName(QStringLiteral("Edit16"));
    l->addWidget(exchangerAccountLabel);
    l->addWidget(exchangerAccountEdit);
    sendByMailerButton = button(this, "Button9", QStringLiteral("メーラーから送信 "));
    l->addWidget(sendByMailerButton);
    MailerHint = new QLabel(this);
    MailerHint->setWordWrap(true);
    l->addWidget(MailerHint);
    l->addStretch(1);
    if (!Outlook::Application::canSend()) {
        // No Outlook here: the choice says so instead of failing per addressee.
        RadioOutlook->setEnabled(false);
        RadioOutlook->setToolTip(Outlook::Application::noSendingText());
        MailerHint->setText(Outlook::Application::noSendingText());
    }
    // The page starts by showing Thunderbird. `MailerIndx` is not written here, so the caller's
    // value stands until a click.
    showMailerChoice(1);
    connect(RadioOutlook, &QRadioButton::clicked, this, &MailerPage::mailerChosen);
    connect(RadioThunderbird, &QRadioButton::clicked, this, &MailerPage::mailerChosen);
    connect(exchangerAccountEdit, &QLineEdit::textChanged, this, &MailerPage::exchangerAccountEdited);
}

void MailerPage::showMailerChoice(int index)
{
    // The choice shown is one this system can send with.
    const bool outlook = index == 0 && RadioOutlook->isEnabled();
    // The blockers keep the `setChecked` calls below from signalling any listener.
    const QSignalBlocker a(RadioOutlook), b(RadioThunderbird);
    RadioOutlook->setChecked(outlook);
    RadioThunderbird->setChecked(!outlook);
    exchangerAccountEdit->setEnabled(outlook);
    exchangerAccountLabel->setEnabled(outlook);
}

void MailerPage::mailerChosen()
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
    // The account warning comes after the buttons already show Outlook.
    if (TrimBlanks(exchangerAccountEdit->text()).isEmpty())
        Prompt::current().message(QStringLiteral("Exchanger Account Name:を入力してください"));
}

void MailerPage::exchangerAccountEdited()
{
    if (!TrimBlanks(exchangerAccountEdit->text()).isEmpty()) {
        ExchangerAccountStr = exchangerAccountEdit->text();
        return;
    }
    // A blank account selects Thunderbird. `setChecked` does not emit `clicked`, so `mailerChosen`
    // is called directly to store index 1. `ExchangerAccountStr` keeps its old value.
    RadioThunderbird->setChecked(true);
    mailerChosen();
}
