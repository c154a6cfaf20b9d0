#pragma once
#include "ImportRun.h"
#include "MailSources.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class ParameterTable;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// 「メールの取り込み」: where the mail lies (an Outlook data file, a
// Thunderbird profile, a Maildir tree, mbox files; an IMAP account opens
// 「IMAPアーカイブ」), its folders with check marks and message counts (counted
// on a thread of their own), a progress bar with the total and the time still
// needed, 中止 (and Esc) that ends the run between two messages keeping what
// was committed, and the counts of the run with the reasons one click away.
// The run stores on the window's thread (the store's connection lives there),
// the dialog drawn between messages.
class ImportDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { OutlookData, Thunderbird, Maildir, Mbox, Imap };
    struct Store
    {
        QString connection;   // the window's open store
        QString workFolder;
        ParameterTable *params = nullptr;
        QString home;         // where profiles and Maildir trees are looked for
        bool lookAround = true;   // false: nothing is looked for until a place is given
    };
    // `openImap`: the IMAP account entry's dialog.
    ImportDialog(Store store, std::function<void()> openImap, QWidget *parent = nullptr);
    ~ImportDialog() override;

    // For tests and the window: what the controls do, without clicks.
    void setKind(Kind kind);
    Kind kind() const;
    // The places found for the kind (profiles, Maildir trees), as listed.
    QStringList locations() const;
    // Lists the folders of a place: a profile or Maildir folder, an Outlook data file, mbox files.
    void setLocation(const QString &path);
    void setMailboxes(const QStringList &files);
    // True once every listed folder is counted (or could not be).
    bool countsDone() const;
    // The folder's count as shown ("" while it is counted); names from the top down.
    QTreeWidgetItem *folderItem(const QStringList &names) const;
    // Runs the checked folders; the summary stays shown.
    MailImport::Summary start();
    void requestStop();
    bool running() const { return m_run != nullptr; }
    QString noteText() const;
    QString progressText() const;
    QString summaryText() const;
    QString reasonsText() const;
    QTreeWidget *folderTree() const { return m_tree; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *reasonsButton() const { return m_reasonsButton; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent *e) override;

private:
    struct Entry
    {
        QStringList names;
        MailSources::Folder folder;   // of a profile, a Maildir tree, an mbox file
        QStringList pstFolder;        // of an Outlook data file
        int count = -1;               // -1: not counted (yet)
        QString countFailure;
        QTreeWidgetItem *item = nullptr;
    };
    void kindChosen();
    void locationChosen();
    void browse();
    void listFolders(QList<Entry> entries);
    void listOutlookData(const QString &path);
    void startCounting();
    void stopCounting();
    void counted(quint64 generation, int index, int count, const QString &why);
    int checkedTotal(const QList<int> &checked) const;
    void setBusy(bool busy);
    void showStatus(const ImportRun::Status &s);
    void showSummary(const MailImport::Summary &s);

    Store m_store;
    std::function<void()> m_openImap;
    QComboBox *m_kind, *m_location;
    QLabel *m_note, *m_progressText, *m_summary;
    QTreeWidget *m_tree;
    QProgressBar *m_progress;
    QPlainTextEdit *m_reasons;
    QPushButton *m_browse, *m_start, *m_stop, *m_close, *m_reasonsButton;
    QList<Entry> m_entries;
    QString m_outlookFile;
    int m_lastKind = 0;
    // The counting thread: it counts the listed folders in order and hands
    // each count back by a queued call, tagged with the listing it was for.
    std::thread m_counter;
    std::shared_ptr<std::atomic<bool>> m_countStop;
    quint64 m_generation = 0;
    ImportRun *m_run = nullptr;
    bool m_stopRequested = false;
};
