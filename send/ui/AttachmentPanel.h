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

    void Button21Click();   // 添付読込
    void Button25Click();   // Del
    void RefreshAttachList();
    // Files dropped on the panel: regular local files only.
    void DropFileTarget1Drop(const QStringList &paths);

    QWidget *Panel13 = nullptr;
    QPushButton *Button21 = nullptr, *Button25 = nullptr;
    QListWidget *ListView3 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    AttachmentList &Attachments;
    std::unique_ptr<TFileAssociationDetails> &FFileDetails;
    const bool &DropFileTarget1Enabled;
};
