#pragma once
#include "ImapArchive.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct AppSettings;

// 「IMAPアーカイブ」: the account's fields (kept in the settings as the SMTP
// page keeps its own; the password enciphered in "$IMAPPass_Code", owner
// only, when 「パスワードを保存」 is checked), the folder tree read from the
// server with check marks, a progress bar with 中止, and the summary.
// Reading the folders runs on a worker thread; archiving runs on the
// window's thread (the store's connection lives there) with the server's
// side on its own thread, the window drawn between messages.
class ImapArchiveDialog : public QDialog
{
    Q_OBJECT
public:
    struct Store
    {
        QString connection;   // the window's open store
        QString host, database;
        QString settingsFolder;
        QString workFolder;
        ParameterTable *params = nullptr;
    };
    ImapArchiveDialog(AppSettings &settings, Store store, QWidget *parent = nullptr);

    // For tests and the window: the widgets' actions without clicks.
    bool readFolders();
    ImapArchive::Summary archive();
    void cancel() { m_cancel = true; }
    QPushButton *stopButton() const { return m_stop; }
    QProgressBar *progressBar() const { return m_progress; }
    QString statusText() const;
    QTreeWidget *folderTree() const { return m_tree; }
    QString summaryText() const;
    bool running() const { return m_running; }

    QLineEdit *hostEdit, *portEdit, *userEdit, *passwordEdit, *caFileEdit;
    QComboBox *tlsBox;
    QCheckBox *savePassword;

protected:
    void reject() override;

private:
    std::optional<ImapSession::Account> account();
    void keepSettings(const ImapSession::Account &a);
    void setBusy(bool busy);
    void showProgress(const ImapArchive::Progress &p);
    void showSummary(const ImapArchive::Summary &s);

    AppSettings &m_settings;
    Store m_store;
    QTreeWidget *m_tree;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPlainTextEdit *m_summary;
    QPushButton *m_read, *m_start, *m_stop, *m_close;
    bool m_running = false;
    // Set by 中止 on the window's thread, read by the run's threads.
    std::atomic<bool> m_cancel{false};
};
