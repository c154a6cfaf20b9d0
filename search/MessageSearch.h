#pragma once
#include "BodyIndexSync.h"
#include "SearchCondition.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <optional>
#include <QString>

class MessageList;
class TDm_Ldb;

// Searching the store: the one way in for the window's list and
// `quernal-cli search` / `export`. Plans the search (the body index narrows
// it while it proves current), hands the statements to a sink that runs
// them, and checks the index again after, the scan's rows replacing a
// narrowed answer a write made stale. Called on the thread that owns the
// store's connection; fails by an Error and a text, never by throwing.
namespace MessageSearch {

enum class Error {
    None,
    ReversedRange,   // the first date after the last
    Refused,         // the engine refused the statement (its text says why)
};

// One statement: its rows in `orderBy`.
struct Statement
{
    SearchCondition condition;
    QString orderBy;
    QString plan;   // the engine's plan, when given (MessageList::kNewestFirstPlan)
};

// What a sink runs: `parts` in order, their rows concatenated newest first,
// the first part holding the newest rows only (the first screen); `whole` is
// the same rows as one condition, for a list sorted another way.
struct Statements
{
    QList<Statement> parts;
    SearchCondition whole;
    // With the texts beside the bodies searched: a column that says where
    // each row matched (「本文」, 「HTML」, 「添付: name」); empty otherwise.
    SearchCondition foundIn;
    // The search itself, when it has body keywords: the index may count
    // its rows without reading them (countRowsOwnConnection).
    std::optional<SearchInput> search;
};

// Runs the statements and keeps their rows (a model, a list of rows).
class Sink
{
public:
    virtual ~Sink() = default;
    // Replaces the rows taken before. False, the engine's words in `error`.
    virtual bool take(const Statements &statements, QString *error) = 0;
    // How many rows it took, when it read them all; -1: the search counts them.
    virtual qint64 rowsTaken() const { return -1; }
};

struct Result
{
    Error error = Error::None;
    QString text;                  // why it failed, as the engine or we say it
    BodyIndexSync::Plan plan;      // the plan the rows came from
    bool narrowed = false;         // the index's statements gave the rows
    bool rescanned = false;        // a write committed meanwhile: the scan's rows instead
    bool indexWanted = false;      // body keywords the index could not narrow: it wants bringing up
    qint64 rows = -1;              // how many rows were found; -1 when they could not be counted
    // Counting was left to the caller (Counting::Later): the statements whose
    // rows are to be counted (`countRows`), read whole by the scan.
    std::optional<Statements> toCount;

    bool ok() const { return error == Error::None; }
    // The failure as the window tells it.
    QString reason() const;
    // How many rows were found, as the window's status bar says it.
    QString found() const;
};

// The input alone: a reversed range, else ok.
Result check(const SearchInput &in);

// Whether rows a sink did not read are counted before run() returns, or
// left to the caller where that means reading the store whole (the scan):
// the window shows the first screen at once and counts on another thread.
enum class Counting { Now, Later };

// Runs `in` on the store `dm` (opened for the index's questions when it is
// not yet) into `sink`.
Result run(TDm_Ldb &dm, const SearchInput &in, Sink &sink, Counting counting = Counting::Now);

// The rows of `statements`, counted by the engine; -1 when it failed.
qint64 countRows(QSqlDatabase db, const Statements &statements);
// The same on a connection of its own to the store at (host, path), for a
// thread other than the one of the window's connection: counted by the
// body index when it is current and proves them, else by the engine.
qint64 countRowsOwnConnection(const QString &host, const QString &path, const Statements &statements);

// One stored message as the command line lists it.
struct Row
{
    QString id;
    QDateTime date;
    QString accountKey, senderName, senderAddress, receiveName, receiveAddress, subject, fileName;
    QString foundIn;   // where it matched, when the texts beside the bodies were searched
};

// Every row of the statements, read at once.
class RowSink : public Sink
{
public:
    explicit RowSink(TDm_Ldb &dm) : m_dm(dm) {}
    bool take(const Statements &statements, QString *error) override;
    qint64 rowsTaken() const override { return rows.size(); }
    QList<Row> rows;

private:
    TDm_Ldb &m_dm;
};

// The window's list: it runs the statements itself, the newest first
// screen first (open() fetches it); sorted another way, the whole condition.
class ListSink : public Sink
{
public:
    explicit ListSink(MessageList &list) : m_list(list) {}
    bool take(const Statements &statements, QString *error) override;

private:
    MessageList &m_list;
};

} // namespace MessageSearch
