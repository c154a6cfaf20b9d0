#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Messages for the benchmarks whose text was written by people, not by us:
// Japanese sentences from the system's Japanese message catalogues
// (/usr/share/locale/ja/LC_MESSAGES/*.mo) and English lines from the
// licence texts (/usr/share/common-licenses). Sizes, languages, HTML-only
// bodies, quoted replies and a few long messages are drawn so that 100,000
// messages come to about 545 MB of mail, as an office's archive does.
// Message i is the same whatever else is made, so stores of different sizes
// share their first messages.
namespace BenchCorpus {

struct Message
{
    QString id;          // Message-ID with its angle brackets
    QDateTime date;
    QString senderName, senderAddress, subject;
    QString body;        // the text as the store's body column holds it
    bool htmlOnly = false;
    QByteArray eml;      // the whole Internet message, CRLF lines
};

class Source
{
public:
    // Reads the system's texts once; `japanese` and `english` say how many
    // sentences were found (a fallback of a few of our own when none).
    Source();
    Message message(int i) const;
    // Messages in runs of kPerSharedDate share one date, to the second, as a
    // batch of undated files dated by their file time does (about 840 dates
    // for 100,000 messages); off, every message has a date of its own.
    static constexpr int kPerSharedDate = 119;
    void setSharedDates(bool on) { m_shared = on; }
    bool sharedDates() const { return m_shared; }
    qsizetype japanese() const { return m_ja.size(); }
    qsizetype english() const { return m_en.size(); }
    // Words that occur in the text, rare and common, for queries.
    QStringList rareWords(bool japanese, int n) const;
    QStringList commonWords(bool japanese, int n) const;

private:
    QStringList m_ja, m_en;
    bool m_shared = false;
};

// The msgstr texts of a GNU message catalogue; nothing for a damaged one.
QStringList catalogueTranslations(const QByteArray &mo);

} // namespace BenchCorpus
