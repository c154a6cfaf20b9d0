#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <optional>

// The bulk-mail address list: entries in sending order, each with the check
// mark that makes it a recipient. The list box shows this model; the senders
// read a snapshot of it.
// Owns the addressees and their checks; the window's thread; cannot fail.
class AddressList : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Entry
    {
        QString text;
        bool checked = false;
        bool operator==(const Entry &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int count() const { return int(m_entries.size()); }
    const Entry &at(int row) const { return m_entries[row]; }
    QStringList texts() const;
    QList<bool> checks() const;
    // The checked entries as they stand now: a run works on this, whatever
    // happens to the list while it waits.
    QList<Entry> checkedEntries() const;
    bool contains(const QString &text) const;
    bool anyUnchecked() const;

    // The text "追加" would add (trimmed), or nullopt when it adds nothing:
    // empty, a lone ideographic space, or equal to an entry.
    std::optional<QString> addable(const QString &input) const;
    bool add(const QString &input);
    void removeAt(int row);
    // Exchanges the entry with its neighbour; false at the end of the list.
    bool moveUp(int row);
    bool moveDown(int row);
    // Empties the list; a non-empty own address comes back as its only entry.
    void clearKeeping(const QString &ownAddress);
    void setAllChecked(bool checked);
    void setChecked(int row, bool checked);
    // Replaces every entry; check marks beyond `checks` are off.
    void replace(const QStringList &texts, const QList<bool> &checks = {});

    enum class ReadResult { Read, Unreadable, NotUtf8 };
    // Lines of a UTF-8 file (a byte-order mark is skipped); a file that is not
    // valid UTF-8 is refused rather than read with replacement characters.
    static ReadResult readUtf8Lines(const QString &path, QStringList *lines);
    // UTF-8 with a byte-order mark, CR LF after every line; check marks are not written.
    bool writeFile(const QString &path) const;

    // The entries as last read from or written to the list's own file: at
    // closing the file is written only when they differ, so an edit made
    // outside (or a file that could not be read) is not overwritten.
    void markSaved() { m_saved = texts(); }
    bool changedSinceSaved() const { return texts() != m_saved; }

private:
    QList<Entry> m_entries;
    QStringList m_saved;
};
