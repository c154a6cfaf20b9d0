/*
 * Keeps a settings file as its raw lines, split into a preamble and named sections, so writing a
 * key changes only that key's line and every other line serializes back as read. load decodes the
 * bytes and parse splits them into lines. The read methods find a line by section and key without
 * regard to case and decode its value through valueOf. writeString encodes through storedForm,
 * which escapes only values that plainValueOf would not return unchanged.
 */
#include "IniFile.h"

#include "AtomicFile.h"
#include "SideFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace {

// Values the private-profile format cannot carry as they stand are written
// after this mark with the troublesome characters as %HH (their UTF-8 bytes):
// line breaks and other control characters (which would start lines of their
// own), blanks at either end (trimmed on reading), quotes (an enclosing pair
// is dropped on reading) and "%". No plain value of an existing file starts so.
const QString kEscapedMark = QStringLiteral("%%");

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators are all treated as unfit
// to stand inside a one-line value.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Takes everything after the first '=', so a value may itself contain '='. For example ` key = "a"
// ` gives a: the text after '=' trims to "a" with its quotes, and the quotes are then dropped. A
// lone quote is kept.
QString plainValueOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    QString v = line.mid(eq + 1).trimmed();
    // Like the private-profile reader: one pair of enclosing quotes is dropped.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Collects consecutive %HH escapes as bytes and turns them into text only when a plain character
// or the end arrives, so the escapes of one multi-byte UTF-8 character decode together. A '%'
// without two hex digits after it is kept as text.
QString unescaped(QStringView text)
{
    QString out;
    QByteArray bytes;
    auto flush = [&] {
        out += QString::fromUtf8(bytes);
        bytes.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            bytes += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
            continue;
        }
        flush();
        out += text[i];
    }
    flush();
    return out;
}

// Only values starting with the mark are unescaped; a plain value containing %HH comes back as it
// stands.
QString valueOf(const QString &line)
{
    const QString v = plainValueOf(line);
    return v.startsWith(kEscapedMark) ? unescaped(QStringView(v).mid(kEscapedMark.size())) : v;
}

// The value as it goes after "key=": as it stands when it reads back so.
QString storedForm(const QString &value)
{
    // Prefixing '=' lets plainValueOf treat the value as a whole line's value. For example " x"
    // trims to "x" and "'a'" loses its quotes, so both are escaped.
    const bool plain = !value.startsWith(kEscapedMark) && std::none_of(value.begin(), value.end(), isControl) &&
                       plainValueOf(u'=' + value) == value;
    if (plain)
        return value;
    // first and last bound the value without its outer blanks. Blanks outside them are escaped and
    // inner ones kept, so "a b " becomes "%%a b%20".
    qsizetype first = 0, last = value.size();
    while (first < last && value[first].isSpace())
        ++first;
    while (last > first && value[last - 1].isSpace())
        --last;
    QString out = kEscapedMark;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const bool atEnd = i < first || i >= last;
        // Every '%' is escaped so unescaped cannot misread literal text as %HH, and every quote so
        // the reader finds no enclosing pair to strip.
        if (isControl(c) || atEnd || c == u'%' || c == u'"' || c == u'\'') {
            const QByteArray utf8 = QString(c).toUtf8();
            for (char b : utf8)
                out += u'%' + QString::number(uchar(b), 16).rightJustified(2, u'0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Clears first, so a failed open leaves an empty store rather than the previous file's lines.
bool IniFile::load(const QString &path)
{
    m_preamble.clear();
    m_sections.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) {
        parse(QString::fromUtf8(data.mid(3)));
        return true;
    }
    // Without a BOM, bytes that are not valid UTF-8 are decoded in the system code page instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    parse(utf8.hasError() ? TextCodec::decodeSystem(data) : text);
    return true;
}

// Every non-section line, comments and blanks included, is kept as it stands. Duplicate section
// names make separate entries, and lookups find only the first.
void IniFile::parse(const QString &text)
{
    m_preamble.clear();
    m_sections.clear();
    const QStringList lines = SideFile::splitLines(text);
    QList<Line> *target = &m_preamble;
    for (const QString &raw : lines) {
        const QString t = raw.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            Section s;
            s.name = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
            m_sections.append(s);
            // The append may move the sections, but target is reset to the new last one right
            // after, so it never points into old storage.
            target = &m_sections.back().lines;
            continue;
        }
        Line l{raw, QString()};
        const qsizetype eq = raw.indexOf(u'=');
        // A key needs a non-empty name before '=' and no leading ';'; other lines get an empty
        // key, and lookups never match them.
        if (eq > 0 && !t.startsWith(u';'))
            l.key = raw.left(eq).trimmed();
        target->append(l);
    }
}

// Every line ends in CRLF, whatever endings were read.
QString IniFile::serialize() const
{
    QString out;
    for (const Line &l : m_preamble)
        out += l.text + QLatin1String("\r\n");
    for (const Section &s : m_sections) {
        out += u'[' + s.name + QLatin1String("]\r\n");
        for (const Line &l : s.lines)
            out += l.text + QLatin1String("\r\n");
    }
    return out;
}

bool IniFile::save(const QString &path) const
{
    const QString text = serialize();
    auto bytes = TextCodec::encode(text, TextCodec::systemCodePage());
    // When the text cannot be encoded in the system code page, TextCodec::encode gives no value
    // and UTF-8 is written instead.
    return AtomicFile::write(path, bytes ? *bytes : text.toUtf8());
}

const IniFile::Section *IniFile::findSection(const QString &section) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &section)
{
    // Reuses the const search and removes const from its result, which points into this non-const
    // object's own sections.
    return const_cast<Section *>(std::as_const(*this).findSection(section));
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Line &l : s->lines)
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findLine(section, key) != nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = findLine(section, key);
    return l ? valueOf(l->text) : def;
}

// The sign comes before the base prefix, so "-0x10" gives -16 and "0x-10" is rejected; a second
// sign after the prefix is refused.
std::optional<int> IniFile::parseInteger(const QString &text)
{
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith(u'-')) {
        neg = true;
        t = t.mid(1);
    } else if (t.startsWith(u'+')) {
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    }
    if (t.isEmpty() || t.startsWith(u'-') || t.startsWith(u'+'))
        return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qlonglong s = neg ? -v : v;
    // Hexadecimal may spell a negative 32-bit number (colours such as 0xFF000000).
    if (base == 16 && !neg && v <= 0xFFFFFFFFLL)
        return int(quint32(v));
    // A decimal outside int range, such as 3000000000, is rejected, and the caller's default is
    // used.
    if (s < INT_MIN || s > INT_MAX)
        return std::nullopt;
    return int(s);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = findLine(section, key);
    if (!l)
        return def;
    return parseInteger(valueOf(l->text)).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero integer, for example 2 or -1, reads as true; text that is not an integer, such
    // as "true", gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// Replaces the first line whose key matches without regard to case, using the caller's spelling of
// the key; a missing section is appended at the file's end.
void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString text = key + u'=' + storedForm(value);
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l = Line{text, key};
            return;
        }
    }
    // New keys go after the section's last key, ahead of trailing blank lines.
    qsizetype at = s->lines.size();
    // With lines "a=1", "" and "", the new key goes in at index 1.
    while (at > 0 && s->lines[at - 1].text.trimmed().isEmpty())
        --at;
    s->lines.insert(at, Line{text, key});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
