/*
 * Builds the bulk-mail view's address list: a header row of buttons, a list view on the shared
 * AddressList model and an input row. It then wires each control to its handler. The model holds
 * the entries and their check marks; the panel keeps only the selection and which buttons are
 * enabled. The sender's own entry, found through the senderAddress callback, is refused by Del and
 * kept by クリア. The list file goes out to the default application through m_files, is read back
 * once the opener returns, and is read again through listWatch each time it is saved outside.
 */
#include "AddressListPanel.h"

#include "AddressList.h"
#include "Delay.h"
#include "MailAddress.h"
#include "MailSenderFiles.h"
#include "MailSenderWidgets.h"
#include "OpenAndWait.h"
#include "Prompt.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace MailSenderWidgets;

AddressListPanel::AddressListPanel(AddressList &addresses, MailSenderFiles &files, QWidget *parent)
    : QWidget(parent), Addresses(addresses), m_files(files)
{
    // Buttons above, the list, the input row below.
    auto *ll = new QVBoxLayout(this);
    ll->setContentsMargins(2, 2, 2, 2);
    addressListHeader = new QWidget(this);
    addressListHeader->setObjectName(QStringLiteral("Panel10"));
    auto *hl = new QHBoxLayout(addressListHeader);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("【宛先リスト】"), addressListHeader);
    hl->addWidget(title);
    hl->addStretch(1);
    checkAllButton = button(addressListHeader, "Button17", kUncheckAll);
    checkAllButton->setToolTip(QStringLiteral("全選択および選択解除をおこないます"));
    deleteAddressButton = button(addressListHeader, "Button4", QStringLiteral("Del"));
    moveUpButton = button(addressListHeader, "Button6", QStringLiteral("Up"));
    moveDownButton = button(addressListHeader, "Button8", QStringLiteral("Down"));
    loadListButton = button(addressListHeader, "Button14", QStringLiteral("読込"));
    saveListButton = button(addressListHeader, "Button15", QStringLiteral("保存"));
    clearAddressesButton = button(addressListHeader, "Button3", QStringLiteral("クリア"));
    editListButton = button(addressListHeader, "Button27", QStringLiteral("規定のアプリで編集"));
    // Added in this order, these form the header row left to right, after the title and the
    // stretch.
    for (QPushButton *b : {checkAllButton, deleteAddressButton, moveUpButton, moveDownButton, loadListButton, saveListButton, clearAddressesButton, editListButton}) {
        compact(b);
        hl->addWidget(b);
    }
    ll->addWidget(addressListHeader);
    addressList = new QListView(this);
    addressList->setObjectName(QStringLiteral("CheckListBox1"));
    // The view shows the shared model directly, so changes made by add, remove, move or replace
    // appear without any copying.
    addressList->setModel(&Addresses);
    addressList->setSelectionMode(QAbstractItemView::SingleSelection);
    addressList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Focus on the list is seen here, through eventFilter(), and it enables Del.
    addressList->installEventFilter(this);
    ll->addWidget(addressList, 1);
    auto *row = new QHBoxLayout;
    addressEdit = new QLineEdit(this);
    addressEdit->setObjectName(QStringLiteral("Edit12"));
    addressEdit->setPlaceholderText(QStringLiteral("”宛先名\" <メールアドレス>"));
    addressEdit->setToolTip(addressEdit->placeholderText());
    addAddressButton = button(this, "Button18", QStringLiteral("追加"));
    row->addWidget(addressEdit, 1);
    row->addWidget(addAddressButton);
    ll->addLayout(row);

    // The buttons start disabled: typing enables 追加, focusing the list enables Del, and clicking
    // an entry sets Up/Down.
    addAddressButton->setEnabled(false);
    deleteAddressButton->setEnabled(false);
    moveUpButton->setEnabled(false);
    moveDownButton->setEnabled(false);

    connect(addAddressButton, &QPushButton::clicked, this, &AddressListPanel::addAddress);
    connect(addressEdit, &QLineEdit::textChanged, this, &AddressListPanel::addressEdited);
    connect(addressEdit, &QLineEdit::returnPressed, this, &AddressListPanel::addAddress);
    connect(addressList, &QListView::clicked, this, &AddressListPanel::addressListClicked);
    connect(deleteAddressButton, &QPushButton::clicked, this, &AddressListPanel::removeAddress);
    connect(clearAddressesButton, &QPushButton::clicked, this, &AddressListPanel::clearAddresses);
    connect(moveUpButton, &QPushButton::clicked, this, &AddressListPanel::moveAddressUp);
    connect(moveDownButton, &QPushButton::clicked, this, &AddressListPanel::moveAddressDown);
    connect(checkAllButton, &QPushButton::clicked, this, &AddressListPanel::toggleAllChecks);
    connect(loadListButton, &QPushButton::clicked, this, &AddressListPanel::loadAddressList);
    connect(saveListButton, &QPushButton::clicked, this, &AddressListPanel::saveAddressList);
    connect(editListButton, &QPushButton::clicked, this, &AddressListPanel::editListExternally);
    // Saves made outside to the list file arrive as changed() from the watcher owned by m_files.
    connect(&m_files.listWatch, &WatchedFile::changed, this, &AddressListPanel::listFileChanged);
}

void AddressListPanel::addressEdited()
{
    // An empty field only clears the selection, and 追加 keeps whatever state it had.
    if (addressEdit->text().isEmpty()) {
        addressList->clearSelection();
        return;
    }
    // Only enables. addAddress() checks again, which also covers Enter pressed in the field.
    if (Addresses.addable(addressEdit->text()))
        addAddressButton->setEnabled(true);
}

void AddressListPanel::addAddress()
{
    // addable() gives the text to add, or nothing when the model refuses it.
    const auto text = Addresses.addable(addressEdit->text());
    if (!text)
        return;
    // Refused here rather than sent to whatever the sending would make of it.
    const QString why = AddressEntryProblem(*text);
    if (!why.isEmpty()) {
        Prompt::current().message(QStringLiteral("この宛先は追加できません: ") + *text + QStringLiteral("\r\n") + why,
                                  Prompt::Kind::Warning);
        return;
    }
    // The field is cleared only after a successful add; a refused entry stays there to be
    // corrected.
    Addresses.add(*text);
    // The field is free for the next entry.
    addressEdit->clear();
}

// Returns the smallest selected row, or 0 when nothing is selected, so Del/Up/Down then act on
// entry 0. Callers check the row against the count: with an empty list, 0 is not below count 0.
int AddressListPanel::selectedEntry() const
{
    const QModelIndexList sel = addressList->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex &i : sel)
        if (row < 0 || i.row() < row)
            row = i.row();
    return row < 0 ? 0 : row;
}

void AddressListPanel::selectRow(int row)
{
    // A row outside the list is ignored.
    if (row < 0 || row >= Addresses.count())
        return;
    const QModelIndex i = Addresses.index(row);
    addressList->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    addressList->setCurrentIndex(i);
}

void AddressListPanel::setUpDownFor(int row)
{
    // With 3 entries, row 0 gives Up off and Down on, and row 2 gives Up on and Down off.
    moveUpButton->setEnabled(row != 0);
    moveDownButton->setEnabled(row != Addresses.count() - 1);
}

void AddressListPanel::addressListClicked()
{
    if (addressList->selectionModel()->selectedIndexes().isEmpty())
        return;
    const int row = selectedEntry();
    // Copying the entry into the field fires addressEdited(), which enables 追加 if the text is
    // addable.
    addressEdit->setText(Addresses.at(row).text);
    setUpDownFor(row);
}

void AddressListPanel::addressListEntered()
{
    // Nothing disables Del again except removeAddress(), and only while it runs.
    deleteAddressButton->setEnabled(true);
}

void AddressListPanel::removeAddress()
{
    deleteAddressButton->setEnabled(false);
    const int row = selectedEntry();
    if (row < Addresses.count()) {
        // The entry whose text equals the sender address field is refused with a message; any
        // other entry is removed.
        if (Addresses.at(row).text == senderAddress())
            Prompt::current().message(QStringLiteral("My MailAddressは削除できません"));
        else
            Addresses.removeAt(row);
    }
    deleteAddressButton->setEnabled(true);
}

void AddressListPanel::clearAddresses()
{
    if (Prompt::current().question(
            QStringLiteral("※（My MailAddress）を除く全てのリストを削除します。\r\n処理を行いますか？")) !=
        Prompt::Answer::Yes)
        return;
    // Only a Yes answer clears the list, and the sender's entry is kept.
    Addresses.clearKeeping(senderAddress());
}

void AddressListPanel::moveAddressUp()
{
    moveUpButton->setEnabled(false);
    int row = selectedEntry();
    // moveUp() is false for the top row. Only a real move changes row, so the selection follows
    // the entry: from row 2 it goes to 1, and Up stays on because 1 > 0.
    if (Addresses.moveUp(row)) {
        --row;
        selectRow(row);
    }
    moveDownButton->setEnabled(true);
    moveUpButton->setEnabled(row > 0);
}

void AddressListPanel::moveAddressDown()
{
    moveDownButton->setEnabled(false);
    int row = selectedEntry();
    if (Addresses.moveDown(row)) {
        ++row;
        selectRow(row);
    }
    moveUpButton->setEnabled(true);
    // With 3 entries, moving from row 1 to row 2 turns Down off, because 2 is not below 2.
    moveDownButton->setEnabled(row < Addresses.count() - 1);
}

void AddressListPanel::toggleAllChecks()
{
    if (Addresses.count() == 0)
        return;
    addressList->clearSelection();
    // The button's own text picks the direction, and the text then flips to the other command.
    if (checkAllButton->text() == kCheckAll) {
        Addresses.setAllChecked(true);
        checkAllButton->setText(kUncheckAll);
    } else {
        Addresses.setAllChecked(false);
        checkAllButton->setText(kCheckAll);
    }
}

void AddressListPanel::loadAddressList()
{
    loadListButton->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), m_files.dialogFolder(), {QStringLiteral("Txtファイル(*.txt)")}, &filter, false);
    if (!files.isEmpty()) {
        // The folder of the chosen file is remembered for the next dialog.
        m_files.rememberFolder(files.first());
        QStringList lines;
        // Only the first chosen file is read. The list is replaced only on Read; on the other
        // results it stays as it was and a message says why.
        switch (AddressList::readUtf8Lines(files.first(), &lines)) {
        case AddressList::ReadResult::Read:
            Addresses.replace(lines);
            break;
        case AddressList::ReadResult::NotUtf8:
            Prompt::current().message(QStringLiteral("utf-8文字コードセットで保存してください"));
            break;
        case AddressList::ReadResult::Unreadable:
            Prompt::current().message(QStringLiteral("ファイルを読めませんでした\r\n") + files.first(),
                                      Prompt::Kind::Error);
            break;
        }
    }
    loadListButton->setEnabled(true);
}

void AddressListPanel::saveAddressList()
{
    int filter = 0;
    // withDefaultExtension adds .txt when no extension is given. A cancelled dialog gives an empty
    // name and nothing happens.
    const QString file = withDefaultExtension(
        Prompt::current().saveFileName(QString(), m_files.dialogFolder(), QString(), {QStringLiteral("Txtファイル(*.txt)")},
                                       &filter),
        QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    m_files.rememberFolder(file);
    if (!Addresses.writeFile(file)) {
        Prompt::current().message(QStringLiteral("ファイルを書けませんでした\r\n") + file, Prompt::Kind::Error);
        return;
    }
    // Reported to m_files only after a successful write.
    m_files.wroteFile(file);
    // Only a save to the list file itself marks the list as saved. QFileInfo equality compares the
    // two paths.
    if (QFileInfo(file) == QFileInfo(m_files.addressListFile()))
        Addresses.markSaved();
}

void AddressListPanel::editListExternally()
{
    editListButton->setEnabled(false);
    // The scope guard enables the button again on every return below.
    const auto done = qScopeGuard([this] { editListButton->setEnabled(true); });
    const QString file = m_files.addressListFile();
    // The editor opens the list as it is now. If the write fails, nothing is opened.
    if (!Addresses.writeFile(file))
        return;
    Addresses.markSaved();
    m_files.wroteFile(file);
    // A false from Delay stops the rest of the steps.
    if (!::Delay(500))
        return;
    // The opener returns before the user edits anything, so the read below finds the file as
    // written. Saves made later come through listFileChanged().
    m_files.opener.run(file);
    if (!::Delay(500))
        return;
    QStringList lines;
    if (AddressList::readUtf8Lines(file, &lines) != AddressList::ReadResult::Read)
        return;
    Addresses.replace(lines);
    Addresses.markSaved();
    // The contents just read become known to the watcher, so they are not reported back as a
    // change.
    m_files.listWatch.rememberCurrent();
    addressList->clearSelection();
    checkAllButton->setText(kCheckAll);
}

// The signal's bytes are not used; the file is read again by path and checked for UTF-8. An
// unreadable file is passed over in silence.
void AddressListPanel::listFileChanged(const QByteArray &)
{
    // Edited outside and saved: the list follows it, as after the outside edit ends.
    QStringList lines;
    switch (AddressList::readUtf8Lines(m_files.addressListFile(), &lines)) {
    case AddressList::ReadResult::Read:
        Addresses.replace(lines);
        Addresses.markSaved();
        addressList->clearSelection();
        checkAllButton->setText(kCheckAll);
        break;
    case AddressList::ReadResult::NotUtf8:
        Prompt::current().message(QStringLiteral("utf-8文字コードセットで保存してください"));
        break;
    case AddressList::ReadResult::Unreadable:
        break;
    }
}

void AddressListPanel::showMarkButtonFor()
{
    // Shows 全選択 when any entry is unchecked, else 全解除.
    checkAllButton->setText(Addresses.anyUnchecked() ? kCheckAll : kUncheckAll);
}

void AddressListPanel::setLocked(bool locked)
{
    // Locking disables every control in this list; unlocking enables them all before 追加 is set
    // again.
    for (QWidget *w : std::initializer_list<QWidget *>{addressEdit, addAddressButton, deleteAddressButton, clearAddressesButton, moveUpButton, moveDownButton, checkAllButton,
                                                       loadListButton, editListButton, addressList})
        w->setEnabled(!locked);
    if (!locked) {
        // Back to the start states the list's own rules give them.
        addAddressButton->setEnabled(Addresses.addable(addressEdit->text()).has_value());
    }
}

bool AddressListPanel::eventFilter(QObject *watched, QEvent *e)
{
    // The event is always passed on; the filter only watches for it.
    if (watched == addressList && e->type() == QEvent::FocusIn)
        addressListEntered();
    return QWidget::eventFilter(watched, e);
}
