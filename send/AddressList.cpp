/*
 * A flat list model of address texts, each with a checked flag, shown as checkable rows that
 * cannot be edited. Single rows are added through add(), which trims the input and refuses blanks
 * and duplicates, and they start unchecked. Moves swap two neighbouring rows with Qt's move
 * notifications, while replace() and clearKeeping() reset the whole model. Check changes come
 * through setData(), setChecked() or setAllChecked() and are announced with dataChanged for the
 * check role. Files are read as UTF-8 with an optional BOM and written as UTF-8 with a BOM through
 * SideFile.
 */
#include "AddressList.h"

#include "MailAddress.h"
#include "SideFile.h"

#include <QFile>
#include <QStringDecoder>

int AddressList::rowCount(const QModelIndex &parent) const
{
    // Flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AddressList::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty value rather than an out-of-range read.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return e.text;
    case Qt::CheckStateRole:
        return e.checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool AddressList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_entries.size() || role != Qt::CheckStateRole)
        return false;
    // Only the check role is taken. Any value other than Qt::Checked, PartiallyChecked included,
    // unchecks the row.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags AddressList::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsEditable is not among the flags, so views can tick rows but cannot change their text.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QStringList AddressList::texts() const
{
    QStringList r;
    r.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        r << e.text;
    return r;
}

QList<bool> AddressList::checks() const
{
    QList<bool> r;
    r.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        r << e.checked;
    return r;
}

QList<AddressList::Entry> AddressList::checkedEntries() const
{
    QList<Entry> r;
    for (const Entry &e : m_entries)
        if (e.checked)
            r << e;
    return r;
}

bool AddressList::contains(const QString &text) const
{
    for (const Entry &e : m_entries)
        if (e.text == text)
            return true;
    return false;
}

bool AddressList::anyUnchecked() const
{
    for (const Entry &e : m_entries)
        if (!e.checked)
            return true;
    return false;
}

std::optional<QString> AddressList::addable(const QString &input) const
{
    const QString t = TrimBlanks(input);
    // After TrimBlanks, the input is refused when it is empty, when it is only the single
    // character 0x3000, or when an exact, case-sensitive copy is already in the list.
    if (t.isEmpty() || t == QString(QChar(0x3000)) || contains(t))
        return std::nullopt;
    return t;
}

bool AddressList::add(const QString &input)
{
    const auto t = addable(input);
    if (!t)
        return false;
    // New rows are always appended at the end.
    beginInsertRows({}, count(), count());
    m_entries.append({*t, false});
    endInsertRows();
    return true;
}

void AddressList::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

bool AddressList::moveUp(int row)
{
    if (row <= 0 || row >= count())
        return false;
    // Qt's destination is the row the moved row ends up before: row 3 moves before row 2.
    beginMoveRows({}, row, row, {}, row - 1);
    m_entries.swapItemsAt(row, row - 1);
    endMoveRows();
    return true;
}

bool AddressList::moveDown(int row)
{
    if (row < 0 || row + 1 >= count())
        return false;
    // Moving row down one is told as moving the next row up before it, since a downward move would
    // need row + 2 as its destination. For example, row 2 going down means row 3 moves before row
    // 2.
    beginMoveRows({}, row + 1, row + 1, {}, row);
    m_entries.swapItemsAt(row, row + 1);
    endMoveRows();
    return true;
}

void AddressList::clearKeeping(const QString &ownAddress)
{
    beginResetModel();
    m_entries.clear();
    // After the clear, the own address, if given, is the only row and is unchecked; an empty
    // address leaves the list empty.
    if (!ownAddress.isEmpty())
        m_entries.append({ownAddress, false});
    endResetModel();
}

void AddressList::setAllChecked(bool checked)
{
    for (Entry &e : m_entries)
        e.checked = checked;
    // One notice covers all rows; an empty list sends none.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {Qt::CheckStateRole});
}

void AddressList::setChecked(int row, bool checked)
{
    // Setting the state a row already has sends no notice.
    if (row < 0 || row >= count() || m_entries[row].checked == checked)
        return;
    m_entries[row].checked = checked;
    Q_EMIT dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

void AddressList::replace(const QStringList &texts, const QList<bool> &checks)
{
    beginResetModel();
    m_entries.clear();
    m_entries.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        m_entries.append({texts[i], checks.value(i, false)});
    endResetModel();
}

AddressList::ReadResult AddressList::readUtf8Lines(const QString &path, QStringList *lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ReadResult::Unreadable;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return ReadResult::Unreadable;
    // A leading UTF-8 byte order mark is dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence fails the whole read, and lines is left untouched; it is written
    // only on success.
    if (utf8.hasError())
        return ReadResult::NotUtf8;
    *lines = SideFile::splitLines(text);
    return ReadResult::Read;
}

bool AddressList::writeFile(const QString &path) const
{
    return SideFile::writeLines(path, texts(), SideFile::Encoding::Utf8Bom);
}
