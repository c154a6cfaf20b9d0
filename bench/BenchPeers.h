#pragma once
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The engines a user would pick instead of ours for searching mail bodies,
// each given the same messages (Message-ID and body text as the store holds
// it) and asked for the same keyword as a phrase:
//   notmuch   (Debian: apt-get install notmuch)      a Maildir, `notmuch new`,
//             `notmuch search --output=messages 'body:"…"'`; CJK text split
//             into n-grams (XAPIAN_CJK_NGRAM=1, as notmuch advises for it).
//             Its own config (NOTMUCH_CONFIG), no user's touched.
//   Groonga   (Debian: apt-get install groonga-bin)  `groonga -n db`, a table
//             with a LongText column, TokenBigram + NormalizerAuto lexicon,
//             a WITH_POSITION index, `select --query '"…"'`.
//   SQLite FTS5 trigram (Debian: libsqlite3-dev at configure time) in-process,
//             case-sensitive as the store's LIKE is; under three characters a
//             trigram index finds nothing, said "n.a.".
// The programs run as a user runs them: one process per query, timed whole.
// A peer missing from the machine says so and is left out.
class BenchPeer
{
public:
    virtual ~BenchPeer() = default;
    virtual QString name() const = 0;
    // Why it cannot run here; empty when it can.
    virtual QString missing() const = 0;
    // Hands one message over (files written, text kept): not timed.
    virtual bool add(const QString &id, const QString &body) = 0;
    // Builds the index from what was handed over: the timed part.
    virtual bool build(QString *error) = 0;
    virtual qint64 indexBytes() const = 0;

    struct Found
    {
        bool ran = false;      // false: the engine cannot take this keyword (`note` says why)
        QString note;
        double ms = 0;
        QStringList ids;       // Message-IDs with their angle brackets
    };
    virtual Found find(const QString &keyword) = 0;
};

// The peers, their files under `folder`.
std::vector<std::unique_ptr<BenchPeer>> benchPeers(const QString &folder);

// Bytes on disk of a file or a folder's files (what is allocated: some
// engines make large files with holes).
qint64 diskBytes(const QString &path);
