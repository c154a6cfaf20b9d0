#pragma once
#include <QHash>
#include <QList>
#include <QString>

#include <unordered_map>

// Keywords for the engines' comparison, taken from the messages themselves so
// that each class has the frequency it stands for: counted over a sample of
// the generated bodies (in how many of them each string occurs), then the
// string nearest the class's share is chosen.
//   5 kanji, rare             a run of five kanji in one sampled message
//   17 ASCII letters, rare    a word of 17 letters in as few as possible
//   2 kanji inside words      a pair nearly always between other kanji
//   English word              a lower-case word in about 5 % of messages
//   3 kanji, common-ish       a run of three kanji in about 3 %
//   1 kanji, very common      the kanji in the most messages
class BenchKeywords
{
public:
    void add(const QString &body);
    int sampled() const { return m_docs; }

    struct Keyword
    {
        const char *what;
        QString text;
        int sampleDocs = 0;   // sampled messages holding it
        bool rare = false;    // a class of few rows: the command line's whole process is timed too
    };
    QList<Keyword> pick() const;

private:
    struct Stat
    {
        int docs = 0;
        qint64 seen = 0, inside = 0;
    };
    // Up to three kanji packed into a key as they stand; five by a hash, their text kept.
    std::unordered_map<quint64, Stat> m_kanji[4];
    std::unordered_map<quint64, Stat> m_five;
    std::unordered_map<quint64, QString> m_fiveText;
    QHash<QString, Stat> m_words, m_long;
    int m_docs = 0;
};
