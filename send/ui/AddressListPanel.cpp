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
    Panel10 = new QWidget(this);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    auto *hl = new QHBoxLayout(Panel10);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("【宛先リスト】"), Panel10);
    hl->addWidget(title);
    hl->addStretch(1);
    Button17 = button(Panel10, "Button17", kUncheckAll);
    Button17->setToolTip(QStringLiteral("全選択および選択解除をおこないます"));
    Button4 = button(Panel10, "Button4", QStringLiteral("Del"));
    Button6 = button(Panel10, "Button6", QStringLiteral("Up"));
    Button8 = button(Panel10, "Button8", QStringLiteral("Down"));
    Button14 = button(Panel10, "Button14", QStringLiteral("読込"));
    Button15 = button(Panel10, "Button15", QStringLiteral("保存"));
    Button3 = button(Panel10, "Button3", QStringLiteral("クリア"));
    Button27 = button(Panel10, "Button27", QStringLiteral("規定のアプリで編集"));
    for (QPushButton *b : {Button17, Button4, Button6, Button8, Button14, Button15, Button3, Button27}) {
        compact(b);
        hl->addWidget(b);
    }
    ll->addWidget(Panel10);
    CheckListBox1 = new QListView(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setModel(&Addresses);
    CheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CheckListBox1->installEventFilter(this);
    ll->addWidget(CheckListBox1, 1);
    auto *row = new QHBoxLayout;
    Edit12 = new QLineEdit(this);
    Edit12->setObjectName(QStringLiteral("Edit12"));
    Edit12->setPlaceholderText(QStringLiteral("”宛先名\" <メールアドレス>"));
    Edit12->setToolTip(Edit12->placeholderText());
    Button18 = button(this, "Button18", QStringLiteral("追加"));
    row->addWidget(Edit12, 1);
    row->addWidget(Button18);
    ll->addLayout(row);

    Button18->setEnabled(false);
    Button4->setEnabled(false);
    Button6->setEnabled(false);
    Button8->setEnabled(false);

    connect(Button18, &QPushButton::clicked, this, &AddressListPanel::Button18Click);
    connect(Edit12, &QLineEdit::textChanged, this, &AddressListPanel::Edit12Change);
    connect(Edit12, &QLineEdit::returnPressed, this, &AddressListPanel::Button18Click);
    connect(CheckListBox1, &QListView::clicked, this, &AddressListPanel::CheckListBox1Click);
    connect(Button4, &QPushButton::clicked, this, &AddressListPanel::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &AddressListPanel::Button3Click);
    connect(Button6, &QPushButton::clicked, this, &AddressListPanel::Button6Click);
    connect(Button8, &QPushButton::clicked, this, &AddressListPanel::Button8Click);
    connect(Button17, &QPushButton::clicked, this, &AddressListPanel::Button17Click);
    connect(Button14, &QPushButton::clicked, this, &AddressListPanel::Button14Click);
    connect(Button15, &QPushButton::clicked, this, &AddressListPanel::Button15Click);
    connect(Button27, &QPushButton::clicked, this, &AddressListPanel::Button27Click);
    connect(&m_files.listWatch, &WatchedFile::changed, this, &AddressListPanel::listFileChanged);
}

void AddressListPanel::Edit12Change()
{
    if (Edit12->text().isEmpty()) {
        CheckListBox1->clearSelection();
        return;
    }
    if (Addresses.addable(Edit12->text()))
        Button18->setEnabled(true);
}

void AddressListPanel::Button18Click()
{
    const auto text = Addresses.addable(Edit12->text());
    if (!text)
        return;
    // Refused here rather than sent to whatever the sending would make of it.
    const QString why = AddressEntryProblem(*text);
    if (!why.isEmpty()) {
        Prompt::current().message(QStringLiteral("この宛先は追加できません: ") + *text + QStringLiteral("\r\n") + why,
                                  Prompt::Kind::Warning);
        return;
    }
    Addresses.add(*text);
    // The field is free for the next entry.
    Edit12->clear();
}

int AddressListPanel::selectedEntry() const
{
    const QModelIndexList sel = CheckListBox1->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex &i : sel)
        if (row < 0 || i.row() < row)
            row = i.row();
    return row < 0 ? 0 : row;
}

void AddressListPanel::selectRow(int row)
{
    if (row < 0 || row >= Addresses.count())
        return;
    const QModelIndex i = Addresses.index(row);
    CheckListBox1->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    CheckListBox1->setCurrentIndex(i);
}

void AddressListPanel::setUpDownFor(int row)
{
    Button6->setEnabled(row != 0);
    Button8->setEnabled(row != Addresses.count() - 1);
}

void AddressListPanel::CheckListBox1Click()
{
    if (CheckListBox1->selectionModel()->selectedIndexes().isEmpty())
        return;
    const int row = selectedEntry();
    Edit12->setText(Addresses.at(row).text);
    setUpDownFor(row);
}

void AddressListPanel::CheckListBox1Enter()
{
    Button4->setEnabled(true);
}

void AddressListPanel::Button4Click()
{
    Button4->setEnabled(false);
    const int row = selectedEntry();
    if (row < Addresses.count()) {
        if (Addresses.at(row).text == senderAddress())
            Prompt::current().message(QStringLiteral("My MailAddressは削除できません"));
        else
            Addresses.removeAt(row);
    }
    Button4->setEnabled(true);
}

void AddressListPanel::Button3Click()
{
    if (Prompt::current().question(
            QStringLiteral("※（My MailAddress）を除く全てのリストを削除します。\r\n処理を行いますか？")) !=
        Prompt::Answer::Yes)
        return;
    Addresses.clearKeeping(senderAddress());
}

void AddressListPanel::Button6Click()
{
    Button6->setEnabled(false);
    int row = selectedEntry();
    if (Addresses.moveUp(row)) {
        --row;
        selectRow(row);
    }
    Button8->setEnabled(true);
    Button6->setEnabled(row > 0);
}

void AddressListPanel::Button8Click()
{
    Button8->setEnabled(false);
    int row = selectedEntry();
    if (Addresses.moveDown(row)) {
        ++row;
        selectRow(row);
    }
    Button6->setEnabled(true);
    Button8->setEnabled(row < Addresses.count() - 1);
}

void AddressListPanel::Button17Click()
{
    if (Addresses.count() == 0)
        return;
    CheckListBox1->clearSelection();
    if (Button17->text() == kCheckAll) {
        Addresses.setAllChecked(true);
        Button17->setText(kUncheckAll);
    } else {
        Addresses.setAllChecked(false);
        Button17->setText(kCheckAll);
    }
}

void AddressListPanel::Button14Click()
{
    Button14->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), m_files.dialogFolder(), {QStringLiteral("Txtファイル(*.txt)")}, &filter, false);
    if (!files.isEmpty()) {
        m_files.rememberFolder(files.first());
        QStringList lines;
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
    Button14->setEnabled(true);
}

void AddressListPanel::Button15Click()
{
    int filter = 0;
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
    m_files.wroteFile(file);
    if (QFileInfo(file) == QFileInfo(m_files.addressListFile()))
        Addresses.markSaved();
}

void AddressListPanel::Button27Click()
{
    Button27->setEnabled(false);
    const auto done = qScopeGuard([this] { Button27->setEnabled(true); });
    const QString file = m_files.addressListFile();
    if (!Addresses.writeFile(file))
        return;
    Addresses.markSaved();
    m_files.wroteFile(file);
    if (!::Delay(500))
        return;
    m_files.opener.run(file);
    if (!::Delay(500))
        return;
    QStringList lines;
    if (AddressList::readUtf8Lines(file, &lines) != AddressList::ReadResult::Read)
        return;
    Addresses.replace(lines);
    Addresses.markSaved();
    m_files.listWatch.rememberCurrent();
    CheckListBox1->clearSelection();
    Button17->setText(kCheckAll);
}

void AddressListPanel::listFileChanged(const QByteArray &)
{
    // Edited outside and saved: the list follows it, as after the outside edit ends.
    QStringList lines;
    switch (AddressList::readUtf8Lines(m_files.addressListFile(), &lines)) {
    case AddressList::ReadResult::Read:
        Addresses.replace(lines);
        Addresses.markSaved();
        CheckListBox1->clearSelection();
        Button17->setText(kCheckAll);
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
    Button17->setText(Addresses.anyUnchecked() ? kCheckAll : kUncheckAll);
}

void AddressListPanel::setLocked(bool locked)
{
    for (QWidget *w : std::initializer_list<QWidget *>{Edit12, Button18, Button4, Button3, Button6, Button8, Button17,
                                                       Button14, Button27, CheckListBox1})
        w->setEnabled(!locked);
    if (!locked) {
        // Back to the start states the list's own rules give them.
        Button18->setEnabled(Addresses.addable(Edit12->text()).has_value());
    }
}

bool AddressListPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == CheckListBox1 && e->type() == QEvent::FocusIn)
        CheckListBox1Enter();
    return QWidget::eventFilter(watched, e);
}
