#pragma once
#include <QWidget>

class MailSenderFiles;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QToolButton;

// The bulk-mail view's page "ダイレクト送信": the SMTP server, account and
// password, the send button and the run's progress.
class SmtpPage : public QWidget
{
    Q_OBJECT
public:
    // The fields' texts go to `host`, `port` and `user` (blank texts leave them).
    // The page goes into `scroll`, which sizes it.
    SmtpPage(QString &host, QString &port, QString &user, MailSenderFiles &files, QScrollArea *scroll);

    void savePassword();  // Button10Click: 保存 (password)
    void togglePasswordShown();  // BitBtn1Click: show or hide the password
    void smtpHostEdited();  // Edit17Change
    void smtpPortEdited();  // Edit18Change
    void smtpUserEdited();  // Edit19Change

    QLineEdit *smtpHostEdit = nullptr, *smtpPortEdit = nullptr, *smtpUserEdit = nullptr, *smtpPasswordEdit = nullptr;  // Edit17, Edit18, Edit19, Edit20
    QToolButton *passwordEyeButton = nullptr;  // BitBtn1
    QPushButton *savePasswordButton = nullptr, *sendBySmtpButton = nullptr;  // Button10, Button11
    QPushButton *stopButton = nullptr;   // 中止: usable while a run goes on
    QProgressBar *sendProgress = nullptr;  // ProgressBar1

private:
    QString &SMTP_HostStr, &SMTP_PortStr, &SMTP_UserStr;
    MailSenderFiles &m_files;
};
