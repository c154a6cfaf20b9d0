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

    void Button10Click();   // 保存 (password)
    void BitBtn1Click();    // show or hide the password
    void Edit17Change();
    void Edit18Change();
    void Edit19Change();

    QLineEdit *Edit17 = nullptr, *Edit18 = nullptr, *Edit19 = nullptr, *Edit20 = nullptr;
    QToolButton *BitBtn1 = nullptr;
    QPushButton *Button10 = nullptr, *Button11 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

private:
    QString &SMTP_HostStr, &SMTP_PortStr, &SMTP_UserStr;
    MailSenderFiles &m_files;
};
