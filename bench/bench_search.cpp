// A store of messages of real text (100,000 by default, see BenchCorpus):
// time from opening the list to its first screen of rows, a date + subject
// search, and body keyword searches by class (rare and common, Japanese and
// English, blanks inside a line, several lines) against the bare SQL of each;
// then the body index: its build rate, its size against the store's, and each
// class through the index against the scan on the same store, rows compared;
// the list's first screen as the window gets it through the shared search
// (the index's statements in order) against one narrowed statement; last,
// the engines a user would pick instead (notmuch, Groonga, SQLite FTS5; see
// BenchPeers.h; `apt-get install notmuch groonga-bin`, SQLite from
// libsqlite3-dev at configure time) given the same messages: their index
// sizes and build rates, and each keyword class in every engine beside ours.
// Markdown tables on stdout.
//   build/bench_search [messages] [store path: kept, and reused when it exists]
//                      [--shared-dates] [--no-list] [--no-peers] [--without=name,...]
//   --shared-dates  runs of messages share one date (BenchCorpus::kPerSharedDate)
//   --no-list       leaves out the window's list timings (long on a large store)
//   --no-peers      leaves out the other engines
//   --without=notmuch,...  leaves out the engines named (notmuch builds at about
//                   a hundred messages a second: hours for a million)
#include "BenchCorpus.h"
#include "BenchKeywords.h"
#include "BenchPeers.h"
#include "BodyIndexSync.h"
#include "MessageList.h"
#include "MessageSearch.h"
#include "SearchCondition.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

qint64 folderBytes(const QString &path)
{
    qint64 n = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += QFileInfo(it.next()).size();
    return n;
}

// The message ids of a search, newest first, as quernal-cli lists them.
QStringList ids(QSqlDatabase db, const SearchCondition &c, const QString &order)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(c.select(QStringLiteral("MESSAGE_ID")) + QStringLiteral(" ORDER BY ") + order);
    for (const QVariant &v : c.boundValues())
        q.addBindValue(v);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}
} // namespace


namespace {
QString joined(const QStringList &lines, bool bodyAnd)
{
    return lines.join(bodyAnd ? QStringLiteral(" & ") : QStringLiteral(" | "));
}

// How another engine's rows stand against the scan's (as sets: each lists in its own order).
QString against(QStringList rows, QStringList scan)
{
    std::sort(rows.begin(), rows.end());
    std::sort(scan.begin(), scan.end());
    if (rows == scan)
        return QStringLiteral("equal");
    qsizetype more = 0, fewer = 0;
    for (const QString &r : rows)
        more += !std::binary_search(scan.begin(), scan.end(), r);
    for (const QString &r : scan)
        fewer += !std::binary_search(rows.begin(), rows.end(), r);
    return QStringLiteral("differs (+%1 −%2)").arg(more).arg(fewer);
}

struct Count
{
    double ms = 1e18;
    qsizetype rows = -1;
    QString note;
};

// quernal-cli search as a user runs it: the whole process, its rows counted.
Count cliSearch(const QStringList &global, const QDate &to, const QString &keyword)
{
    Count c;
    for (int run = 0; run < 3; ++run) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quernal-cli"),
                global + QStringList{QStringLiteral("search"), QStringLiteral("--from"), QStringLiteral("2015/01/01"),
                                     QStringLiteral("--to"), to.toString(QStringLiteral("yyyy/MM/dd")),
                                     QStringLiteral("--body"), keyword});
        QByteArray out;
        // Read as it comes, bounded: a full pipe would stall the child.
        while (p.state() != QProcess::NotRunning && t.elapsed() < 600000) {
            p.waitForReadyRead(1000);
            out += p.readAllStandardOutput();
        }
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(60000);
            c.note = QStringLiteral("no answer within 600 s");
            return c;
        }
        out += p.readAllStandardOutput();
        const double ms = t.nsecsElapsed() / 1e6;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            c.note = QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError().trimmed()));
            return c;
        }
        c.ms = qMin(c.ms, ms);
        c.rows = out.count('\n');
    }
    return c;
}

QString bytes(qint64 b)
{
    return QStringLiteral("%1 MB").arg(b / 1e6, 0, 'f', 1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList positional;
    bool shared = false, withList = true, withPeers = true;
    QStringList without;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--shared-dates"))
            shared = true;
        else if (a == QLatin1String("--no-list"))
            withList = false;
        else if (a == QLatin1String("--no-peers"))
            withPeers = false;
        else if (a.startsWith(QLatin1String("--without=")))
            without = a.mid(10).toLower().split(u',', Qt::SkipEmptyParts);
        else if (a.startsWith(u'-') || positional.size() == 2) {
            std::fprintf(stderr, "usage: bench_search [messages] [store path] [--shared-dates] [--no-list] [--no-peers] "
                                 "[--without=name,...]\n");
            return 2;
        } else
            positional << a;
    }
    const int n = positional.isEmpty() ? 100000 : positional[0].toInt();
    if (n <= 0) {
        std::fprintf(stderr, "bench_search: the number of messages must be a positive number\n");
        return 2;
    }
    QTemporaryDir dir;
    // A second argument keeps the store at that path for a look at its plans.
    const QString path = positional.size() > 1 ? positional[1] : dir.filePath(QStringLiteral("search.fdb"));
    const bool reuse = QFileInfo::exists(path);
    if (!reuse)
        StoreCreator::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    if (!dm.open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(dm.lastError()));
        return 1;
    }
    QSqlDatabase db = dm.database();
    BenchCorpus::Source corpus;
    corpus.setSharedDates(shared);
    std::printf("# bench_search: %d messages, %s\n\n", n,
                shared ? qPrintable(QStringLiteral("dates shared by runs of %1 (%2 distinct dates)")
                                        .arg(BenchCorpus::Source::kPerSharedDate)
                                        .arg((n + BenchCorpus::Source::kPerSharedDate - 1) /
                                             BenchCorpus::Source::kPerSharedDate))
                       : "every message its own date");
    std::vector<std::unique_ptr<BenchPeer>> peers;
    if (withPeers)
        for (auto &peer : benchPeers(dir.filePath(QStringLiteral("peers")))) {
            const bool left = std::any_of(without.begin(), without.end(), [&](const QString &w) {
                return peer->name().toLower().startsWith(w);
            });
            if (left)
                std::printf("- %s: skipped: left out by --without\n", qPrintable(peer->name()));
            else if (const QString why = peer->missing(); !why.isEmpty())
                std::printf("- %s: skipped: %s\n", qPrintable(peer->name()), qPrintable(why));
            else
                peers.push_back(std::move(peer));
        }
    // The keywords come from a sample of the bodies, each message's text as the store holds it.
    BenchKeywords keywords;
    const int sample = qMin(n, 10000);
    const int generate = reuse && peers.empty() ? sample : n;
    {
        QElapsedTimer t;
        t.start();
        QSqlQuery idx(db), dat(db);
        qint64 mail = 0;
        for (int i = 0; i < generate; ++i) {
            const BenchCorpus::Message m = corpus.message(i);
            // As registration stores them: an HTML-only message keeps no text in its body column.
            const QString stored = m.htmlOnly ? QString() : m.body;
            if (i < sample)
                keywords.add(stored);
            for (auto &peer : peers)
                if (!peer->add(m.id, stored)) {
                    std::fprintf(stderr, "%s: could not hand message %d over\n", qPrintable(peer->name()), i);
                    return 1;
                }
            if (reuse)
                continue;
            // A statement belongs to the transaction it was prepared in.
            if (i % 5000 == 0) {
                db.transaction();
            idx.prepare(QStringLiteral("insert into Message_IdxTbl (Message_ID,Message_Date,Sender_Name,Sender_Address,"
                                       "Message_Subject,Message_dtype,Message_ftype,MailBody) values (?,?,?,?,?,?,'1',?)"));
            dat.prepare(QStringLiteral("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,"
                                       "Message_FileExt,MailDat) values (?,?,?,'.eml',?)"));
            }
            mail += m.eml.size();
            idx.addBindValue(m.id);
            idx.addBindValue(m.date);
            idx.addBindValue(m.senderName);
            idx.addBindValue(m.senderAddress);
            idx.addBindValue(m.subject.left(200));
            idx.addBindValue(m.htmlOnly ? QStringLiteral("2") : QStringLiteral("1"));
            idx.addBindValue(stored);
            if (!idx.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(idx.lastError().text()));
                return 1;
            }
            dat.addBindValue(m.id);
            dat.addBindValue(m.date);
            dat.addBindValue(QStringLiteral("m%1.eml").arg(i));
            dat.addBindValue(m.eml);
            if (!dat.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(dat.lastError().text()));
                return 1;
            }
            if (i % 5000 == 4999 || i == n - 1)
                db.commit();
        }
        if (reuse)
            std::printf("%d messages in the kept store %s (%.0f MB)\n\n", n, qPrintable(path), QFileInfo(path).size() / 1e6);
        else
            std::printf("%d messages (%.0f MB of mail) stored in %.1f s; store %.0f MB\n\n", n, mail / 1e6, ms(t) / 1000,
                        QFileInfo(path).size() / 1e6);
    }
    MessageList &list = dm.messageList();
    const QDateTime last = corpus.message(n - 1).date;
    const QDate to = last.date(), from = to.addMonths(-1);
    if (withList) {
        std::printf("| the window's list | rows | ms | goal |\n|---|---:|---:|---|\n");
        QElapsedTimer t;
        t.start();
        list.open();
        const int rows = list.model()->rowCount();  // what the first screen shows comes from this fetch
        const QString first = list.model()->data(list.model()->index(0, 7)).toString();
        std::printf("| open, first screen | %d | %.1f | < 200 ms |\n", rows, ms(t));
        (void)first;
        const auto c = SearchCondition::build({from, to, u'*' + corpus.commonWords(true, 1).value(0) + u'*', {}, {}, false});
        list.close();
        list.setFilter(c->sql, c->values);
        list.setFiltered(true);
        t.restart();
        list.open();
        std::printf("| date + subject search | %d | %.1f | < 100 ms |\n\n", list.model()->rowCount(), ms(t));
    }
    // Body keywords by class, each timed as the list runs it and as bare SQL.
    const QStringList rareJa = corpus.rareWords(true, 2), rareEn = corpus.rareWords(false, 2),
                      commonJa = corpus.commonWords(true, 2), commonEn = corpus.commonWords(false, 2);
    struct Query
    {
        const char *what;
        QStringList lines;
        bool bodyAnd;
    };
    const QList<Query> queries{
        {"rare Japanese", {rareJa.value(0)}, false},
        {"common Japanese", {commonJa.value(0)}, false},
        {"rare English", {rareEn.value(0)}, false},
        {"common English", {commonEn.value(0)}, false},
        {"two words in a line", {commonEn.value(0) + u' ' + commonEn.value(1)}, false},
        {"Japanese, wide blank", {commonJa.value(0) + QChar(0x3000) + commonJa.value(1)}, false},
        {"two lines, and", {commonJa.value(0), rareEn.value(1)}, true},
        {"two lines, or", {rareJa.value(1), rareEn.value(1)}, false},
        {"absent word", {QStringLiteral("見積書送付")}, false},
    };
    // A large store: each scan takes long enough to be timed once, and the list's own timing is left out.
    const bool large = n > 200000;
    const int runs = large ? 1 : 3;
    if (withList && !large)
        std::printf("| body keywords | lines | list ms | rows | bare SQL ms | rows |\n|---|---|---:|---:|---:|---:|\n");
    for (const Query &query : withList && !large ? queries : QList<Query>()) {
        const auto c = SearchCondition::build({QDate(2015, 1, 1), to, {}, {}, query.lines, query.bodyAnd});
        double ours = 1e18, bare = 1e18;
        int oursRows = 0, bareRows = 0;
        for (int run = 0; run < 3; ++run) {
            list.close();
            list.setFilter(c->sql, c->values);
            list.setFiltered(true);
            QElapsedTimer t;
            t.start();
            list.open();
            while (list.model()->canFetchMore())
                list.model()->fetchMore();
            oursRows = list.model()->rowCount();
            ours = qMin(ours, ms(t));
            QSqlQuery q(db);
            q.setForwardOnly(true);
            t.restart();
            // The same statement the list runs, read by a plain forward cursor.
            q.prepare(list.selectSql());
            for (const QVariant &v : c->values)
                q.addBindValue(v);
            q.exec();
            bareRows = 0;
            while (q.next())
                ++bareRows;
            bare = qMin(bare, ms(t));
        }
        std::printf("| %s | %s | %.1f | %d | %.1f | %d |\n", query.what, qPrintable(joined(query.lines, query.bodyAnd)),
                    ours, oursRows, bare, bareRows);
    }
    if (withList && !large)
        std::printf("\n");
    // The body index, built as `quernal-cli index --rebuild` builds it.
    const QString indexPath = BodyIndexSync::folderFor(QString(), path);
    const qint64 storeBytes = QFileInfo(path).size();
    struct Built
    {
        QString engine;
        qint64 bytes = 0;
        double seconds = 0;
        QString note;
    };
    QList<Built> built;
    {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!BodyIndexSync::rebuild(db, indexPath, &error)) {
            std::printf("body index: %s\n", qPrintable(error));
            return 1;
        }
        const double secs = ms(t) / 1000;
        const qint64 idxBytes = folderBytes(indexPath);
        std::printf("body index built: %d messages in %.1f s, %.0f messages/s  [goal >= 2000/s]\n", n, secs, n / secs);
        std::printf("body index size %.1f MB, store %.1f MB, ratio %.3f  [goal <= 0.5]\n\n", idxBytes / 1e6,
                    storeBytes / 1e6, double(idxBytes) / storeBytes);
        built.append({QStringLiteral("Quernal body index"), diskBytes(indexPath), secs, {}});
    }
    std::printf("| class | lines | scan ms | index ms | 1st scr ms | rows | idx rows | speedup | rows |\n"
                "|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Query &query : queries) {
        const SearchInput in{QDate(2015, 1, 1), to, {}, {}, query.lines, query.bodyAnd};
        const auto c = SearchCondition::build(in);
        double scan = 1e18, indexed = 1e18, first = 1e18;
        QStringList scanIds, indexIds;
        QString why;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            scanIds = ids(db, *c, QString::fromLatin1(BodyIndexSync::kNewestFirst));
            scan = qMin(scan, ms(t));
            // The whole path a search takes: the currency check, the candidates,
            // the narrowed statements in order, the check again.
            t.restart();
            const BodyIndexSync::Plan plan = BodyIndexSync::plan(db, indexPath, in, *c);
            QStringList got;
            bool firstDone = false;
            if (!plan.stamp)
                got = ids(db, plan.condition, plan.orderBy);
            for (const BodyIndexSync::Plan::Part &part : plan.parts) {
                got += ids(db, part.condition, part.orderBy);
                if (!firstDone)
                    first = qMin(first, ms(t));
                firstDone = true;
            }
            if (!firstDone)
                first = qMin(first, ms(t));
            if (plan.stamp && !BodyIndexSync::isCurrent(db, *plan.stamp))
                got = ids(db, *c, QString::fromLatin1(BodyIndexSync::kNewestFirst));
            indexed = qMin(indexed, ms(t));
            indexIds = got;
            why = plan.stamp ? QString() : plan.why;
        }
        // Every row, in order.
        std::printf("| %s | %s | %.1f | %.1f | %.1f | %lld | %lld | %.1fx | %s%s |\n", query.what,
                    qPrintable(joined(query.lines, query.bodyAnd)), scan, indexed, first, qlonglong(scanIds.size()),
                    qlonglong(indexIds.size()), scan / indexed, scanIds == indexIds ? "equal" : "DIFFERENT",
                    why.isEmpty() ? "" : qPrintable(QStringLiteral(" (scanned: ") + why + u')'));
    }
    std::printf("\n");
    // The window's list: its first screen (open() fetches it) through the
    // shared search, and from the plan's whole condition as one statement.
    struct Timed : MessageSearch::ListSink
    {
        double *firstMs;
        QElapsedTimer *t;
        Timed(MessageList &l, double *f, QElapsedTimer *timer) : ListSink(l), firstMs(f), t(timer) {}
        bool take(const MessageSearch::Statements &s, QString *error) override
        {
            const bool ok = ListSink::take(s, error);
            *firstMs = ms(*t);
            return ok;
        }
    };
    if (withList)
        std::printf("| list, first screen | lines | list parts ms | list whole ms |\n|---|---|---:|---:|\n");
    for (const Query &query : withList ? queries : QList<Query>()) {
        const SearchInput in{QDate(2015, 1, 1), to, {}, {}, query.lines, query.bodyAnd};
        double parts = 1e18, whole = 1e18;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            double first = 0;
            Timed sink(list, &first, &t);
            const MessageSearch::Result r = MessageSearch::run(dm, in, sink);
            parts = qMin(parts, first);
            t.restart();
            list.close();
            list.setFilter(r.plan.condition.sql, r.plan.condition.values);
            list.setFiltered(true);
            list.open();
            whole = qMin(whole, ms(t));
        }
        std::printf("| %s | %s | %.1f | %.1f |\n", query.what, qPrintable(joined(query.lines, query.bodyAnd)), parts,
                    whole);
    }
    if (withList)
        std::printf("\n");
    list.close();

    // The other engines build their indexes from the messages handed over.
    std::vector<BenchPeer *> ready;
    for (auto &peer : peers) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (peer->build(&error)) {
            built.append({peer->name(), peer->indexBytes(), ms(t) / 1000, {}});
            ready.push_back(peer.get());
        } else {
            built.append({peer->name(), 0, 0, QStringLiteral("failed: ") + error});
        }
    }
    std::printf("| engine | index bytes | index | ratio to the store (%lld bytes) | build s | messages/s |\n"
                "|---|---:|---:|---:|---:|---:|\n",
                qlonglong(storeBytes));
    for (const Built &b : built)
        if (b.note.isEmpty())
            std::printf("| %s | %lld | %s | %.3f | %.1f | %.0f |\n", qPrintable(b.engine), qlonglong(b.bytes),
                        qPrintable(bytes(b.bytes)), double(b.bytes) / storeBytes, b.seconds, n / b.seconds);
        else
            std::printf("| %s | %s | | | | |\n", qPrintable(b.engine), qPrintable(b.note));
    std::printf("\n");

    // Each keyword class in every engine, best of 3; rows against our scan's.
    const QList<BenchKeywords::Keyword> classes = keywords.pick();
    const QStringList cliStore{QStringLiteral("--settings"), dir.filePath(QStringLiteral("cli-settings")),
                               QStringLiteral("--db"), path, QStringLiteral("--host"), QString()};
    QDir().mkpath(dir.filePath(QStringLiteral("cli-settings")));
    std::printf("Keywords from %d sampled messages (sampled messages holding each in brackets).\n\n",
                keywords.sampled());
    // Rows of the table per class, printed once the command line had the store (closed for it here).
    QList<QStringList> table;
    QList<QStringList> scans;
    for (const BenchKeywords::Keyword &k : classes) {
        QStringList &rows = table.emplaceBack();
        const SearchInput in{QDate(2015, 1, 1), to, {}, {}, {k.text}, false};
        const auto c = SearchCondition::build(in);
        double scan = 1e18, indexed = 1e18;
        QStringList scanIds, indexIds;
        bool narrowed = true;
        QString failed;
        for (int run = 0; run < 3 && failed.isEmpty(); ++run) {
            QElapsedTimer t;
            t.start();
            scanIds = ids(db, *c, QString::fromLatin1(BodyIndexSync::kNewestFirst));
            scan = qMin(scan, ms(t));
            t.restart();
            MessageSearch::RowSink sink(dm);
            const MessageSearch::Result r = MessageSearch::run(dm, in, sink);
            indexed = qMin(indexed, ms(t));
            narrowed = narrowed && r.narrowed;
            indexIds.clear();
            for (const MessageSearch::Row &row : sink.rows)
                indexIds << row.id;
            if (!r.ok())
                failed = r.text;
        }
        scans.append(scanIds);
        rows << QStringLiteral("Quernal scan | %1 | %2 | (the reference)").arg(scan, 0, 'f', 1).arg(scanIds.size());
        if (failed.isEmpty())
            rows << QStringLiteral("Quernal search | %1 | %2 | %3%4")
                        .arg(indexed, 0, 'f', 1)
                        .arg(indexIds.size())
                        .arg(indexIds == scanIds ? QStringLiteral("equal") : QStringLiteral("DIFFERENT"),
                             narrowed ? QString() : QStringLiteral(", the index not used"));
        else
            rows << QStringLiteral("Quernal search | | | failed: ") + failed;
        // What the window shows: its first screen, then 「N 件」 (counted on
        // another connection when the scan answers), best of 3 — as a peer's
        // select answers with its count and first rows.
        {
            double best = 1e18, firstBest = 0;
            qint64 counted = -1;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer t;
                t.start();
                double first = 0;
                Timed sink(list, &first, &t);
                const MessageSearch::Result r = MessageSearch::run(dm, in, sink, MessageSearch::Counting::Later);
                const qint64 n = r.toCount ? MessageSearch::countRowsOwnConnection(QString(), path, *r.toCount) : r.rows;
                if (ms(t) < best) {
                    best = ms(t);
                    firstBest = first;
                    counted = n;
                }
                list.close();
            }
            rows << QStringLiteral("Quernal window, 1st screen + count | %1 | %2 | %3 (first screen %4 ms)")
                        .arg(best, 0, 'f', 1)
                        .arg(counted)
                        .arg(counted == scanIds.size() ? QStringLiteral("as many") : QStringLiteral("DIFFERENT count"))
                        .arg(firstBest, 0, 'f', 1);
        }
        for (BenchPeer *peer : ready) {
            BenchPeer::Found best;
            for (int run = 0; run < 3; ++run) {
                BenchPeer::Found f = peer->find(k.text);
                if (!f.ran) {
                    best = f;
                    break;
                }
                if (!best.ran || f.ms < best.ms)
                    best = f;
            }
            if (best.ran)
                rows << QStringLiteral("%1 | %2 | %3 | %4")
                            .arg(peer->name())
                            .arg(best.ms, 0, 'f', 1)
                            .arg(best.ids.size())
                            .arg(against(best.ids, scanIds));
            else
                rows << peer->name() + QStringLiteral(" | | | ") + best.note;
        }
    }
    // The whole process a user starts, for the rare classes: the store is the command's alone.
    dm.close();
    for (qsizetype i = 0; i < classes.size(); ++i) {
        if (!classes[i].rare)
            continue;
        const Count cli = cliSearch(cliStore, to, classes[i].text);
        table[i].insert(2, cli.rows < 0 ? QStringLiteral("quernal-cli search | | | failed: ") + cli.note
                                        : QStringLiteral("quernal-cli search | %1 | %2 | %3")
                                              .arg(cli.ms, 0, 'f', 1)
                                              .arg(cli.rows)
                                              .arg(cli.rows == scans[i].size() ? QStringLiteral("as many")
                                                                               : QStringLiteral("DIFFERENT count")));
    }
    std::printf("| class | keyword | engine | ms | rows | rows against the scan |\n|---|---|---|---:|---:|---|\n");
    for (qsizetype i = 0; i < classes.size(); ++i)
        for (const QString &row : table[i])
            std::printf("| %s | %s (%d) | %s |\n", classes[i].what, qPrintable(classes[i].text), classes[i].sampleDocs,
                        qPrintable(row));
    return 0;
}
