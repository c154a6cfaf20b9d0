#pragma once
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

// The bulk-mail view's page "メーラー送信": the mail client to send with
// (Outlook where this system can send with it, else Thunderbird), the
// Exchange account name and the send button.
class MailerPage : public QWidget
{
    Q_OBJECT
public:
    // The choice goes to `mailerIndex` (0 Outlook, 1 Thunderbird), the account
    // to `exchangerAccount`; `senderAddress` is checked when Outlook is chosen.
    // The page goes into `scroll`, which sizes it.
    MailerPage(int &mailerIndex, QString &exchangerAccount, const QString &senderAddress, QScrollArea *scroll);

    void mailerChosen();  // RadioGroup1Click
    void exchangerAccountEdited();  // Edit16Change
    // Shows a choice this system can send with.
    void showMailerChoice(int index);

    QGroupBox *mailerGroup = nullptr;  // RadioGroup1
    QRadioButton *RadioOutlook = nullptr, *RadioThunderbird = nullptr;
    QLabel *exchangerAccountLabel = nullptr;  // Label25
    QLineEdit *exchangerAccountEdit = nullptr;  // Edit16
    QPushButton *sendByMailerButton = nullptr;  // Button9
    QLabel *MailerHint = nullptr;

private:
    int &MailerIndx;
    QString &ExchangerAccountStr;
    const QString &My_MailAddressStr;
};
