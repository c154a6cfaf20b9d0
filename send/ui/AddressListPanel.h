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

    void addAddress();  // Button18Click: 追加
    void addressEdited();  // Edit12Change
    void addressListClicked();  // CheckListBox1Click
    void addressListEntered();  // CheckListBox1Enter
    void removeAddress();  // Button4Click: Del
    void clearAddresses();  // Button3Click: クリア
    void moveAddressUp();  // Button6Click: Up
    void moveAddressDown();  // Button8Click: Down
    void toggleAllChecks();  // Button17Click: 全選択 / 全解除
    void loadAddressList();  // Button14Click: 読込
    void saveAddressList();  // Button15Click: 保存
    void editListExternally();  // Button27Click: 規定のアプリで編集
    // The selected entry for Del/Up/Down: the first selected, else entry 0.
    int selectedEntry() const;
    // 全選択 / 全解除 as the marks of a list just read ask for.
    void showMarkButtonFor();
    // A run locks the list's editing controls; unlocked, they take the start
    // states the list's own rules give them.
    void setLocked(bool locked);

    QWidget *addressListHeader = nullptr;  // Panel10
    QListView *addressList = nullptr;  // CheckListBox1
    QLineEdit *addressEdit = nullptr;  // Edit12
    QPushButton *addAddressButton = nullptr, *deleteAddressButton = nullptr, *clearAddressesButton = nullptr, *moveUpButton = nullptr,  // Button18, Button4, Button3, Button6
                *moveDownButton = nullptr, *checkAllButton = nullptr, *loadListButton = nullptr, *saveListButton = nullptr,  // Button8, Button17, Button14, Button15
                *editListButton = nullptr;  // Button27

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void listFileChanged(const QByteArray &bytes);
    void selectRow(int row);
    void setUpDownFor(int row);

    AddressList &Addresses;
    MailSenderFiles &m_files;
};
