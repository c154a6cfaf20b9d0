/*
 * Gathers statistics from message bodies and picks benchmark search terms from them. add() scans
 * each body for runs of kanji and runs of ASCII letters and, for each substring key, counts the
 * messages holding it (docs); for 2-kanji keys it also counts how often the pair sits strictly
 * inside a longer run. pick() reads these maps and returns six keywords, each with its sample
 * count, falling back to a fixed term when the sample gave no candidate. Ties go to the smallest
 * key, so the same sample always gives the same picks.
 */
#include "BenchKeywords.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Only the CJK Unified Ideographs block counts; kana and punctuation end a run.
bool kanji(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

// Only ASCII letters count; digits, accented letters and apostrophes split words.
bool letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Packs UTF-16 units into 16-bit fields with the first unit highest: units A and B give (A << 16)
// | B. text() in pick() unpacks them in the same order.
quint64 packed(const QChar *p, int n)
{
    quint64 k = 0;
    for (int i = 0; i < n; ++i)
        k = (k << 16) | p[i].unicode();
    return k;
}

// Five 16-bit units need 80 bits, more than a 64-bit key holds, so 5-kanji keys are hashed
// instead, and m_fiveText keeps the text for each hash.
quint64 fnv(const QChar *p, int n)
{
    quint64 h = 1469598103934665603ULL;
    for (int i = 0; i < n; ++i) {
        h ^= p[i].unicode();
        h *= 1099511628211ULL;
    }
    return h;
}

// Counts each key once per message.
template <typename Map, typename Key>
void countDocs(Map &map, std::vector<Key> &keys)
{
    // After sort and unique, each key appears once, so a key repeated in one message still adds
    // only one to docs.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const Key &k : keys)
        ++map[k].docs;
}

// How far `docs` is from `target`, by ratio: 2x too many is as far as 2x too few.
double distance(int docs, double target)
{
    // max() keeps the log finite by counting docs of 0 as 1. For example, docs 10 and docs 40
    // against a target of 20 both give ln 2.
    return std::abs(std::log(std::max(docs, 1) / std::max(target, 1.0)));
}
} // namespace

void BenchKeywords::add(const QString &body)
{
    // docs counts messages per key, while seen and inside count every occurrence.
    ++m_docs;
    std::vector<quint64> keys[4], five;
    std::vector<QString> words, longRuns;
    const QChar *d = body.constData();
    const int n = int(body.size());
    for (int i = 0; i < n; ++i) {
        if (kanji(d[i])) {
            int run = 1;
            while (i + run < n && kanji(d[i + run]))
                ++run;
            // Every substring of 1 to 3 kanji in the run: a 4-kanji run gives 4 + 3 + 2 keys.
            for (int len = 1; len <= 3; ++len)
                for (int at = i; at + len <= i + run; ++at) {
                    const quint64 k = packed(d + at, len);
                    keys[len].push_back(k);
                    if (len == 2) {
                        Stat &s = m_kanji[2][k];
                        ++s.seen;
                        // A pair is inside when a kanji stands both before and after it in the
                        // same run. In a 4-kanji run, positions 1–2 qualify, but 0–1 and 2–3 do
                        // not.
                        if (at > i && at + 2 < i + run)
                            ++s.inside;
                    }
                }
            for (int at = i; at + 5 <= i + run; ++at) {
                const quint64 k = fnv(d + at, 5);
                five.push_back(k);
                if (!m_fiveText.count(k))
                    m_fiveText.emplace(k, QString(d + at, 5));
            }
            // Moves to the run's last unit; the loop's ++i then steps past the run.
            i += run - 1;
        } else if (letter(d[i])) {
            int run = 1;
            while (i + run < n && letter(d[i + run]))
                ++run;
            const QString w(d + i, run);
            // Only all-lowercase words of at least 5 letters are kept, so capitalised words and
            // acronyms are left out.
            if (run >= 5 && w == w.toLower())
                words.push_back(w);
            // Takes every 17-letter window of the run: a 20-letter run gives 4.
            for (int at = 0; at + 17 <= run; ++at) {
                longRuns.push_back(w.mid(at, 17));
                if (run == 17)
                    ++m_long[longRuns.back()].inside;   // a whole word, not part of a longer one
            }
            i += run - 1;
        }
    }
    // Per-message keys are deduplicated here, after the scan, so each docs grows by at most one
    // per message.
    for (int len = 1; len <= 3; ++len)
        countDocs(m_kanji[len], keys[len]);
    countDocs(m_five, five);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const QString &w : words)
        ++m_words[w].docs;
    std::sort(longRuns.begin(), longRuns.end());
    longRuns.erase(std::unique(longRuns.begin(), longRuns.end()), longRuns.end());
    for (const QString &w : longRuns)
        ++m_long[w].docs;
}

QList<BenchKeywords::Keyword> BenchKeywords::pick() const
{
    // The inverse of packed(): the highest 16 bits become the first character.
    auto text = [](quint64 k, int len) {
        QString s;
        for (int i = len - 1; i >= 0; --i)
            s += QChar(char16_t((k >> (16 * i)) & 0xFFFF));
        return s;
    };
    QList<Keyword> out;
    {
        // The fewest sampled messages; among equals the smallest key, the same every run.
        quint64 best = 0;
        int docs = 0;
        // docs == 0 marks that nothing has been picked yet; every stored key has docs of at least
        // 1.
        for (const auto &[k, s] : m_five)
            if (docs == 0 || s.docs < docs || (s.docs == docs && k < best))
                best = k, docs = s.docs;
        out.append({"5 kanji (rare)", docs ? m_fiveText.at(best) : QStringLiteral("見積書送付状"), docs, true});
    }
    {
        QString best;
        int docs = 0;
        bool whole = false;
        for (auto it = m_long.cbegin(); it != m_long.cend(); ++it) {
            const bool w = it->inside > 0;
            if (it->docs == 0)
                continue;
            // A whole 17-letter word beats any window cut from a longer run; within the same kind,
            // fewer docs wins, then the smaller string.
            if (best.isEmpty() || (w && !whole) ||
                (w == whole && (it->docs < docs || (it->docs == docs && it.key() < best))))
                best = it.key(), docs = it->docs, whole = w;
        }
        // None in the sample: a real word the licence texts hold, found or not.
        out.append({"17 ASCII letters (rare)", best.isEmpty() ? QStringLiteral("misrepresentation") : best, docs, true});
    }
    {
        quint64 best = 0;
        double ratio = -1;
        int docs = 0;
        for (const auto &[k, s] : m_kanji[2]) {
            // Only pairs found in 1% to 10% of messages qualify (with 1000 messages, docs 10 to
            // 100). The highest share of inside occurrences wins, then more docs, then the smaller
            // key.
            if (s.docs < m_docs * 0.01 || s.docs > m_docs * 0.10 || s.seen == 0)
                continue;
            const double r = double(s.inside) / s.seen;
            if (r > ratio || (r == ratio && (s.docs > docs || (s.docs == docs && k < best))))
                best = k, ratio = r, docs = s.docs;
        }
        out.append({"2 kanji inside words", docs ? text(best, 2) : QStringLiteral("情報"), docs});
    }
    {
        QString best;
        int docs = 0;
        // Picks the word closest by ratio to 5% of messages: with 2000 messages the target is 100,
        // so a word in 50 messages ties one in 200, and the smaller string wins the tie.
        for (auto it = m_words.cbegin(); it != m_words.cend(); ++it)
            if (best.isEmpty() || distance(it->docs, m_docs * 0.05) < distance(docs, m_docs * 0.05) ||
                (distance(it->docs, m_docs * 0.05) == distance(docs, m_docs * 0.05) && it.key() < best))
                best = it.key(), docs = it->docs;
        out.append({"English word", best.isEmpty() ? QStringLiteral("software") : best, docs});
    }
    {
        quint64 best = 0;
        int docs = 0;
        // Picks the 3-kanji key closest to 3% of messages, measured the same way.
        for (const auto &[k, s] : m_kanji[3])
            if (docs == 0 || distance(s.docs, m_docs * 0.03) < distance(docs, m_docs * 0.03) ||
                (distance(s.docs, m_docs * 0.03) == distance(docs, m_docs * 0.03) && k < best))
                best = k, docs = s.docs;
        out.append({"3 kanji (common-ish)", docs ? text(best, 3) : QStringLiteral("設定値"), docs});
    }
    {
        quint64 best = 0;
        int docs = 0;
        // Picks the single kanji found in the most messages.
        for (const auto &[k, s] : m_kanji[1])
            if (s.docs > docs || (s.docs == docs && k < best))
                best = k, docs = s.docs;
        out.append({"1 kanji (very common)", docs ? text(best, 1) : QStringLiteral("定"), docs});
    }
    return out;
}
