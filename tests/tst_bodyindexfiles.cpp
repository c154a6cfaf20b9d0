// The body index's own files and terms: what a body and a keyword line
// become, replacing and removing, a kill between commits, one writer at a
// time, merging, and damage; with the dates the narrowed search restricts to.
#include "BodyIndex.h"
#include "BodyTerms.h"
#include "SearchCondition.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QDateTime at(int day, int hour, int ms = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, 0)).addMSecs(ms);
}
} // namespace

class TstBodyIndexFiles : public QObject
{
    Q_OBJECT
private slots:
    void pieces_data();
    void pieces();
    void terms();
    void replaceAndRemove();
    void onlyCommittedStateSurvivesAKill();
    void oneWriterAtATime();
    void manyDatesAreJoined();
    void filesMergeAndStayExact();
    void damagedFilesAreFound();
    void termsAsTheStoreHoldsThem_data();
    void termsAsTheStoreHoldsThem();
    void aScatteredBodyHoldsEveryTerm();
    void everyChangedByteIsAnErrorOrHarmless();
};

void TstBodyIndexFiles::pieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("one") << "見積書" << QStringList{"見積書"};
    QTest::newRow("blanks") << " 見積  送付 " << QStringList{"見積", "送付"};
    QTest::newRow("full-width blank") << "全角　空白" << QStringList{"全角", "空白"};
    QTest::newRow("wildcards of other boxes are literal") << "a*b ?c" << QStringList{"a*b", "?c"};
    QTest::newRow("tab stays in the piece") << "tab\there" << QStringList{"tab\there"};
}

void TstBodyIndexFiles::pieces()
{
    QFETCH(QString, line);
    QFETCH(QStringList, pieces);
    QCOMPARE(BodyTerms::linePieces(line), pieces);
}

void TstBodyIndexFiles::terms()
{
    using V = std::vector<std::string>;
    auto spelled = [](const std::vector<quint64> &terms) {
        V out;
        for (const quint64 t : terms)
            out.push_back(BodyTerms::spelled(t));
        std::sort(out.begin(), out.end());
        return out;
    };
    QVERIFY(spelled(BodyTerms::pieceTerms("x")) == V{"x"});
    QVERIFY(spelled(BodyTerms::pieceTerms("見積書")) == (V{"積書", "見積"}));
    // A character outside the BMP is one character, as LIKE counts it.
    QVERIFY(spelled(BodyTerms::pieceTerms("😀")) == V{"😀"});
    QVERIFY(spelled(BodyTerms::pieceTerms("字😀")) == V{"字😀"});
    QVERIFY(spelled(BodyTerms::documentTerms("abab")) == (V{"a", "ab", "aba", "b", "ba", "bab"}));
    // Threes of ASCII letters and digits only.
    QVERIFY(spelled(BodyTerms::pieceTerms("a1b")) == (V{"1b", "a1", "a1b"}));
    QVERIFY(spelled(BodyTerms::pieceTerms("a.b")) == (V{".b", "a."}));
    QVERIFY(spelled(BodyTerms::pieceTerms("見積a")) == (V{"積a", "見積"}));
    // A key's date as the driver would read the stamp: to the millisecond.
    for (const char *stamp : {"2026-01-15 09:00:00.0051", "2026-12-31 23:59:59.9999", "2026-01-15 09:00:00"}) {
        const QString text(stamp);
        const QString format = text.size() > 19 ? "yyyy-MM-dd hh:mm:ss.zzz" : "yyyy-MM-dd hh:mm:ss";
        QDateTime expected = QDateTime::fromString(text.left(23), format);
        expected.setTimeSpec(Qt::UTC);   // the fields as stored, whatever the local zone skips
        QCOMPARE(BodyIndex::Key({"<x>", text}).date(), expected);
    }
    // Ascending and distinct: the index relies on it.
    const std::vector<quint64> t = BodyTerms::documentTerms("見積書見積");
    QVERIFY(std::is_sorted(t.begin(), t.end()) && std::adjacent_find(t.begin(), t.end()) == t.end());
}

void TstBodyIndexFiles::replaceAndRemove()
{
    QTemporaryDir d;
    BodyIndex w;
    QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
    const BodyIndex::Key k{"<r>", "2026-01-01 01:00:00.0000"};
    QVERIFY(w.replace(k, "古い本文"));
    QVERIFY(w.replace({"<s>", "2026-01-01 01:00:00.0000"}, "別の本文"));
    QVERIFY(w.commit({"x", 1, {}}));
    QVERIFY(w.replace(k, "新しい本文"));
    QVERIFY(w.commit({"x", 2, {}}));
    QCOMPARE(w.documentCount(), qint64(2));
    QCOMPARE(w.candidates({"古い"}, false)->size(), qsizetype(0));
    QVERIFY(*w.candidates({"新しい"}, false) == (QList<BodyIndex::Key>{k}));
    QVERIFY(w.remove(k));
    QVERIFY(w.commit({"x", 3, {}}));
    QCOMPARE(w.candidates({"新しい"}, false)->size(), qsizetype(0));
    QCOMPARE(w.candidates({"本文"}, false)->size(), qsizetype(1));
    // Two stamps of one millisecond are two messages.
    QVERIFY(w.replace({"<t>", "2026-01-01 01:00:00.0051"}, "同じ時刻"));
    QVERIFY(w.replace({"<t>", "2026-01-01 01:00:00.0052"}, "同じ時刻"));
    QVERIFY(w.commit({"x", 4, {}}));
    QCOMPARE(w.candidates({"同じ"}, false)->size(), qsizetype(2));
    QCOMPARE(w.candidates({"同じ"}, false)->first().date(), QDateTime(QDate(2026, 1, 1), QTime(1, 0, 0, 5), Qt::UTC));
    QVERIFY(w.clear());
    QVERIFY(w.commit({"x", 5, {}}));
    QCOMPARE(w.documentCount(), qint64(0));
}

void TstBodyIndexFiles::onlyCommittedStateSurvivesAKill()
{
    QTemporaryDir d;
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        BodyIndex w;
        bool ok = w.open(d.path(), BodyIndex::Mode::Write) && w.replace({"<a>", "2026-01-01 01:00:00.0000"}, "committed text") &&
                  w.commit({"store", 7, {}}) && w.replace({"<b>", "2026-01-01 02:00:00.0000"}, "pending text") &&
                  w.remove({"<a>", "2026-01-01 01:00:00.0000"});
        if (ok)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    BodyIndex r;
    QVERIFY(r.open(d.path(), BodyIndex::Mode::Read));
    QVERIFY(r.stamp() == (BodyIndex::Stamp{"store", 7, {}}));
    QCOMPARE(r.documentCount(), qint64(1));
    QCOMPARE(r.candidates({"committed"}, false)->size(), qsizetype(1));
    QCOMPARE(r.candidates({"pending"}, false)->size(), qsizetype(0));
    // A writer after the kill finds the index usable.
    BodyIndex w;
    QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
}

void TstBodyIndexFiles::oneWriterAtATime()
{
    QTemporaryDir d;
    BodyIndex first, second, reader;
    QVERIFY(first.open(d.path(), BodyIndex::Mode::Write));
    QString error;
    QVERIFY(!second.open(d.path(), BodyIndex::Mode::Write, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(first.commit({"s", 1, {}}));
    QVERIFY(reader.open(d.path(), BodyIndex::Mode::Read));
    QCOMPARE(reader.stamp().changes, qint64(1));
    // An index never made reads as no stamp.
    QTemporaryDir none;
    BodyIndex missing;
    QVERIFY(!missing.open(none.filePath("absent"), BodyIndex::Mode::Read));
    QCOMPARE(missing.stamp().changes, qint64(-1));
}

void TstBodyIndexFiles::manyDatesAreJoined()
{
    const SearchCondition c{"X = ?", {1}};
    QList<QDateTime> dates;
    for (int i = 0; i <= SearchCondition::kMaxDateRanges; ++i)
        dates << at(1, 0, 2 * i);
    dates << at(2, 0);
    const SearchCondition r = SearchCondition::withinDates(c, dates);
    QVERIFY(r.sql.endsWith(") AND X = ?"));
    QVERIFY(r.values.size() <= 1 + 2 * SearchCondition::kMaxDateRanges);
    QCOMPARE(r.values.last(), QVariant(1));
    // Every date still inside a range.
    for (const QDateTime &d : dates) {
        bool inside = false;
        for (qsizetype i = 0; i + 1 < r.values.size(); i += 2)
            inside = inside || (r.values[i].toDateTime() <= d && d < r.values[i + 1].toDateTime());
        QVERIFY2(inside, qPrintable(d.toString(Qt::ISODateWithMs)));
    }
    // Neighbouring milliseconds make one range.
    QCOMPARE(SearchCondition::withinDates(c, {at(1, 0, 0), at(1, 0, 1)}).values.size(), qsizetype(3));
    QCOMPARE(SearchCondition::withinDates(c, {}).sql, QString("MESSAGE_DATE >= ? AND MESSAGE_DATE < ? AND X = ?"));
}

void TstBodyIndexFiles::filesMergeAndStayExact()
{
    // Many small commits, replacing and removing as they go: the files merge
    // and rewrite themselves, and every answer stays the model's.
    QTemporaryDir d;
    QMap<QString, QString> model;   // stamp -> body (the id is the stamp's)
    const QStringList words{"見積", "請求書", "abc", "会議室", "xyz", "送付"};
    auto bodyOf = [&](int i) { return words[i % 6] + u' ' + words[(i / 6) % 6] + QString::number(i % 7); };
    auto expected = [&](const QString &line) {
        QStringList hits;
        const std::vector<quint64> want = BodyTerms::pieceTerms(line);
        for (auto it = model.constBegin(); it != model.constEnd(); ++it) {
            const std::vector<quint64> have = BodyTerms::documentTerms(it.value());
            if (std::includes(have.begin(), have.end(), want.begin(), want.end()))
                hits << it.key();
        }
        std::sort(hits.begin(), hits.end(), std::greater<>());
        return hits;
    };
    int files = 0;
    for (int round = 0; round < 40; ++round) {
        BodyIndex w;
        QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
        for (int k = 0; k < 6; ++k) {
            const int i = round * 5 + k;   // one key per round comes again
            const QString stamp = QStringLiteral("2026-01-01 00:%1:%2.0000").arg(i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
            QVERIFY(w.replace({stamp, stamp}, bodyOf(i + round)));
            model[stamp] = bodyOf(i + round);
        }
        if (round % 3 == 2) {
            const QString gone = model.firstKey();
            QVERIFY(w.remove({gone, gone}));
            model.remove(gone);
        }
        QVERIFY(w.commit({"s", round, {}}));
        files = int(QDir(d.path()).entryList({"*.qbi"}, QDir::Files).size());
        BodyIndex r;
        QVERIFY(r.open(d.path(), BodyIndex::Mode::Read));
        QCOMPARE(r.documentCount(), qint64(model.size()));
        for (const QString &word : words) {
            QStringList got;
            const auto found = r.candidates({word}, false);
            QVERIFY(found);
            for (const BodyIndex::Key &k : *found)
                got << k.stamp;
            QCOMPARE(got, expected(word));
        }
    }
    // Forty commits did not leave forty files.
    QVERIFY2(files < 15, qPrintable(QString::number(files)));
    BodyIndex all;
    QVERIFY(all.open(d.path(), BodyIndex::Mode::Read));
    QVERIFY(!all.damage());
}

void TstBodyIndexFiles::damagedFilesAreFound()
{
    QTemporaryDir d;
    {
        BodyIndex w;
        QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
        for (int i = 0; i < 50; ++i)
            QVERIFY(w.replace({QString::number(i), QStringLiteral("2026-01-01 00:00:%1.0000").arg(i, 2, 10, QChar(u'0'))},
                              QStringLiteral("本文 %1 見積").arg(i)));
        QVERIFY(w.commit({"s", 1, {}}));
    }
    const QString file = d.filePath(QDir(d.path()).entryList({"*.qbi"}, QDir::Files).value(0));
    QByteArray whole;
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    struct Harm
    {
        const char *what;
        qint64 at;       // byte to change; -1: cut the file short
        bool opens;      // a reader still opens it (the damage is inside the postings)
    };
    for (const Harm &h : {Harm{"a posting byte", whole.size() / 2, true}, Harm{"the trailer", whole.size() - 30, false},
                          Harm{"cut short", -1, false}}) {
        QByteArray harmed = whole;
        if (h.at >= 0)
            harmed[h.at] = char(harmed.at(h.at) ^ 0x5A);
        else
            harmed.chop(100);
        {
            // Written anew each time: a writer that met the damage before has swept the file away.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(harmed), harmed.size());
        }
        BodyIndex r;
        QString error;
        QCOMPARE(r.open(d.path(), BodyIndex::Mode::Read, &error), h.opens);
        if (h.opens)
            QVERIFY2(r.damage(), h.what);   // --check finds it
        // A writer never trusts damaged files: it starts over empty, claiming nothing.
        BodyIndex w;
        QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
        if (!h.opens)
            QCOMPARE(w.stamp().changes, qint64(-1));
    }
    // The list itself damaged: no reader opens it.
    QFile list(d.filePath("files"));
    QVERIFY(list.open(QIODevice::ReadWrite));
    QVERIFY(list.seek(12) && list.write("x", 1) == 1);
    list.close();
    BodyIndex r;
    QVERIFY(!r.open(d.path(), BodyIndex::Mode::Read));
}

void TstBodyIndexFiles::termsAsTheStoreHoldsThem_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("ascii threes") << QStringLiteral("abc1 xyz.abc");
    QTest::newRow("japanese") << QStringLiteral("見積書を送付します");
    QTest::newRow("pairs beyond the BMP") << QStringLiteral("😀字😀😀");
    QTest::newRow("a lone high surrogate") << QString(QChar(0xD83D)) + QStringLiteral("ab");
    QTest::newRow("a lone low surrogate inside") << QStringLiteral("ab") + QChar(0xDC00) + QStringLiteral("cd");
    QTest::newRow("surrogates reversed") << QString(QChar(0xDE00)) + QChar(0xD83D);
    QTest::newRow("a leading U+FEFF") << QString(QChar(0xFEFF)) + QStringLiteral("見積");
    QTest::newRow("one character") << QStringLiteral("x");
    QTest::newRow("empty") << QString();
    // Long enough that its pairs are sorted in passes, repeats far apart and near.
    QString mixed;
    for (int i = 0; i < 300; ++i)
        mixed += QStringLiteral("見積%1書😀ab ").arg(i % 17) + QChar(char16_t(0x3041 + (i * 7) % 80));
    QTest::newRow("long, repeats") << mixed;
}

void TstBodyIndexFiles::termsAsTheStoreHoldsThem()
{
    // The terms read in one pass are those of the text as the store holds it
    // (UTF-8 there: a lone surrogate comes back as '?'), counted here the
    // plain way; from the text and from the bytes the store gives.
    QFETCH(QString, body);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString stored = utf8(body.toUtf8());
    const QList<uint> pts = stored.toUcs4();
    std::vector<quint64> expected;
    auto word = [](uint c) { return c < 0x80 && QChar(c).isLetterOrNumber(); };
    for (qsizetype i = 0; i < pts.size(); ++i) {
        expected.push_back(quint64(pts[i]) << 32 | 0xFFFFFFFFu);
        if (i + 1 < pts.size())
            expected.push_back(quint64(pts[i]) << 32 | pts[i + 1]);
        if (i + 2 < pts.size() && word(pts[i]) && word(pts[i + 1]) && word(pts[i + 2]))
            expected.push_back(quint64(0x80000000u | pts[i] << 14 | pts[i + 1] << 7 | pts[i + 2]) << 32 | 0xFFFFFFFEu);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QVERIFY(BodyTerms::documentTerms(body) == expected);
    QVERIFY(BodyTerms::documentTermsUtf8(body.toUtf8()) == expected);
    QCOMPARE(BodyTerms::asStored(body), stored);
    // The same terms with where each pair starts, counted in code points.
    for (const BodyTerms::Positioned &p : {BodyTerms::positionedTerms(body), BodyTerms::positionedTermsUtf8(body.toUtf8())}) {
        QVERIFY(p.positioned);
        QVERIFY(p.terms == expected);
        QCOMPARE(p.from.size(), p.terms.size() + 1);
        for (size_t k = 0; k < p.terms.size(); ++k) {
            std::vector<quint32> starts;
            for (qsizetype i = 0; i + 1 < pts.size() && BodyTerms::isPair(p.terms[k]); ++i)
                if ((quint64(pts[i]) << 32 | pts[i + 1]) == p.terms[k])
                    starts.push_back(quint32(i));
            QVERIFY(std::vector<quint32>(p.positions.begin() + p.from[k], p.positions.begin() + p.from[k + 1]) == starts);
        }
    }
}

void TstBodyIndexFiles::aScatteredBodyHoldsEveryTerm()
{
    // More distinct terms than an index keeps for one body (only a huge body
    // of scattered characters has them): it is a candidate for every keyword.
    QString scattered;
    quint32 x = 12345;
    while (scattered.size() < qsizetype(BodyTerms::kMaxTerms) * 3 / 2) {
        x = x * 1103515245u + 12345u;
        scattered += QChar(char16_t(0x4E00 + (x >> 8) % 20000));
    }
    QVERIFY(BodyTerms::documentTerms(scattered) == std::vector<quint64>{BodyTerms::kEveryTerm});
    QTemporaryDir d;
    BodyIndex w;
    QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
    const BodyIndex::Key wide{"<wide>", "2026-01-02 00:00:00.0000"}, narrow{"<narrow>", "2026-01-01 00:00:00.0000"};
    QVERIFY(w.replace(wide, scattered));
    QVERIFY(w.replace(narrow, "見積書 quick"));
    QVERIFY(w.commit({"s", 1, {}}));
    BodyIndex r;
    QVERIFY(r.open(d.path(), BodyIndex::Mode::Read));
    QVERIFY(*r.candidates({"見積書"}, false) == (QList<BodyIndex::Key>{wide, narrow}));
    QVERIFY(*r.candidates({"zzz"}, false) == QList<BodyIndex::Key>{wide});
    QVERIFY(*r.candidates({"quick", "見積"}, true) == (QList<BodyIndex::Key>{wide, narrow}));
    QVERIFY(r.holds(wide, scattered) == std::optional<bool>(true));
}

void TstBodyIndexFiles::everyChangedByteIsAnErrorOrHarmless()
{
    // One bit changed anywhere in a file of postings: a search through it
    // fails (and the scan answers) or gives what it gave before, never fewer rows.
    QTemporaryDir d;
    {
        BodyIndex w;
        QVERIFY(w.open(d.path(), BodyIndex::Mode::Write));
        for (int i = 0; i < 24; ++i)
            QVERIFY(w.replace({QStringLiteral("<%1>").arg(i), QStringLiteral("2026-01-01 00:00:%1.0000").arg(i, 2, 10, QChar(u'0'))},
                              QStringLiteral("本文 %1 %2").arg(i % 3 ? "見積書" : "請求書", i % 2 ? "abc" : "xyz")));
        QVERIFY(w.commit({"s", 1, {}}));
    }
    const QStringList lines{"見積書", "請求書", "abc", "本文", "xyz 本"};
    QMap<QString, QList<BodyIndex::Key>> whole;
    {
        BodyIndex r;
        QVERIFY(r.open(d.path(), BodyIndex::Mode::Read));
        for (const QString &line : lines)
            whole[line] = *r.candidates({line}, false);
    }
    const QString file = d.filePath(QDir(d.path()).entryList({"*.qbi"}, QDir::Files).value(0));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    int caught = 0;
    for (qsizetype at = 0; at < original.size(); ++at) {
        QByteArray harmed = original;
        harmed[at] = char(harmed.at(at) ^ (1 << (at % 8)));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(harmed), harmed.size());
        f.close();
        BodyIndex r;
        if (!r.open(d.path(), BodyIndex::Mode::Read)) {
            ++caught;
            continue;
        }
        for (const QString &line : lines) {
            const auto found = r.candidates({line}, false);
            if (!found) {
                ++caught;
                continue;
            }
            QVERIFY2(*found == whole[line], qPrintable(QStringLiteral("byte %1 of %2, %3").arg(at).arg(original.size()).arg(line)));
        }
    }
    QVERIFY(caught > 0);
}

QTEST_GUILESS_MAIN(TstBodyIndexFiles)
#include "tst_bodyindexfiles.moc"
