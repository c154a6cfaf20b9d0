#pragma once
#include "BodyTerms.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The index of the stored bodies (files of postings in a folder of its own):
// for each message, keyed by its identifying pair, the terms of BodyTerms
// and where each pair of characters stands. `matches` gives every message
// whose body the scan's LIKE matches, proven by those positions, and the few
// it cannot prove (the scan's own condition decides them). The stamp written with each commit says which state of which
// store the index reflects; a search uses the index only when the store
// still has that state.
// Owns its open segment files and, writing, the one writer's lock; one thread at a time; fails by returning false with the error.
class BodyIndex
{
public:
    // A message's identifying pair as the store holds it: the date as the
    // engine writes it in text ("2026-01-15 09:00:00.0051", `dateText`), to the
    // tenth of a millisecond the driver's QDateTime would cut off, so two
    // messages are never taken for one.
    struct Key
    {
        QString id;
        QString stamp;
        bool operator==(const Key &o) const { return id == o.id && stamp == o.stamp; }
        // The date to the millisecond (cut), as the driver reads and binds it.
        QDateTime date() const;
    };
    // The SQL that reads a date column as `Key::stamp`.
    static QString dateText(const QString &column);
    // The texts kept beside a message's body are documents of their own, one
    // a text, all under the message's key with a mark after its date (no
    // date the engine writes holds a letter, and the mark leaves the date's
    // order as it is): dropped together, each matched alone.
    static Key textsKey(const Key &message) { return {message.id, message.stamp + QStringLiteral(" texts")}; }
    static bool isTextsKey(const Key &k) { return k.stamp.endsWith(QLatin1String(" texts")); }
    static Key messageKey(const Key &k) { return isTextsKey(k) ? Key{k.id, k.stamp.chopped(6)} : k; }

    // Which store, in which state of its changes, the committed index reflects.
    struct Stamp
    {
        QString store;          // the store's identity; empty: none recorded
        qint64 changes = -1;    // the store's change number read before the last catch-up; -1 unfinished
        // Change numbers up to `changes` whose log entry was not to be seen
        // then (a write still open, or rolled back): first and last of each run.
        QList<std::pair<qint64, qint64>> pending;
        // Every transaction that took a pending number started before this
        // one: once the oldest active transaction is past it, those numbers
        // are visible for good or never will be.
        qint64 pendingUntil = 0;
        // The highest numbered log entry read and its random key: a copy of
        // the store put back, or another copy, holds another entry (or none)
        // under that number once it has been written to.
        qint64 seen = 0;
        QByteArray seenKey = {};
        // Log entries read numbered from the first pending number to the
        // last: more there now means a pending number became visible.
        qint64 spanRows = 0;
        // The numbers the last catch-up that took anything in took in, first
        // and last, and the entries it read between them: a copy holding the
        // last but lacking one of them (a write that committed after the copy
        // was taken, under a lower number) has fewer.
        qint64 readFirst = 0, readLast = 0, readRows = 0;
        bool operator==(const Stamp &o) const
        {
            return store == o.store && changes == o.changes && pending == o.pending &&
                   pendingUntil == o.pendingUntil && seen == o.seen && seenKey == o.seenKey &&
                   spanRows == o.spanRows && readFirst == o.readFirst && readLast == o.readLast &&
                   readRows == o.readRows;
        }
    };

    // Fresh: an empty index in place of whatever the folder held (a rebuild).
    enum class Mode { Read, Write, Fresh };

    BodyIndex();
    ~BodyIndex();
    // The folder holds an index (whole or not).
    static bool exists(const QString &folder);
    // Makes the folder's index count as missing (its files found damaged):
    // the next catch-up rebuilds it.
    static void discard(const QString &folder);
    BodyIndex(const BodyIndex &) = delete;
    BodyIndex &operator=(const BodyIndex &) = delete;

    // Write opens (making the folder's index when there is none) with the
    // one writer's lock: false when another process holds it.
    bool open(const QString &folder, Mode mode, QString *error = nullptr);
    // Anything written since the last commit is dropped.
    void close();
    bool isOpen() const;

    // Write mode. Changes count only once `commit` has returned true; a
    // process killed before leaves the index as it was at the last commit.
    bool replace(const Key &key, const QString &body, QString *error = nullptr);
    // As replace, for a key the index does not hold (a rebuild): no look-up.
    bool add(const Key &key, const QString &body, QString *error = nullptr);
    // The same of a body's UTF-8 bytes as the store holds them: how bodies
    // are read from the store (no text copy, and a leading U+FEFF kept).
    bool replaceUtf8(const Key &key, QByteArrayView body, QString *error = nullptr);
    bool addUtf8(const Key &key, QByteArrayView body, QString *error = nullptr);
    bool remove(const Key &key, QString *error = nullptr);
    bool commit(const Stamp &stamp, QString *error = nullptr);
    // Drops every document (a rebuild starts here); counts at the next commit.
    bool clear(QString *error = nullptr);

    Stamp stamp() const;
    // The document of `key` holds exactly the terms of `body`: true; other
    // terms: false; no document: nullopt.
    std::optional<bool> holds(const Key &key, const QString &body) const;
    std::optional<bool> holdsUtf8(const Key &key, QByteArrayView body) const;
    qint64 documentCount() const;
    // Why the files are not as they were written (their digests), or nullopt.
    std::optional<QString> damage() const;

    // The messages whose body may satisfy the keyword lines (joined by AND
    // when `bodyAnd`, else OR), newest first; nullopt, said why, when the
    // index cannot answer. Lines are taken as the scan takes them: blank
    // lines are none, and no line at all is no body condition (every document).
    std::optional<QList<Key>> candidates(const QStringList &lines, bool bodyAnd, QString *error = nullptr) const;

    // The same, each message with whether the index proves it: the pairs of
    // every piece stand side by side in its body, the pieces of a line in
    // order, as the scan's LIKE finds them. Not proven: a body kept without
    // positions, or a line whose order rests on a one-character piece; the
    // body decides those. Every message left out is one the scan leaves out.
    struct Match
    {
        Key key;
        bool proven = false;
    };
    // More than `candidateLimit` messages holding every term asked for (the
    // positions not yet read): none, and `tooMany` set.
    std::optional<QList<Match>> matches(const QStringList &lines, bool bodyAnd, QString *error = nullptr,
                                        qsizetype candidateLimit = -1, bool *tooMany = nullptr) const;

private:
    bool write(const Key &key, const BodyTerms::Positioned &terms, bool replacing, QString *error);
    std::optional<bool> holdsTerms(const Key &key, const std::vector<quint64> &terms) const;

    struct Impl;
    std::unique_ptr<Impl> d;
};
