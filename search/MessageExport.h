#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class MessageRecords;
class ParameterTable;

// The name a stored message is exported under: a template with the
// placeholders "[Subject]", "[Date]" and "[DateTime]", and the dialog's
// file types by the stored extension.
// Holds nothing; any thread; writeNew() fails by returning an empty path with the error.
namespace MessageExport {

QString defaultTemplate();   // "[Subject]_[DateTime]"
// ExpFileName, set to the default (and so stored) when unset.
QString ensureTemplate(ParameterTable &params);
// The proposed file name, made safe as one plain file name.
QString proposedName(const QString &tmpl, const QString &subject, const QDateTime &date, const QString &storedFileName);
QStringList fileTypes(const QString &storedExtension);    // one entry
QString defaultExtension(const QString &storedExtension); // the stored one without its dots
// "name (2).eml", "name (3).eml", … for the n-th file of one name.
QString numbered(const QString &name, int n);

// Copies `source` into `folder` under `name` (made safe), else the first free
// "name (2)" and so on, passing over a name `skip` says is taken. The bytes go
// into a hidden working copy in `folder` that is renamed into place once
// whole, never over an existing file: a run killed half-way leaves no short
// file under a real name (its working copy is swept by the next copy). The
// path written; empty, with the reason in `error`, when none could be.
QString writeNew(const QString &source, const QString &folder, const QString &name, QString *error = nullptr,
                 const std::function<bool(const QString &name)> &skip = {});

// Exporting stored messages: the one way in for the window's export and
// `quernal-cli export`. Each message is loaded from the store into a
// working folder, named by the template, and copied to where the
// destination says; its working copy goes in every case. Called on the
// thread that owns the store's connection; fails by an Error and a text.
enum class Error {
    None,
    NothingToExport,   // no message given (the search matched none)
    LoadFailed,        // the store did not give the message's bytes
    WriteFailed,       // the copy could not be written
};

struct Item
{
    QString id;
    QDateTime date;
    QString subject;
};

struct Outcome
{
    QString id;
    QString target;              // the file written; empty when none was
    Error error = Error::None;   // LoadFailed or WriteFailed when none was
    QString text;                // why
    bool skipped = false;        // the destination chose no file for it
};

// Where each message goes: into `folder` under its proposed name, never over
// an existing file (numbered instead, nor twice under one name in one run);
// else where `choose` says (a file there is replaced: the chooser agreed),
// skipped when it says nothing.
struct Destination
{
    QString folder;
    std::function<QString(const QString &proposedName, const QString &storedExtension)> choose;
};

struct Result
{
    Error error = Error::None;   // the first failure's, when any
    QString text;
    int written = 0, failed = 0, skipped = 0;
    QList<Outcome> failures;
    bool ok() const { return error == Error::None; }
    // The failure as the window tells it.
    QString reason() const;
};

// Exports `items` in their order; `each` hears of every message as it is
// done (`done` counted so far, of `items.size()`).
Result run(MessageRecords &records, const QList<Item> &items, const QString &nameTemplate, const QString &workFolder,
           const Destination &to, const std::function<void(const Outcome &, int done)> &each = {});

} // namespace MessageExport
