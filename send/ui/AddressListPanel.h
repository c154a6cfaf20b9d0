#pragma once
#include <QWidget>
#include <functional>

class AddressList;
class MailSenderFiles;
class QLineEdit;
class QListView;
class QPushButton;

// The bulk-mail view's address list: its header row of buttons, the list with
// its check marks, and the row that adds an entry. The list's model is the
// view's; a list file edited outside is read back when it is saved.
class AddressListPanel : public QWidget
{
    Q_OBJECT
public:
    AddressListPanel(AddressList &addresses, MailSenderFiles &files, QWidget *parent);

    // The sender address field's text: that entry is kept by Del and クリア.
    std::function<QString()> senderAddress;

    void Button18Click();   // 追加
    void Edit12Change();
    void CheckListBox1Click();
    void CheckListBox1Enter();
    void Button4Click();    // Del
    void Button3Click();    // クリア
    void Button6Click();    // Up
    void Button8Click();    // Down
    void Button17Click();   // 全選択 / 全解除
    void Button14Click();   // 読込
    void Button15Click();   // 保存
    void Button27Click();   // 規定のアプリで編集
    // The selected entry for Del/Up/Down: the first selected, else entry 0.
    int selectedEntry() const;
    // 全選択 / 全解除 as the marks of a list just read ask for.
    void showMarkButtonFor();
    // A run locks the list's editing controls; unlocked, they take the start
    // states the list's own rules give them.
    void setLocked(bool locked);

    QWidget *Panel10 = nullptr;
    QListView *CheckListBox1 = nullptr;
    QLineEdit *Edit12 = nullptr;
    QPushButton *Button18 = nullptr, *Button4 = nullptr, *Button3 = nullptr, *Button6 = nullptr,
                *Button8 = nullptr, *Button17 = nullptr, *Button14 = nullptr, *Button15 = nullptr,
                *Button27 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void listFileChanged(const QByteArray &bytes);
    void selectRow(int row);
    void setUpDownFor(int row);

    AddressList &Addresses;
    MailSenderFiles &m_files;
};
