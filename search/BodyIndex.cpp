#include "BodyIndex.h"
#include "SearchFailure.h"

#include "BodyTerms.h"
#include "FileLock.h"
#include "PieceProof.h"
#include "PostingSegment.h"
#include "SearchCondition.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace {
// The folder holds the files of postings and one list that names them with
// the documents dropped from each and the stamp. The list is replaced whole
// (a new file renamed over it) at each commit, after the files it names are
// on disk: that rename is the commit.
const char *kList = "files";
const char *kLock = "lock";
// Files of an earlier layout are named by an earlier list, which reads as
// none: the index is made anew.
constexpr quint32 kListVersion = 3;
const QByteArray kListMagic("QBIXLST3");

// A writer keeps new documents in memory up to this many bytes of postings,
// then writes them out as a file of their own.
constexpr qint64 kFlushBytes = 256ll << 20;
// Files of like size (within a factor of four) are merged once this many gather.
constexpr int kMergeWidth = 10;

using SearchFailure::setError;

struct File
{
    QString name;
    QByteArray sha1;
    quint32 docs = 0;
    std::vector<quint32> dropped;   // sorted, distinct after `tidy`
    bool untidy = false;
    std::unique_ptr<PostingSegment::Reader> reader;
    bool fresh = false;             // written since the last commit: removed if it never counts

    void tidy()
    {
        if (!untidy)
            return;
        std::sort(dropped.begin(), dropped.end());
        dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
        untidy = false;
    }
    quint32 live()
    {
        tidy();
        return docs - quint32(dropped.size());
    }
    bool isDropped(quint32 n)
    {
        tidy();
        return std::binary_search(dropped.begin(), dropped.end(), n);
    }
};

struct ListContent
{
    quint64 generation = 0;
    BodyIndex::Stamp stamp;
    std::vector<File> files;
};

QByteArray encodeList(const ListContent &list)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kListVersion << list.generation << list.stamp.store << list.stamp.changes
        << quint32(list.stamp.pending.size());
    for (const auto &[first, last] : list.stamp.pending)
        out << first << last;
    out << list.stamp.pendingUntil << list.stamp.seen << list.stamp.seenKey << list.stamp.spanRows
        << list.stamp.readFirst << list.stamp.readLast << list.stamp.readRows
        << quint32(list.files.size());
    for (const File &f : list.files) {
        out << f.name << f.sha1 << f.docs << quint32(f.dropped.size());
        for (const quint32 n : f.dropped)
            out << n;
    }
    return kListMagic + body + QCryptographicHash::hash(body, QCryptographicHash::Sha1);
}

// nullopt when missing or damaged: such a list claims nothing.
std::optional<ListContent> decodeList(const QByteArray &bytes)
{
    constexpr int kDigest = 20;
    if (bytes.size() < kListMagic.size() + kDigest || !bytes.startsWith(kListMagic))
        return std::nullopt;
    const QByteArray body = bytes.mid(kListMagic.size(), bytes.size() - kListMagic.size() - kDigest);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != bytes.right(kDigest))
        return std::nullopt;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    ListContent list;
    quint32 version = 0, runs = 0, files = 0;
    in >> version >> list.generation >> list.stamp.store >> list.stamp.changes >> runs;
    if (version != kListVersion || in.status() != QDataStream::Ok)
        return std::nullopt;
    for (quint32 i = 0; i < runs && in.status() == QDataStream::Ok; ++i) {
        qint64 first = 0, last = 0;
        in >> first >> last;
        list.stamp.pending.append({first, last});
    }
    in >> list.stamp.pendingUntil >> list.stamp.seen >> list.stamp.seenKey >> list.stamp.spanRows >>
        list.stamp.readFirst >> list.stamp.readLast >> list.stamp.readRows >> files;
    for (quint32 i = 0; i < files && in.status() == QDataStream::Ok; ++i) {
        File f;
        quint32 dropped = 0;
        in >> f.name >> f.sha1 >> f.docs >> dropped;
        if (dropped > f.docs || f.name.contains(u'/') || f.name.startsWith(u'.'))
            return std::nullopt;
        f.dropped.resize(dropped);
        for (quint32 &n : f.dropped)
            in >> n;
        list.files.push_back(std::move(f));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return list;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Removes `path` unless it is a plain file or absent; false when it stays.
bool clearNonFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isFile() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    const QFileInfo now(path);
    return !now.exists() && !now.isSymLink();
}

int tier(quint32 live)
{
    return live < 4 ? 0 : int(std::log(double(live)) / std::log(4.0));
}

// Sorted lists: the numbers in both; in either.
std::vector<quint32> both(const std::vector<quint32> &a, const std::vector<quint32> &b)
{
    std::vector<quint32> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}
std::vector<quint32> either(const std::vector<quint32> &a, const std::vector<quint32> &b)
{
    std::vector<quint32> out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}
} // namespace

QDateTime BodyIndex::Key::date() const
{
    // "2026-01-15 09:00:00.0051" read by hand: a search turns thousands of
    // these into dates, and a format string costs microseconds each.
    // Tenths of a millisecond are cut: the driver carries milliseconds.
    auto num = [this](qsizetype at, qsizetype len) {
        int n = 0;
        for (qsizetype i = at; i < at + len; ++i) {
            const char16_t c = i < stamp.size() ? stamp.at(i).unicode() : u'0';
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    // The store's dates have no zone, and the driver binds a date's fields as
    // they are: taken as UTC, a time that a local zone skips (a daylight-saving
    // gap) keeps its fields instead of moving by an hour.
    if (stamp.size() < 19 || stamp.at(4) != u'-' || stamp.at(7) != u'-' || stamp.at(10) != u' ') {
        QDateTime d = QDateTime::fromString(stamp.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        d.setTimeSpec(Qt::UTC);
        return d;
    }
    const int ms = stamp.size() > 20 ? num(20, 3) : 0;
    return QDateTime(QDate(num(0, 4), num(5, 2), num(8, 2)), QTime(num(11, 2), num(14, 2), num(17, 2), ms), Qt::UTC);
}

QString BodyIndex::dateText(const QString &column)
{
    return QStringLiteral("CAST(%1 AS VARCHAR(24))").arg(column);
}

struct BodyIndex::Impl
{
    QString folder;
    Mode mode = Mode::Read;
    bool open = false;
    int lock = -1;
    ListContent list;
    // Write mode: documents not yet written out, and where each key sits there.
    std::unique_ptr<PostingSegment::Builder> builder;
    std::vector<quint32> builderDropped;
    std::unordered_multimap<quint64, quint32> builderKeys;
    quint64 nextName = 0;

    QString path(const QString &name) const { return folder + u'/' + name; }

    QString newName()
    {
        return QStringLiteral("p%1-%2.qbi").arg(list.generation + 1).arg(nextName++);
    }

    bool openReaders(QString *error)
    {
        for (File &f : list.files) {
            if (f.reader)
                continue;
            f.reader = std::make_unique<PostingSegment::Reader>();
            if (!f.reader->open(path(f.name), error))
                return false;
            if (f.reader->size() != f.docs || (!f.dropped.empty() && f.dropped.back() >= f.docs))
                return setError(error, QStringLiteral("the index's list does not match its file %1").arg(f.name)),
                       false;
        }
        return true;
    }

    // Marks every live document of `key` dropped, written or still in memory.
    void drop(const Key &key)
    {
        for (File &f : list.files)
            for (const quint32 n : f.reader->find(key.id, key.stamp))
                if (!f.isDropped(n)) {
                    f.dropped.push_back(n);
                    f.untidy = true;
                }
        const quint64 h = PostingSegment::keyHash(key.id, key.stamp);
        auto [from, to] = builderKeys.equal_range(h);
        for (auto it = from; it != to; ++it) {
            const PostingSegment::Doc &d = builder->doc(it->second);
            if (d.id == key.id && d.stamp == key.stamp)
                builderDropped.push_back(it->second);
        }
    }

    // The documents in memory become a file (not yet counted: the list names it at commit).
    bool flush(QString *error)
    {
        if (!builder || builder->size() == 0)
            return true;
        File f;
        f.name = newName();
        f.fresh = true;
        f.docs = builder->size();
        f.dropped = builderDropped;
        f.untidy = true;
        if (!builder->write(path(f.name), &f.sha1, error))
            return false;
        builder = std::make_unique<PostingSegment::Builder>();
        builderDropped.clear();
        builderKeys.clear();
        list.files.push_back(std::move(f));
        return openReaders(error);
    }

    // Files of one size class merged into one, and files mostly dropped rewritten.
    bool mergeSome(QString *error)
    {
        for (;;) {
            std::map<int, std::vector<size_t>> tiers;
            std::vector<size_t> pick;
            for (size_t i = 0; i < list.files.size(); ++i) {
                File &f = list.files[i];
                if (f.live() * 2 < f.docs) {
                    pick.assign(1, i);
                    break;
                }
                tiers[tier(f.live())].push_back(i);
            }
            if (pick.empty())
                for (auto &[t, members] : tiers)
                    if (int(members.size()) >= kMergeWidth) {
                        pick.swap(members);
                        break;
                    }
            if (pick.empty())
                return true;
            std::vector<const PostingSegment::Reader *> inputs;
            std::vector<std::vector<quint32>> dropped;
            for (const size_t i : pick) {
                list.files[i].tidy();
                inputs.push_back(list.files[i].reader.get());
                dropped.push_back(list.files[i].dropped);
            }
            File merged;
            merged.name = newName();
            merged.fresh = true;
            for (const size_t i : pick)
                merged.docs += list.files[i].live();
            if (!PostingSegment::merge(inputs, dropped, path(merged.name), &merged.sha1, error))
                return false;
            std::vector<File> kept;
            for (size_t i = 0; i < list.files.size(); ++i)
                if (std::find(pick.begin(), pick.end(), i) == pick.end())
                    kept.push_back(std::move(list.files[i]));
                else if (list.files[i].fresh)
                    QFile::remove(path(list.files[i].name));   // never counted: nobody reads it
            list.files = std::move(kept);
            list.files.push_back(std::move(merged));
            if (!openReaders(error))
                return false;
        }
    }

    // Files no list names: left by a writer that was stopped.
    void sweep()
    {
        QSet<QString> named{QString::fromLatin1(kList), QString::fromLatin1(kLock)};
        for (const File &f : list.files)
            named.insert(f.name);
        const QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : present)
            if (!named.contains(name))
                QFile::remove(path(name));
    }
};

BodyIndex::BodyIndex() : d(std::make_unique<Impl>()) {}

bool BodyIndex::exists(const QString &folder)
{
    return QFile::exists(folder + u'/' + QString::fromLatin1(kList));
}

BodyIndex::~BodyIndex()
{
    close();
}

bool BodyIndex::open(const QString &folder, Mode mode, QString *error)
{
    close();
    d->folder = folder;
    d->mode = mode;
    if (mode != Mode::Read) {
        if (!QDir().mkpath(folder))
            return setError(error, QStringLiteral("cannot make %1").arg(folder)), false;
        // Our own names hold files only: anything else there (a folder made
        // by hand) is no lock or list of ours and would stop every writer.
        const QString lockPath = d->path(QString::fromLatin1(kLock));
        if (!clearNonFile(lockPath))
            return setError(error, QStringLiteral("cannot remove %1, which is no file").arg(lockPath)), false;
        d->lock = LockFileExclusive(lockPath);
        if (d->lock < 0)
            return setError(error, QFileInfo(lockPath).isFile()
                                       ? QStringLiteral("another process is writing the body index")
                                       : QStringLiteral("cannot make the lock file %1").arg(lockPath)),
                   false;
        const QString listPath = d->path(QString::fromLatin1(kList));
        if (!clearNonFile(listPath)) {
            close();
            return setError(error, QStringLiteral("cannot remove %1, which is no file").arg(listPath)), false;
        }
    }
    // A writer replaces files while readers open them: a file gone between
    // reading the list and opening it means a newer list; read again.
    bool listRead = false;
    for (int attempt = 0;; ++attempt) {
        const auto bytes = readAll(d->path(QString::fromLatin1(kList)));
        std::optional<ListContent> list = bytes ? decodeList(*bytes) : std::nullopt;
        if (mode == Mode::Read && !list) {
            setError(error, bytes ? QStringLiteral("the body index's list is damaged")
                                  : QStringLiteral("there is no body index in %1").arg(folder));
            return false;
        }
        d->list = list && mode != Mode::Fresh ? std::move(*list) : ListContent{};
        if (mode == Mode::Fresh && list)
            d->list.generation = list->generation;
        QString why;
        listRead = list.has_value();
        if (d->openReaders(&why))
            break;
        listRead = false;
        if (mode != Mode::Read) {
            // The writer's own files are damaged or missing: start empty, claiming nothing.
            const quint64 generation = d->list.generation;
            d->list = ListContent{};
            d->list.generation = generation;
            break;
        }
        if (attempt == 2) {
            d->list = ListContent{};
            setError(error, why);
            return false;
        }
    }
    if (mode != Mode::Read)
        d->builder = std::make_unique<PostingSegment::Builder>();
    // A fresh index, or one whose list could not be read, keeps the files on
    // disk until its own list replaces it: a passing read error loses nothing.
    if (mode == Mode::Write && listRead)
        d->sweep();
    d->open = true;
    return true;
}

void BodyIndex::close()
{
    if (d->mode != Mode::Read)
        for (const File &f : d->list.files)
            if (f.fresh)
                QFile::remove(d->path(f.name));   // written but never counted
    d->list = ListContent{};
    d->builder.reset();
    d->builderDropped.clear();
    d->builderKeys.clear();
    if (d->lock >= 0)
        UnlockFile(d->lock);
    d->lock = -1;
    d->open = false;
}

bool BodyIndex::isOpen() const
{
    return d->open;
}

bool BodyIndex::replace(const Key &key, const QString &body, QString *error)
{
    return write(key, BodyTerms::positionedTerms(body), true, error);
}

bool BodyIndex::add(const Key &key, const QString &body, QString *error)
{
    return write(key, BodyTerms::positionedTerms(body), false, error);
}

bool BodyIndex::replaceUtf8(const Key &key, QByteArrayView body, QString *error)
{
    return write(key, BodyTerms::positionedTermsUtf8(body), true, error);
}

bool BodyIndex::addUtf8(const Key &key, QByteArrayView body, QString *error)
{
    return write(key, BodyTerms::positionedTermsUtf8(body), false, error);
}

bool BodyIndex::write(const Key &key, const BodyTerms::Positioned &terms, bool replacing, QString *error)
{
    if (!d->open || !d->builder)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    if (replacing)
        d->drop(key);
    const PostingSegment::Doc doc{key.id, key.stamp, PostingSegment::orderOf(key.stamp),
                                  PostingSegment::termsDigest(terms.terms)};
    const quint32 n = d->builder->add(doc, terms);
    d->builderKeys.emplace(PostingSegment::keyHash(key.id, key.stamp), n);
    if (d->builder->bytes() >= kFlushBytes)
        return d->flush(error);
    return true;
}

bool BodyIndex::remove(const Key &key, QString *error)
{
    if (!d->open || !d->builder)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    d->drop(key);
    return true;
}

bool BodyIndex::clear(QString *error)
{
    if (!d->open || !d->builder)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    for (File &f : d->list.files) {
        f.tidy();
        f.dropped.clear();
        for (quint32 n = 0; n < f.docs; ++n)
            f.dropped.push_back(n);
    }
    for (quint32 n = 0; n < d->builder->size(); ++n)
        d->builderDropped.push_back(n);
    return true;
}

bool BodyIndex::commit(const Stamp &stamp, QString *error)
{
    if (!d->open || !d->builder)
        return setError(error, QStringLiteral("the body index is not open for writing")), false;
    if (!d->flush(error) || !d->mergeSome(error))
        return false;
    // Wholly dropped files are named no more.
    std::vector<File> kept;
    std::vector<QString> gone;
    for (File &f : d->list.files) {
        if (f.live() == 0)
            gone.push_back(f.name);
        else
            kept.push_back(std::move(f));
    }
    d->list.files = std::move(kept);
    d->list.stamp = stamp;
    ++d->list.generation;
    QSaveFile out(d->path(QString::fromLatin1(kList)));
    if (!out.open(QIODevice::WriteOnly) || out.write(encodeList(d->list)) < 0 || !out.commit())
        return setError(error, out.errorString()), false;
    for (File &f : d->list.files)
        f.fresh = false;
    d->nextName = 0;
    // Readers that still map them keep them until they close.
    for (const QString &name : gone)
        QFile::remove(d->path(name));
    d->sweep();
    return true;
}

BodyIndex::Stamp BodyIndex::stamp() const
{
    return d->open ? d->list.stamp : Stamp{};
}

std::optional<bool> BodyIndex::holds(const Key &key, const QString &body) const
{
    return holdsTerms(key, BodyTerms::documentTerms(body));
}

std::optional<bool> BodyIndex::holdsUtf8(const Key &key, QByteArrayView body) const
{
    return holdsTerms(key, BodyTerms::documentTermsUtf8(body));
}

std::optional<bool> BodyIndex::holdsTerms(const Key &key, const std::vector<quint64> &terms) const
{
    if (!d->open)
        return std::nullopt;
    // A message's texts are several documents under one key: any of them.
    std::optional<bool> found;
    const auto digest = PostingSegment::termsDigest(terms);
    for (File &f : d->list.files)
        for (const quint32 n : f.reader->find(key.id, key.stamp)) {
            PostingSegment::Doc doc;
            if (!f.isDropped(n) && f.reader->doc(n, &doc)) {
                if (doc.digest == digest)
                    return true;
                found = false;
            }
        }
    return found;
}

qint64 BodyIndex::documentCount() const
{
    qint64 n = 0;
    for (File &f : d->list.files)
        n += f.live();
    return n;
}

std::optional<QString> BodyIndex::damage() const
{
    if (!d->open)
        return QStringLiteral("the body index is not open");
    for (const File &f : d->list.files) {
        QFile file(d->path(f.name));
        QCryptographicHash h(QCryptographicHash::Sha1);
        if (!file.open(QIODevice::ReadOnly) || !h.addData(&file) || h.result() != f.sha1)
            return QStringLiteral("the index file %1 is not as it was written").arg(f.name);
    }
    return std::nullopt;
}

void BodyIndex::discard(const QString &folder)
{
    QFile::remove(folder + u'/' + QString::fromLatin1(kList));
}

std::optional<QList<BodyIndex::Key>> BodyIndex::candidates(const QStringList &lines, bool bodyAnd, QString *error) const
{
    const auto found = matches(lines, bodyAnd, error);
    if (!found)
        return std::nullopt;
    QList<Key> keys;
    keys.reserve(found->size());
    for (const Match &m : *found)
        keys.append(m.key);
    return keys;
}

std::optional<QList<BodyIndex::Match>> BodyIndex::matches(const QStringList &lines, bool bodyAnd, QString *error,
                                                          qsizetype candidateLimit, bool *tooMany) const
{
    if (tooMany)
        *tooMany = false;
    if (!d->open)
        return setError(error, QStringLiteral("the body index is not open")), std::nullopt;
    using PieceProof::Truth;
    std::vector<PieceProof::Line> plans;
    std::vector<quint64> pairTerms;   // every pair a piece of two or more characters needs
    for (const QString &line : SearchCondition::keywordLines(lines)) {
        plans.push_back(PieceProof::lineOf(line));
        for (const PieceProof::Piece &piece : plans.back().pieces)
            pairTerms.insert(pairTerms.end(), piece.pairs.begin(), piece.pairs.end());
    }
    std::sort(pairTerms.begin(), pairTerms.end());
    pairTerms.erase(std::unique(pairTerms.begin(), pairTerms.end()), pairTerms.end());
    auto damaged = [error](const File &f) {
        setError(error, QStringLiteral("the index file %1 is damaged").arg(f.name));
        return std::nullopt;
    };
    // First every file's candidates (the bodies holding every term asked
    // for): when they are more than the caller will read by key, it is told
    // so before any position is read.
    struct Candidates
    {
        File *file;
        std::vector<quint32> every, docs;
        std::vector<std::vector<quint32>> lineDocs;
    };
    std::vector<Candidates> files;
    qsizetype total = 0;
    std::vector<quint32> list;
    for (File &f : d->list.files) {
        const PostingSegment::Reader &r = *f.reader;
        auto everyDocument = [&r] {
            std::vector<quint32> all(r.size());
            std::iota(all.begin(), all.end(), 0u);
            return all;
        };
        // Bodies too scattered to list their terms hold every term.
        std::vector<quint32> every;
        if (!r.postings(BodyTerms::kEveryTerm, &every))
            return damaged(f);
        // Per line, the bodies holding all its terms (those holding every term too).
        std::vector<std::vector<quint32>> lineDocs;
        std::optional<std::vector<quint32>> result;
        for (const PieceProof::Line &plan : plans) {
            // Rarest first: the running intersection is small from the start.
            std::vector<std::pair<quint32, quint64>> terms;
            terms.reserve(plan.terms.size());
            for (const quint64 t : plan.terms)
                terms.emplace_back(r.count(t), t);
            std::sort(terms.begin(), terms.end());
            std::optional<std::vector<quint32>> line;
            for (const auto &[count, t] : terms) {
                if (!r.postings(t, &list))
                    return damaged(f);
                line = line ? both(*line, list) : list;
                if (line->empty())
                    break;
            }
            if (!line)   // a line without terms cannot occur (kept lines hold a character); all, to be safe
                line = everyDocument();
            else if (!every.empty())
                line = either(*line, every);
            lineDocs.push_back(*line);
            result = !result ? *line : bodyAnd ? both(*result, *line) : either(*result, *line);
            if (bodyAnd && result->empty())
                break;
        }
        if (!result)
            result = everyDocument();
        std::vector<quint32> docs;
        docs.reserve(result->size());
        for (const quint32 n : *result)
            if (!f.isDropped(n))
                docs.push_back(n);
        if (docs.empty())
            continue;
        total += qsizetype(docs.size());
        files.push_back({&f, std::move(every), std::move(docs), std::move(lineDocs)});
    }
    if (tooMany && candidateLimit >= 0 && total > candidateLimit) {
        *tooMany = true;
        return QList<Match>();
    }
    std::vector<std::pair<PostingSegment::Doc, bool>> found;
    for (Candidates &cand : files) {
        File &f = *cand.file;
        const PostingSegment::Reader &r = *f.reader;
        const std::vector<quint32> &docs = cand.docs, &every = cand.every;
        const std::vector<std::vector<quint32>> &lineDocs = cand.lineDocs;
        // Each pair's starts in the bodies left, one walk over its list.
        std::unordered_map<quint64, std::pair<std::vector<std::vector<quint32>>, std::vector<PostingSegment::Reader::Starts>>>
            starts;
        for (const quint64 t : pairTerms) {
            auto &[lists, kinds] = starts[t];
            if (!r.positions(t, docs, &lists, &kinds))
                return damaged(f);
        }
        for (size_t j = 0; j < docs.size(); ++j) {
            const quint32 n = docs[j];
            const bool scattered = std::binary_search(every.begin(), every.end(), n);
            auto startsOf = [&](quint64 t, Truth *truth) -> const std::vector<quint32> * {
                const auto &[lists, kinds] = starts.at(t);
                switch (kinds[j]) {
                case PostingSegment::Reader::Starts::Absent: *truth = Truth::No; return nullptr;
                case PostingSegment::Reader::Starts::Unpositioned: *truth = Truth::Unknown; return nullptr;
                case PostingSegment::Reader::Starts::Positioned: break;
                }
                *truth = Truth::Yes;
                return &lists[j];
            };
            Truth whole = bodyAnd ? Truth::Yes : Truth::No;
            for (size_t li = 0; li < lineDocs.size(); ++li) {
                const Truth t = scattered ? Truth::Unknown
                                : !std::binary_search(lineDocs[li].begin(), lineDocs[li].end(), n)
                                    ? Truth::No
                                    : PieceProof::holds(plans[li], startsOf);
                whole = PieceProof::join(whole, t, bodyAnd);
            }
            if (plans.empty())
                whole = Truth::Yes;
            if (whole == Truth::No)
                continue;
            found.emplace_back();
            if (!r.doc(n, &found.back().first))
                return damaged(f);
            found.back().second = whole == Truth::Yes;
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first.order > b.first.order; });
    QList<Match> out;
    out.reserve(qsizetype(found.size()));
    for (auto &[doc, proven] : found)
        out.append({{std::move(doc.id), std::move(doc.stamp)}, proven});
    return out;
}
