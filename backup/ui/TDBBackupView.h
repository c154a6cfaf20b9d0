#pragma once
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The database-backup view. This widget is the upper panel with the file
// lists; its page `BackupPage` (the panel with the database check and the
// backup folder) goes into the main window's page control, which then owns it.
class TDBBackupView : public QWidget
{
    Q_OBJECT
public:
    explicit TDBBackupView(QWidget *parent = nullptr);

    // Start-up: the stored backup folder shows only when it exists.
    void loadBackupFolder(const QString &stored);

    // Connects with the host and file given, closes again, and keeps them as
    // the database settings; true when the store opened.
    std::function<bool(const QString &host, const QString &file)> connectionCheck;

    void Button19Click();   // 接続check
    void Button20Click();   // choose the database file
    void Button2Click();    // choose the backup folder
    void Edit11Change();

    QString Backup_HolderPath;

    QWidget *BackupPage = nullptr;   // the content of the page "DB File処理"
    QWidget *Panel4 = nullptr;
    QLabel *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    QLineEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr;
    QPushButton *Button19 = nullptr, *Button20 = nullptr, *Button2 = nullptr;
    QListWidget *JvListBox1 = nullptr, *JvListBox2 = nullptr;   // before and after lists
};
