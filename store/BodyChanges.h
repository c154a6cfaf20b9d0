#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>

// The store's own record of which index rows changed, kept by a trigger so
// that every writer (this program, another Quernal, any other program) leaves
// it: each insert, update or delete of Message_IdxTbl logs the pair it
// touched under a number from a sequence. The sequence is not transactional:
// it moves for writes still open or rolled back too, so an unchanged number
// proves that nothing was written, and a moved one asks a reader to look.
// Holds nothing; the thread of the connection given; fails by returning nullopt or false (with the database's error where asked).
namespace BodyChanges {

// What adds the log to a store: made with every new store, added to an older one.
QStringList statements();

// The log is there.
bool present(QSqlDatabase db);

// Adds the log to a store without it (nothing to do when present). False, said why, when it cannot.
bool ensure(QSqlDatabase db, QString *error = nullptr);

// The store's identity: the key made with its log, and when the database file was
// made (a restored backup is a new file).
std::optional<QString> identity(QSqlDatabase db);
// The identity made of the store's key and the file's creation date.
QString identityOf(const QString &storeKey, const QDateTime &created);

// The sequence's value now; nullopt when it cannot be read.
std::optional<qint64> lastNumber(QSqlDatabase db);

// The oldest transaction still active and the number the next one gets.
// A value; any thread; cannot fail.
struct Transactions
{
    qint64 oldestActive = 0, next = 0;
};
std::optional<Transactions> transactions(QSqlDatabase db);

// A value; any thread; cannot fail.
struct Change
{
    qint64 number = 0;
    QString id;
    QString stamp;    // the date as the engine writes it in text, to the tenth of a millisecond
    QByteArray key;   // the entry's own random key (empty in a log made before keys)
};
// Which change numbers to read: those above `after` and those in `runs`
// (first and last of each, ascending).
// A value; any thread; cannot fail.
struct Numbers
{
    qint64 after = 0;
    QList<std::pair<qint64, qint64>> runs;
    // Entries above this are read too (for `read`), not returned.
    qint64 readAfter = std::numeric_limits<qint64>::max();
};

// The logged changes numbered above `after`, lowest first.
std::optional<QList<Change>> since(QSqlDatabase db, qint64 after, QString *error = nullptr);
// The logged changes of `numbers`, lowest first, in one statement whatever
// the count of runs. `read`, when given, gets every number the statement
// read: every entry from the first run (or `readAfter`) on.
std::optional<QList<Change>> logged(QSqlDatabase db, const Numbers &numbers, QString *error = nullptr,
                                    QList<qint64> *read = nullptr);

// The entry under `number`: its key (empty when it has none), or nullopt
// when there is no such entry or the log cannot be read (`failed` says which).
std::optional<QByteArray> keyOf(QSqlDatabase db, qint64 number, bool *failed = nullptr);

// The SQL that reads a body column as its UTF-8 bytes: the driver's text
// would be a second copy of a body, and its decoding drops a leading U+FEFF.
QString bodyBytes(const QString &column);

// The stored bodies (UTF-8 bytes) of the messages logged under `changes` (numbers), by
// their pair (id, date text); a logged pair without a row now is not in it.
// The texts kept beside the bodies (their UTF-8 bytes) of the pairs the
// changes numbered `changes` logged, by pair; empty for a store without them.
std::optional<QHash<std::pair<QString, QString>, QList<QByteArray>>> textsLogged(QSqlDatabase db,
                                                                                const QList<qint64> &changes,
                                                                                QString *error = nullptr);
std::optional<QHash<std::pair<QString, QString>, QByteArray>> bodiesLogged(QSqlDatabase db, const QList<qint64> &changes,
                                                                        QString *error = nullptr);

} // namespace BodyChanges
