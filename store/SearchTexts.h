#pragma once
#include "MessageRecords.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The texts a search finds besides a message's body (an HTML body's text,
// its attachments' names and texts), kept in a table of their own keyed by
// the stored pair, so MailBody keeps its meaning and older stores gain the
// table by an upgrade. Under Text_No 0 each derived message has a mark (its
// failures in Text_Name): a message without one was stored before its texts
// were derived. Triggers keep the rows with their message: deleted with it,
// moved with a changed pair.
// Holds nothing; the thread of the connection given; fails by returning false or nullopt with the database's error.
namespace SearchTexts {

// What adds the table to a store: made with every new store, added to an older one.
QStringList statements();
bool present(QSqlDatabase db);
// Adds the table to a store without it. False, said why, when it cannot.
bool ensure(QSqlDatabase db, QString *error = nullptr);

// A text as the table holds it: an attachment's name on its first line, so
// a word of the name is found like a word of its content.
QString storedText(const MessageText &t);

// Replaces the pair's texts with `texts` (and its mark), in the caller's transaction.
bool write(QSqlDatabase db, const QString &storedId, const QDateTime &date, const MessageTexts &texts,
           QString *error);

// " FROM … WHERE …" for the texts (t.SearchText; t.Message_ID,
// t.Message_Date) of messages that are stored: a text whose message went
// while it was derived is never taken for one.
QString ofStoredMessages();

// Whether the pair's texts were derived (its mark is there).
std::optional<bool> derived(QSqlDatabase db, const QString &storedId, const QDateTime &date, QString *error = nullptr);

// Derives the texts of the messages stored before their texts were (those
// without a mark), one message at a time from its stored bytes, committing
// every `batch` messages: a run stopped anywhere goes on where the last
// commit left it. `derive` gets the stored bytes and the file kind
// (Message_ftype: "2" an Outlook item); `progress` gets (done, of) and
// returns false to stop. nullopt with `error` when the store failed.
struct Backfill
{
    qint64 derived = 0, failedParts = 0, vanished = 0;
    bool stopped = false;
};
std::optional<Backfill> backfill(QSqlDatabase db, const std::function<MessageTexts(const QByteArray &, const QString &)> &derive,
                                 const std::function<bool(qint64, qint64)> &progress, QString *error, int batch = 200);

// The condition "a text of the row matches `textCondition`", on MAIL_VIEW
// (`textCondition` tests the column SearchText).
QString anyText(const QString &textCondition);

// The found-in marker of a row as the list shows it: 「本文」 when the body
// matches, else 「HTML」 or 「添付: name」 of the first text that matches.
// `bodyCondition` tests MAILBODY, `textCondition` SearchText, each bound
// once (their values in that order).
QString foundInColumn(const QString &bodyCondition, const QString &textCondition);

} // namespace SearchTexts
