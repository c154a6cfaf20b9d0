#pragma once
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <span>

// The options of quernal-cli, spelled once: each command's table (in
// CliCommands.cpp) is what its arguments are read by and what its --help
// says. A value is checked as it is read, so a command only ever sees
// values of the kind its table names; a wrong one is a usage error (exit 2).
namespace cli {

struct OptionSpec
{
    enum class Kind
    {
        Switch,   // no value
        Text,     // any value
        Date,     // a date in the form its value name writes ("YYYY/MM/DD", "YYYYMMDD")
        Number,   // a whole number from `min` to `max`
        Choice,   // one of the words of `choices`
    };
    const char *name;               // "--batch"
    const char *value = nullptr;    // "N": what --help calls the value
    const char *help = "";          // one line for --help
    Kind kind = Kind::Switch;
    qint64 min = 1, max = 0;        // Number
    const char *needs = nullptr;    // what the value must be, as a refusal says it ("a number of messages")
    const char *choices = nullptr;  // Choice: "implicit|starttls"
    bool repeated = false;          // every value counts; otherwise the last given
    bool required = false;
    const char *refused = nullptr;  // never taken, for this reason (and not shown by --help)
};
using OptionTable = std::span<const OptionSpec>;

// What one command line gave for the options of one table, and its
// operands (the arguments that are no options).
class OptionValues
{
public:
    bool isSet(const char *name) const { return m_values.contains(QLatin1String(name)); }
    // The last value given, else `fallback`.
    QString text(const char *name, const QString &fallback = QString()) const;
    QStringList texts(const char *name) const { return m_values.value(QLatin1String(name)); }
    // Checked when read: only a valid date or number reaches here.
    QDate date(const char *name, const QDate &fallback = QDate()) const;
    qint64 number(const char *name, qint64 fallback) const;

    QStringList operands;
    // The operands as the command line gave their bytes: a file name that
    // is not UTF-8 has no QString that leads back to it.
    QList<QByteArray> nativeOperands;

    void add(const OptionSpec &spec, const QString &value);

private:
    QHash<QString, QStringList> m_values;
};

// Reads command-line arguments by option tables, one argument after the
// other. "--name VALUE" and "--name=VALUE" both give a value; "--" ends the
// options (what follows is operands only); "--help" and "-h" are noted
// wherever they stand.
class OptionReader
{
public:
    OptionReader(const QStringList &args, const QList<QByteArray> &native);

    // Reads from the current place on: an option of a table goes into that
    // table's values (the first table that knows it); an operand into the
    // first table's values, or, with `stopAtOperand`, ends the reading with
    // the operand taken (returned). False with `error` on an option no table
    // knows, a missing or wrong value, or a refused option.
    struct Target
    {
        OptionTable table;
        OptionValues *values;
    };
    bool read(std::initializer_list<Target> targets, bool stopAtOperand, QString *error,
              QString *operand = nullptr);
    bool helpAsked() const { return m_help; }
    bool atEnd() const { return m_at >= m_args.size(); }

    // A value as the table takes it; empty when it does (else why not).
    static QString check(const OptionSpec &spec, const QString &value);
    // The date form of a Date option: "YYYY/MM/DD" → "yyyy/MM/dd".
    static QString dateForm(const OptionSpec &spec);

private:
    QByteArray nativeAt(qsizetype i) const;

    QStringList m_args;
    QList<QByteArray> m_native;
    qsizetype m_at = 0;
    bool m_help = false;
    bool m_operandsOnly = false;
};

// The options' part of --help: a synopsis's words ("[--batch N]", one for
// each option), and a line per option.
QStringList synopsisOf(OptionTable table);
QString optionLines(OptionTable table, int indent);
// The required options a reading left out, said as "--host H and --user U"; empty when none.
QString missingRequired(OptionTable table, const OptionValues &values);

} // namespace cli
