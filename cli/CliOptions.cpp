/*
 * Reads command-line arguments against tables of OptionSpec and keeps each option's values under
 * its name. OptionReader first notes --help or -h anywhere before "--". read() then walks the
 * arguments from where the previous call stopped: it matches each option against the targets'
 * tables in order, checks its value by kind, and adds it to that target's OptionValues. Operands
 * go to the first target or, with stopAtOperand, end the call. OptionValues gives values back as
 * text, dates or numbers with fallbacks, while synopsisOf, optionLines and missingRequired turn
 * the same tables into usage text and into the required options not given.
 */
#include "CliOptions.h"

#include <QFile>

namespace cli {

// An option never given yields the fallback. For a repeated option the last value given is
// returned.
QString OptionValues::text(const char *name, const QString &fallback) const
{
    const QStringList v = m_values.value(QLatin1String(name));
    return v.isEmpty() ? fallback : v.last();
}

// yyyy/MM/dd is tried first and yyyyMMdd next. A value fitting neither gives an invalid QDate, not
// the fallback.
QDate OptionValues::date(const char *name, const QDate &fallback) const
{
    // The form was checked when read; both forms the tables use are tried.
    const QString v = text(name);
    if (v.isEmpty())
        return fallback;
    const QDate d = QDate::fromString(v, QStringLiteral("yyyy/MM/dd"));
    return d.isValid() ? d : QDate::fromString(v, QStringLiteral("yyyyMMdd"));
}

// Any text that does not parse whole, such as "12x", gives the fallback, just as an absent option
// does.
qint64 OptionValues::number(const char *name, qint64 fallback) const
{
    bool ok = false;
    const qint64 n = text(name).toLongLong(&ok);
    return ok ? n : fallback;
}

// Without repeated, a later occurrence replaces the earlier one: "--batch 5 --batch 9" keeps 9.
// With repeated, every value is kept in order.
void OptionValues::add(const OptionSpec &spec, const QString &value)
{
    QStringList &values = m_values[QLatin1String(spec.name)];
    if (!spec.repeated)
        values.clear();
    values << value;
}

// The help scan stops at "--", so a "-h" after it is an operand.
OptionReader::OptionReader(const QStringList &args, const QList<QByteArray> &native)
    : m_args(args), m_native(native)
{
    for (const QString &a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            m_help = true;
    }
}

// The native bytes are used only when both lists have the same size. Otherwise the text is
// re-encoded with QFile::encodeName.
QByteArray OptionReader::nativeAt(qsizetype i) const
{
    return m_native.size() == m_args.size() ? m_native.at(i) : QFile::encodeName(m_args.at(i));
}

// Only Y and D are lowercased, so M stays month. A form written as "YYYY/MM/DD" would become the
// QDate format "yyyy/MM/dd".
QString OptionReader::dateForm(const OptionSpec &spec)
{
    return QString::fromLatin1(spec.value).replace(u'Y', u'y').replace(u'D', u'd');
}

// Returns an empty string for an acceptable value, otherwise the message to show. Switch and Text
// accept anything. Numbers must lie within min and max inclusive, so with min 1 both "0" and "abc"
// fail.
QString OptionReader::check(const OptionSpec &spec, const QString &value)
{
    const QString name = QString::fromLatin1(spec.name);
    const QString needs = spec.needs ? QString::fromUtf8(spec.needs) : QString();
    switch (spec.kind) {
    case OptionSpec::Kind::Switch:
    case OptionSpec::Kind::Text:
        return {};
    case OptionSpec::Kind::Date:
        if (QDate::fromString(value, dateForm(spec)).isValid())
            return {};
        return name + QStringLiteral(" needs a date ") + QString::fromLatin1(spec.value);
    case OptionSpec::Kind::Number: {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (ok && n >= spec.min && n <= spec.max)
            return {};
        return name + QStringLiteral(" needs ") + (needs.isEmpty() ? QStringLiteral("a number") : needs);
    }
    case OptionSpec::Kind::Choice: {
        const QStringList words = QString::fromLatin1(spec.choices).split(u'|');
        if (words.contains(value))
            return {};
        return name + QStringLiteral(" needs ") + (needs.isEmpty() ? words.join(QStringLiteral(" or ")) : needs);
    }
    }
    return {};
}

// The walk resumes at m_at, where an earlier call stopped, so successive calls share one pass over
// the arguments. With stopAtOperand, the first operand is handed back and the next call continues
// after it.
bool OptionReader::read(std::initializer_list<Target> targets, bool stopAtOperand, QString *error, QString *operand)
{
    for (; m_at < m_args.size(); ++m_at) {
        const QString &a = m_args.at(m_at);
        // After "--", every argument is an operand, even "-x" or another "--".
        if (!m_operandsOnly && a == QLatin1String("--")) {
            m_operandsOnly = true;
            continue;
        }
        // A lone "-" is an operand.
        const bool isOption = !m_operandsOnly && a.size() > 1 && a.startsWith(u'-');
        if (!isOption) {
            if (stopAtOperand) {
                if (operand)
                    *operand = a;
                ++m_at;
                return true;
            }
            // Operands go to the first target, so targets must not be empty.
            targets.begin()->values->operands << a;
            targets.begin()->values->nativeOperands << nativeAt(m_at);
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            continue;   // noted already
        // The argument splits at its first '=': "--folder=a=b" gives the value "a=b".
        const qsizetype eq = a.indexOf(u'=');
        const QString name = eq > 0 ? a.left(eq) : a;
        const OptionSpec *spec = nullptr;
        OptionValues *into = nullptr;
        // The first table holding the name wins, so earlier targets take precedence.
        for (const Target &t : targets) {
            for (const OptionSpec &s : t.table)
                if (name == QLatin1String(s.name)) {
                    spec = &s;
                    into = t.values;
                    break;
                }
            if (spec)
                break;
        }
        if (!spec) {
            *error = QStringLiteral("unknown option ") + name;
            return false;
        }
        if (spec->refused) {
            *error = QString::fromUtf8(spec->refused);
            return false;
        }
        QString value;
        if (spec->kind == OptionSpec::Kind::Switch) {
            if (eq > 0) {
                *error = name + QStringLiteral(" takes no value");
                return false;
            }
        } else if (eq > 0) {
            value = a.mid(eq + 1);
        } else if (m_at + 1 < m_args.size()) {
            value = m_args.at(++m_at);
        } else {
            // Said as a wrong value is: what the option needs.
            *error = spec->kind == OptionSpec::Kind::Date ? check(*spec, QString())
                     : spec->needs ? name + QStringLiteral(" needs ") + QString::fromUtf8(spec->needs)
                                   : name + QStringLiteral(" needs a value");
            return false;
        }
        const QString wrong = check(*spec, value);
        if (!wrong.isEmpty()) {
            *error = wrong;
            return false;
        }
        into->add(*spec, value);
    }
    // Reaching the end clears operand, which tells a stopAtOperand caller that no operand was
    // left.
    if (operand)
        operand->clear();
    return true;
}

// Refused options are left out. An optional repeated option named --folder with value form PAT
// would appear as "[--folder PAT]...".
QStringList synopsisOf(OptionTable table)
{
    QStringList words;
    for (const OptionSpec &s : table) {
        if (s.refused)
            continue;
        QString w = QString::fromLatin1(s.name);
        if (s.kind != OptionSpec::Kind::Switch)
            w += u' ' + QString::fromLatin1(s.kind == OptionSpec::Kind::Choice ? s.choices : s.value);
        if (!s.required)
            w = u'[' + w + u']';
        if (s.repeated)
            w += QStringLiteral("...");
        words << w;
    }
    return words;
}

QString optionLines(OptionTable table, int indent)
{
    QString text;
    const QString pad(indent, u' ');
    for (const OptionSpec &s : table) {
        if (s.refused)
            continue;
        QString left = QString::fromLatin1(s.name);
        if (s.kind != OptionSpec::Kind::Switch)
            left += u' ' + QString::fromLatin1(s.kind == OptionSpec::Kind::Choice ? s.choices : s.value);
        left = pad + left;
        const QString help = QString::fromUtf8(s.help);
        // The help in one column: on the same line when the name leaves room.
        constexpr int column = 30;
        // A name with its value form reaching 30 characters puts its help on the next line,
        // indented 30 spaces.
        if (left.size() < column)
            text += left.leftJustified(column) + help + u'\n';
        else
            text += left + u'\n' + QString(column, u' ') + help + u'\n';
    }
    return text;
}

// Returns each required option not set as "NAME VALUE", joined with " and ". The result is empty
// when none is missing.
QString missingRequired(OptionTable table, const OptionValues &values)
{
    QStringList missing;
    for (const OptionSpec &s : table)
        if (s.required && !values.isSet(s.name))
            missing << QString::fromLatin1(s.name) + u' ' + QString::fromLatin1(s.value);
    return missing.join(QStringLiteral(" and "));
}

} // namespace cli
