#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct AppSettings;
class MessagePresentation;
class MimeReader;
class OpenAndWait;
class QAction;
class QTabWidget;
class QTreeWidget;
class SharedSaveDialog;
class TFileAssociationDetails;
struct ShownMessage;

// Saving and opening the shown message's attachments from its two lists,
// unpacking TNEF streams onto the second, and the lists' menus. The window
// owns the lists, the message shown and the file last written for opening.
class AttachmentActions : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        QTreeWidget *list1, *list2;
        QTabWidget *pages;
        QWidget *page1, *page2;   // the pages holding the two lists
        ShownMessage &shown;
        const AppSettings &cfg;
        const QString &appDataPath;
        const int &dpi;
        std::unique_ptr<TFileAssociationDetails> &details;
        MessagePresentation &view;
        const QHash<QString, QAction *> &actions;
        OpenAndWait &opener;
        SharedSaveDialog &saveDialog;   // the save dialog the flows share
        std::function<void()> leaveTop;   // the window stops staying above others
    };
    explicit AttachmentActions(const Context &c, QObject *parent = nullptr);

    void SavetoDiskExecute();
    void OpenWithExecute();
    void saveFirstListEntry();  // SaveToDiskA1Execute
    void saveSecondListEntry();  // SaveToDiskA2Execute
    void openFirstListEntry();  // OpenWithA1Execute
    void openSecondListEntry();  // OpenWithA2Execute
    void firstListDoubleClicked();  // ListView1DblClick
    void unpackTnefEntry();  // DecryptTnefA1Execute
    void ListViewDeletion();
    void ListViewMouseLeave(QTreeWidget *list);
    // Writes a first-list entry: through the Outlook item when one is shown.
    bool writeFirstListEntry(const QString &caption, const QString &path);
    QString ExecuteFile;             // the attachment last written out for opening

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QAction *act(const char *name) const;
    void buildMenus();
    void openAttachment(QTreeWidget *list, const QString &folder, const MimeReader &reader);
    QString askSaveTarget(const QString &caption);
    void setPageVisible(QWidget *page, bool visible);

    Context c;
};
