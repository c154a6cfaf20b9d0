#pragma once
#include <QWidget>
#include <memory>

class AttachmentList;
class QListWidget;
class QPushButton;
class TFileAssociationDetails;

// The bulk-mail view's attachment list (Panel22): its header row, the files
// with their icons, and the drop target for regular local files.
class AttachmentPanel : public QWidget
{
    Q_OBJECT
public:
    // `details` holds the icons and descriptions shown; drops count only while
    // `dropEnabled` (the view is on).
    AttachmentPanel(AttachmentList &attachments, std::unique_ptr<TFileAssociationDetails> &details,
                    const bool &dropEnabled, QWidget *parent);

    void addAttachments();  // Button21Click: 添付読込
    void removeAttachment();  // Button25Click: Del
    void RefreshAttachList();
    // Files dropped on the panel: regular local files only.
    void takeDroppedAttachments(const QStringList &paths);  // DropFileTarget1Drop

    QWidget *attachmentHeader = nullptr;  // Panel13
    QPushButton *addAttachmentsButton = nullptr, *deleteAttachmentButton = nullptr;  // Button21, Button25
    QListWidget *attachmentList = nullptr;  // ListView3

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    AttachmentList &Attachments;
    std::unique_ptr<TFileAssociationDetails> &FFileDetails;
    const bool &attachmentDropEnabled;  // DropFileTarget1Enabled
};
