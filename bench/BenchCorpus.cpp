/*
 * Builds a repeatable mail corpus for benchmarks from text already on the system. Source's
 * constructor gathers deduplicated Japanese sentences from the Japanese message catalogues
 * (through catalogueTranslations) and English lines from the licence texts, adds three built-in
 * sentences per language when none are found, and shuffles each list with a fixed seed. message(i)
 * seeds its own Rng from i, so a message's fields, body and base64 Internet message depend only on
 * i, the shared-dates setting and the two sentence lists. rareWords and commonWords take query
 * words from those same lists.
 */
#include "BenchCorpus.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace BenchCorpus {

namespace {

// One generator per message, seeded by its number: message i never depends
// on the messages made before it.
class Rng
{
public:
    // The seed is multiplied and offset so that neighbouring seeds such as 1 and 2 start far
    // apart, and one step is taken at once so the first returned value is already mixed.
    explicit Rng(quint64 seed) : s(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) { next(); }
    // Three xorshift steps change the state; only the returned value is multiplied by the fixed
    // odd constant, never the state.
    quint64 next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    // Reduces the 64-bit draw modulo n; n of zero or less gives 0 instead of dividing by zero.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // Low numbers far more often than high ones: a few sentences are common, most are rare.
    int skewed(int n) { return qMin(n - 1, int(n * std::pow(unit(), 3.0))); }

private:
    quint64 s;
};

// True when any UTF-16 unit lies in U+3040..U+9FFF, the Unicode span from hiragana through the CJK
// unified ideographs; catalogue entries without one are dropped.
bool hasCjk(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x3040 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Turns printf-style conversions, %{name} and %${name} placeholders, control characters and
// underscores into spaces, then collapses whitespace. For example, "Open _File %s" becomes "Open
// File  ", then "Open File".
QString cleaned(QString s)
{
    static const QRegularExpression format(QStringLiteral("%[-+ #0-9.]*[a-zA-Z]|%\\$?\\{[^}]*\\}|[\\x00-\\x1f]|_"));
    s.replace(format, QStringLiteral(" "));
    return s.simplified();
}

// Fisher–Yates from the back: position i swaps with a draw in [0, i], so a fixed seed gives the
// same order on every run.
void shuffle(QStringList &list, quint64 seed)
{
    Rng r(seed);
    for (qsizetype i = list.size() - 1; i > 0; --i)
        list.swapItemsAt(i, r.below(int(i + 1)));
}

// skewed() favours low indexes, so the sentences early in the shuffled list recur in many
// messages. An empty list is never passed here, because the constructor fills in fallback
// sentences.
QString sentence(const QStringList &from, Rng &r)
{
    return from.at(r.skewed(int(from.size())));
}

// An RFC 2047 encoded-word carrying the UTF-8 text in base64, so non-ASCII names and subjects can
// sit in a header.
QString encodedWord(const QString &text)
{
    return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(text.toUtf8().toBase64()) + QStringLiteral("?=");
}

// Base64 cut into 76-character lines, each ending in CRLF. With 100 base64 characters, the lines
// hold 76 and 24 characters, 104 bytes in all, exactly the 100 + 2 + 2 reserved.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// & is replaced first so that the & of the later &lt; and &gt; is not escaped a second time.
QString htmlEscaped(QString s)
{
    return s.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

} // namespace

// Reads the GNU .mo layout: the magic word at offset 0, the string count at 8 and the translation
// table's offset at 16, where each table entry is a length followed by an offset. Only translated
// strings are returned, never the msgids.
QStringList catalogueTranslations(const QByteArray &mo)
{
    QStringList out;
    // The fixed header is 28 bytes long; shorter data cannot hold the fields read below.
    if (mo.size() < 28)
        return out;
    const auto *d = reinterpret_cast<const uchar *>(mo.constData());
    // The magic is read little-endian; if the bytes match only the swapped value, the file was
    // written big-endian and every later word is read that way.
    const quint32 magic = qFromLittleEndian<quint32>(d);
    const bool le = magic == 0x950412deU;
    if (!le && magic != 0xde120495U)
        return out;
    // Every read is bounds-checked: an offset that would run past the data gives -1, which the
    // callers treat as damage.
    auto word = [&](qsizetype at) -> qint64 {
        if (at < 0 || at + 4 > mo.size())
            return -1;
        return le ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at);
    };
    const qint64 n = word(8), table = word(16);
    // Each table entry takes 8 bytes, so a count above size/8 cannot fit and the whole catalogue
    // is rejected; this check also bounds the loop.
    if (n < 0 || table < 0 || n > mo.size() / 8)
        return out;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 len = word(table + i * 8), at = word(table + i * 8 + 4);
        // Only a damaged entry is skipped; the remaining entries are still read.
        if (len < 0 || at < 0 || at + len > mo.size())
            continue;
        // Plural forms are separated by NULs; each is a text of its own.
        for (const QByteArray &form : mo.mid(at, len).split('\0'))
            if (!form.isEmpty())
                out << QString::fromUtf8(form);
    }
    return out;
}

Source::Source()
{
    // The seen set is shared by both languages, so each line is kept once across all files.
    // Listing the files by name fixes the order before the shuffle, so the same system always
    // yields the same lists.
    QSet<QString> seen;
    const QDir ja(QStringLiteral("/usr/share/locale/ja/LC_MESSAGES"));
    for (const QString &f : ja.entryList({QStringLiteral("*.mo")}, QDir::Files, QDir::Name)) {
        QFile file(ja.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &t : catalogueTranslations(file.readAll())) {
            const QString s = cleaned(t);
            // Entries shorter than 8 characters, or with no Japanese characters, are left out.
            if (s.size() >= 8 && hasCjk(s) && !seen.contains(s)) {
                seen.insert(s);
                m_ja << s;
            }
        }
    }
    const QDir lic(QStringLiteral("/usr/share/common-licenses"));
    for (const QString &f : lic.entryList(QDir::Files, QDir::Name)) {
        QFile file(lic.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString s = cleaned(QString::fromUtf8(line));
            // Lines under 20 characters after cleaning, such as blank lines and short headings,
            // are dropped.
            if (s.size() >= 20 && !seen.contains(s)) {
                seen.insert(s);
                m_en << s;
            }
        }
    }
    // The fallbacks keep both lists non-empty, which sentence() needs when the system has no
    // catalogues or licence texts.
    if (m_ja.isEmpty())
        m_ja = {QStringLiteral("お見積書を送付いたしますのでご確認ください。"),
                QStringLiteral("会議の日程につきまして、ご都合をお知らせください。"),
                QStringLiteral("添付ファイルをご確認のうえ、ご返信をお願いいたします。")};
    if (m_en.isEmpty())
        m_en = {QStringLiteral("Please find the quotation attached for your review."),
                QStringLiteral("The meeting has been moved to Thursday afternoon."),
                QStringLiteral("Let me know if anything in the contract needs changing.")};
    // Each list has its own fixed seed; the shuffle breaks up file order so that skewed() does not
    // favour the first files read.
    shuffle(m_ja, 1);
    shuffle(m_en, 2);
}

Message Source::message(int i) const
{
    // All draws come from r in a fixed sequence, so adding or removing a draw changes every later
    // field of every message.
    Rng r(quint64(i) + 1);
    Message m;
    m.id = QStringLiteral("<bench.%1.%2@corpus.example>").arg(i).arg(r.next() % 100000);
    const int spread = r.below(3000);   // drawn either way: the rest of the message stays the same
    // With shared dates, i is rounded down to the start of its run: i = 250 gives 238 (2 × 119),
    // so messages 238 to 356 share one date. Without them, i itself is used.
    const qint64 first = m_shared ? qint64(i / kPerSharedDate) * kPerSharedDate : i;
    // Each step of first adds 3000 seconds. Because spread stays below 3000, unshared dates rise
    // strictly with i.
    m.date = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC).addSecs(first * 3000 + (m_shared ? 0 : spread));
    // About 60% of messages are Japanese; the other language supplies the minority lines of the
    // body.
    const bool japanese = r.unit() < 0.6;
    const QStringList &main = japanese ? m_ja : m_en, &other = japanese ? m_en : m_ja;
    // skewed() lets a few senders write most of the messages; the address domain cycles through 40
    // values by person % 40.
    const int person = r.skewed(2000);
    m.senderName = japanese ? QStringLiteral("送信者%1").arg(person) : QStringLiteral("Sender %1").arg(person);
    m.senderAddress = QStringLiteral("user%1@example%2.jp").arg(person).arg(person % 40);
    m.subject = (r.unit() < 0.3 ? QStringLiteral("Re: ") : QString()) + sentence(main, r).left(40);
    // Sizes of the text: most a screen or less, some pages, a few very long.
    const double u = r.unit();
    // Four size bands with probabilities of 75%, 21%, 3.5% and 0.5%. For example, u = 0.97 falls
    // in the third band and aims for 4800 to 23999 characters.
    const int target = u < 0.750   ? 180 + r.below(1260)
                       : u < 0.960 ? 1440 + r.below(3360)
                       : u < 0.995 ? 4800 + r.below(19200)
                                   : 48000 + r.below(96000);
    QString body;
    body.reserve(target + 200);
    // The target is checked once per line, so the body can overrun it by up to one sentence plus
    // the line and paragraph breaks.
    while (body.size() < target) {
        const int lines = 1 + r.below(5);
        const bool quoted = r.unit() < 0.15;
        for (int l = 0; l < lines && body.size() < target; ++l) {
            if (quoted)
                body += QStringLiteral("> ");
            // 85% of lines come from the message's main language.
            body += sentence(r.unit() < 0.85 ? main : other, r);
            body += QStringLiteral("\r\n");
        }
        body += QStringLiteral("\r\n");
    }
    body += QStringLiteral("--\r\n") + m.senderName + QStringLiteral("\r\n");
    m.body = body;
    // About 10% of messages are HTML-only; m.body keeps the plain text either way.
    m.htmlOnly = r.unit() < 0.1;

    QByteArray head;
    // Japanese names go into the header as encoded words, because raw header bytes must be ASCII;
    // English names go in as they are.
    head += "From: " + (japanese ? encodedWord(m.senderName) : m.senderName).toUtf8() + " <" +
            m.senderAddress.toUtf8() + ">\r\n";
    head += "To: archive@example.jp\r\n";
    head += "Subject: " + encodedWord(m.subject).toUtf8() + "\r\n";
    head += "Date: " + m.date.toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    head += "Message-ID: " + m.id.toUtf8() + "\r\n";
    head += "MIME-Version: 1.0\r\n";
    QByteArray text;
    if (m.htmlOnly) {
        QString html = QStringLiteral("<html><body>");
        // Each paragraph separated by a blank line becomes a <p>. Escaping happens before CRLF is
        // replaced by <br>, so the inserted tags are not escaped.
        for (const QString &para : body.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts))
            html += QStringLiteral("<p>") + htmlEscaped(para).replace(QStringLiteral("\r\n"), QStringLiteral("<br>")) +
                    QStringLiteral("</p>\r\n");
        html += QStringLiteral("</body></html>\r\n");
        head += "Content-Type: text/html; charset=UTF-8\r\n";
        text = html.toUtf8();
    } else {
        head += "Content-Type: text/plain; charset=UTF-8\r\n";
        text = body.toUtf8();
    }
    // The empty CRLF line ends the header; both body forms are sent as base64.
    head += "Content-Transfer-Encoding: base64\r\n\r\n";
    m.eml = head + base64Lines(text);
    return m;
}

// Walks back from the end of the shuffled list, which skewed() draws from least often, in strides
// of 97 (Japanese) or 7 (English). A candidate is kept only if exactly one sentence in the list
// contains it. Each candidate costs a scan of the whole list, and fewer than n words are returned
// when the walk runs out.
QStringList Source::rareWords(bool japanese, int n) const
{
    const QStringList &from = japanese ? m_ja : m_en;
    QStringList out;
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{8,}\\b"));
    for (qsizetype i = from.size() - 1; i >= 0 && out.size() < n; i -= japanese ? 97 : 7) {
        const QString &s = from.at(i);
        QString w;
        if (japanese) {
            // Takes the middle four characters: a 21-character sentence gives characters 10 to 13.
            w = s.mid(s.size() / 2, 4);
            // Fewer than four characters means the sentence was too short; any unit below U+3040,
            // such as ASCII or punctuation, rejects the candidate.
            if (w.size() < 4 || !std::all_of(w.begin(), w.end(), [](QChar c) { return c.unicode() >= 0x3040; }))
                continue;
        } else {
            const auto m = word.match(s);
            if (!m.hasMatch())
                continue;
            w = m.captured();
        }
        const auto count = std::count_if(from.begin(), from.end(), [&](const QString &t) { return t.contains(w); });
        if (count == 1 && !out.contains(w))
            out << w;
    }
    return out;
}

// Walks from the start of the list, where skewed() draws most often, so the words come from the
// most frequently used sentences. Duplicates are skipped, and fewer than n words are returned when
// the list runs out.
QStringList Source::commonWords(bool japanese, int n) const
{
    const QStringList &from = japanese ? m_ja : m_en;
    QStringList out;
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{5,}\\b"));
    for (qsizetype i = 0; i < from.size() && out.size() < n; ++i) {
        const QString &s = from.at(i);
        QString w;
        if (japanese) {
            w = s.left(2);
            if (!std::all_of(w.begin(), w.end(), [](QChar c) { return c.unicode() >= 0x3040; }))
                continue;
        } else {
            const auto m = word.match(s);
            if (!m.hasMatch())
                continue;
            // Lowercased, so the same word at the start of one sentence and inside another counts
            // once.
            w = m.captured().toLower();
        }
        if (!out.contains(w))
            out << w;
    }
    return out;
}

} // namespace BenchCorpus
