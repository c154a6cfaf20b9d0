// Xapian before any Qt header: Qt's "slots" macro would break its headers.
#include <xapian.h>

#include "BodyIndex.h"

#include "BodyTerms.h"
#include "SearchCondition.h"

#include <QCryptographicHash>
#include <QDir>

namespace {
// Document data: the date text (fixed width, sortable, also value slot 0) then the identifier.
constexpr Xapian::valueno kDateSlot = 0;
constexpr int kDateWidth = 24;   // 2026-01-15 09:00:00.0051
const char *kStoreKey = "store";
const char *kChangesKey = "changes";
const char *kPendingKey = "pending";

std::string fixedStamp(const QString &stamp)
{
    return stamp.leftJustified(kDateWidth, u' ', true).toStdString();
}

// Unique per message, longer than any text term (those are 1 or 2 code points).
std::string keyTerm(const BodyIndex::Key &key)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(key.id.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(QByteArray::fromStdString(fixedStamp(key.stamp)));
    const QByteArray digest = h.result();
    return std::string(1, '\0') + digest.toStdString();
}

QString text(const Xapian::Error &e)
{
    return QString::fromStdString(e.get_type()) + QStringLiteral(": ") + QString::fromStdString(e.get_msg());
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

Xapian::Query termsQuery(const std::vector<std::string> &terms)
{
    std::vector<Xapian::Query> parts;
    parts.reserve(terms.size());
    for (const std::string &t : terms)
        parts.emplace_back(t);
    return Xapian::Query(Xapian::Query::OP_AND, parts.begin(), parts.end());
}
} // namespace

QDateTime BodyIndex::Key::date() const
{
    // Tenths of a millisecond are cut: the driver carries milliseconds.
    return QDateTime::fromString(stamp.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString BodyIndex::dateText(const QString &column)
{
    return QStringLiteral("CAST(%1 AS VARCHAR(24))").arg(column);
}

struct BodyIndex::Impl
{
    std::unique_ptr<Xapian::Database> read;
    Xapian::WritableDatabase *write = nullptr;   // same object as `read` in write mode
    bool inTransaction = false;

    // Changes wait in a transaction until `commit`: nothing reaches the disk before.
    void begin()
    {
        if (!inTransaction) {
            write->begin_transaction();
            inTransaction = true;
        }
    }
};

BodyIndex::BodyIndex() : d(std::make_unique<Impl>()) {}

BodyIndex::~BodyIndex()
{
    close();
}

bool BodyIndex::open(const QString &folder, Mode mode, QString *error)
{
    close();
    try {
        const std::string path = QDir::toNativeSeparators(folder).toStdString();
        if (mode != Mode::Read) {
            const int how = mode == Mode::Fresh ? Xapian::DB_CREATE_OR_OVERWRITE : Xapian::DB_CREATE_OR_OPEN;
            auto *w = new Xapian::WritableDatabase(path, how | Xapian::DB_BACKEND_GLASS);
            d->read.reset(w);
            d->write = w;
        } else {
            d->read = std::make_unique<Xapian::Database>(path);
        }
        return true;
    } catch (const Xapian::Error &e) {
        d->read.reset();
        d->write = nullptr;
        setError(error, text(e));
        return false;
    }
}

void BodyIndex::close()
{
    if (!d->read)
        return;
    try {
        // A writable database commits on close: what was not committed must go.
        if (d->write && d->inTransaction)
            d->write->cancel_transaction();
    } catch (const Xapian::Error &) {
        // the database is gone already: nothing left to drop
    }
    d->inTransaction = false;
    d->write = nullptr;
    d->read.reset();
}

bool BodyIndex::isOpen() const
{
    return d->read != nullptr;
}

bool BodyIndex::replace(const Key &key, const QString &body, QString *error)
{
    return write(key, body, true, error);
}

bool BodyIndex::add(const Key &key, const QString &body, QString *error)
{
    return write(key, body, false, error);
}

bool BodyIndex::write(const Key &key, const QString &body, bool replacing, QString *error)
{
    if (!d->write)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    try {
        d->begin();
        Xapian::Document doc;
        const std::string date = fixedStamp(key.stamp);
        doc.set_data(date + key.id.toStdString());
        doc.add_value(kDateSlot, date);
        for (const std::string &t : BodyTerms::documentTerms(body))
            doc.add_boolean_term(t);
        const std::string unique = keyTerm(key);
        doc.add_boolean_term(unique);
        if (replacing)
            d->write->replace_document(unique, doc);
        else
            d->write->add_document(doc);
        return true;
    } catch (const Xapian::Error &e) {
        setError(error, text(e));
        return false;
    }
}

bool BodyIndex::remove(const Key &key, QString *error)
{
    if (!d->write)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    try {
        d->begin();
        d->write->delete_document(keyTerm(key));
        return true;
    } catch (const Xapian::Error &e) {
        setError(error, text(e));
        return false;
    }
}

bool BodyIndex::clear(QString *error)
{
    if (!d->write)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    try {
        d->begin();
        // The empty term's posting list is every document.
        std::vector<Xapian::docid> ids;
        for (auto it = d->write->postlist_begin(std::string()); it != d->write->postlist_end(std::string()); ++it)
            ids.push_back(*it);
        for (const Xapian::docid id : ids)
            d->write->delete_document(id);
        return true;
    } catch (const Xapian::Error &e) {
        setError(error, text(e));
        return false;
    }
}

bool BodyIndex::commit(const Stamp &stamp, QString *error)
{
    if (!d->write)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    try {
        d->begin();
        // The stamp goes in the same commit as the documents it describes.
        d->write->set_metadata(kStoreKey, stamp.store.toStdString());
        d->write->set_metadata(kChangesKey, std::to_string(stamp.changes));
        QStringList runs;
        for (const auto &[first, last] : stamp.pending)
            runs << QStringLiteral("%1-%2").arg(first).arg(last);
        d->write->set_metadata(kPendingKey, runs.join(u',').toStdString());
        d->write->commit_transaction();
        d->inTransaction = false;
        return true;
    } catch (const Xapian::Error &e) {
        setError(error, text(e));
        return false;
    }
}

BodyIndex::Stamp BodyIndex::stamp() const
{
    Stamp s;
    if (!d->read)
        return s;
    try {
        s.store = QString::fromStdString(d->read->get_metadata(kStoreKey));
        const std::string changes = d->read->get_metadata(kChangesKey);
        bool ok = false;
        const qint64 n = QString::fromStdString(changes).toLongLong(&ok);
        s.changes = ok ? n : -1;
        const QString runs = QString::fromStdString(d->read->get_metadata(kPendingKey));
        for (const QString &run : runs.split(u',', Qt::SkipEmptyParts)) {
            const QStringList ends = run.split(u'-');
            bool a = false, b = false;
            const qint64 first = ends.value(0).toLongLong(&a), last = ends.value(1).toLongLong(&b);
            if (ends.size() != 2 || !a || !b)
                return Stamp{};   // damaged: claims nothing
            s.pending.append({first, last});
        }
    } catch (const Xapian::Error &) {
        return Stamp{};
    }
    return s;
}

std::optional<bool> BodyIndex::holds(const Key &key, const QString &body) const
{
    if (!d->read)
        return std::nullopt;
    try {
        const std::string unique = keyTerm(key);
        auto post = d->read->postlist_begin(unique);
        if (post == d->read->postlist_end(unique))
            return std::nullopt;
        std::vector<std::string> stored;
        for (auto t = d->read->termlist_begin(*post); t != d->read->termlist_end(*post); ++t)
            if (*t != unique)
                stored.push_back(*t);
        // Both sorted: the term list comes out in byte order, as documentTerms sorts.
        return stored == BodyTerms::documentTerms(body);
    } catch (const Xapian::Error &) {
        return std::nullopt;
    }
}

qint64 BodyIndex::documentCount() const
{
    try {
        return d->read ? qint64(d->read->get_doccount()) : 0;
    } catch (const Xapian::Error &) {
        return 0;
    }
}

std::optional<QList<BodyIndex::Key>> BodyIndex::candidates(const QStringList &lines, bool bodyAnd, QString *error) const
{
    if (!d->read)
        return setError(error, QStringLiteral("the body index is not open")), std::nullopt;
    try {
        std::vector<Xapian::Query> lineQueries;
        for (const QString &line : SearchCondition::keywordLines(lines)) {
            std::vector<std::string> terms;
            for (const QString &piece : BodyTerms::linePieces(line))
                for (std::string &t : BodyTerms::pieceTerms(piece))
                    terms.push_back(std::move(t));
            lineQueries.push_back(termsQuery(terms));
        }
        const Xapian::Query query = lineQueries.empty()
                                        ? Xapian::Query::MatchAll
                                        : Xapian::Query(bodyAnd ? Xapian::Query::OP_AND : Xapian::Query::OP_OR,
                                                        lineQueries.begin(), lineQueries.end());
        Xapian::Enquire enquire(*d->read);
        enquire.set_query(query);
        enquire.set_weighting_scheme(Xapian::BoolWeight());
        enquire.set_sort_by_value(kDateSlot, true);
        const Xapian::MSet found = enquire.get_mset(0, d->read->get_doccount());
        QList<Key> keys;
        keys.reserve(found.size());
        for (auto it = found.begin(); it != found.end(); ++it) {
            const std::string data = it.get_document().get_data();
            if (data.size() < size_t(kDateWidth))
                return setError(error, QStringLiteral("the body index holds a damaged document")), std::nullopt;
            keys.append({QString::fromUtf8(data.data() + kDateWidth, qsizetype(data.size()) - kDateWidth),
                         QString::fromLatin1(data.data(), kDateWidth).trimmed()});
        }
        return keys;
    } catch (const Xapian::Error &e) {
        setError(error, text(e));
        return std::nullopt;
    }
}
