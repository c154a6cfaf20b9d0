// A store of messages of real text (100,000 by default, see BenchCorpus):
// time from opening the list to its first screen of rows, a date + subject
// search, and body keyword searches by class (rare and common, Japanese and
// English, blanks inside a line, several lines) against the bare SQL of each;
// then the body index: its build rate, its size against the store's, and each
// class through the index against the scan on the same store, rows compared;
// last, the list's first screen as the window gets it through the shared
// search (the index's statements in order) against one narrowed statement.
//   build/bench_search [messages] [store path: kept, and reused when it exists]
#include "BenchCorpus.h"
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
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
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
    q.prepare(QStringLiteral("SELECT MESSAGE_ID FROM MAIL_VIEW WHERE ") + c.sql + QStringLiteral(" ORDER BY ") + order);
    for (const QVariant &v : c.values)
        q.addBindValue(v);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    // A second argument keeps the store at that path for a look at its plans.
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("search.fdb"));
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
    const BenchCorpus::Source corpus;
    if (reuse) {
        std::printf("%d messages in the kept store %s (%.0f MB)\n", n, qPrintable(path), QFileInfo(path).size() / 1e6);
    } else {
        QElapsedTimer t;
        t.start();
        QSqlQuery idx(db), dat(db);
        qint64 mail = 0;
        for (int i = 0; i < n; ++i) {
            // A statement belongs to the transaction it was prepared in.
            if (i % 5000 == 0) {
                db.transaction();
            idx.prepare(QStringLiteral("insert into Message_IdxTbl (Message_ID,Message_Date,Sender_Name,Sender_Address,"
                                       "Message_Subject,Message_dtype,Message_ftype,MailBody) values (?,?,?,?,?,?,'1',?)"));
            dat.prepare(QStringLiteral("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,"
                                       "Message_FileExt,MailDat) values (?,?,?,'.eml',?)"));
            }
            const BenchCorpus::Message m = corpus.message(i);
            mail += m.eml.size();
            idx.addBindValue(m.id);
            idx.addBindValue(m.date);
            idx.addBindValue(m.senderName);
            idx.addBindValue(m.senderAddress);
            idx.addBindValue(m.subject.left(200));
            // As registration stores them: an HTML-only message keeps no text in its body column.
            idx.addBindValue(m.htmlOnly ? QStringLiteral("2") : QStringLiteral("1"));
            idx.addBindValue(m.htmlOnly ? QString() : m.body);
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
        std::printf("%d messages (%.0f MB of mail) stored in %.1f s; store %.0f MB\n", n, mail / 1e6, ms(t) / 1000,
                    QFileInfo(path).size() / 1e6);
    }
    MessageList &list = dm.messageList();
    {
        QElapsedTimer t;
        t.start();
        list.open();
        const int rows = list.model()->rowCount();  // what the first screen shows comes from this fetch
        const QString first = list.model()->data(list.model()->index(0, 7)).toString();
        std::printf("open list, first screen (%d rows fetched): %.1f ms  [goal < 200 ms]\n", rows, ms(t));
        (void)first;
    }
    const QDateTime last = corpus.message(n - 1).date;
    const QDate to = last.date(), from = to.addMonths(-1);
    {
        const auto c = SearchCondition::build({from, to, u'*' + corpus.commonWords(true, 1).value(0) + u'*', {}, {}, false});
        list.close();
        list.setFilter(c->sql, c->values);
        list.setFiltered(true);
        QElapsedTimer t;
        t.start();
        list.open();
        const int rows = list.model()->rowCount();
        std::printf("date + subject search (%d rows): %.1f ms  [goal < 100 ms]\n", rows, ms(t));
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
    for (const Query &query : large ? QList<Query>() : queries) {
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
        std::printf("body %-20s %-28s list %8.1f ms (%6d rows), bare SQL %8.1f ms (%6d rows)\n", query.what,
                    qPrintable(query.lines.join(query.bodyAnd ? QStringLiteral(" & ") : QStringLiteral(" | "))),
                    ours, oursRows, bare, bareRows);
    }
    // The body index, built as `quernal-cli index --rebuild` builds it.
    const QString indexPath = BodyIndexSync::folderFor(QString(), path);
    {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!BodyIndexSync::rebuild(db, indexPath, &error)) {
            std::printf("body index: %s\n", qPrintable(error));
            return 1;
        }
        const double secs = ms(t) / 1000;
        const qint64 idxBytes = folderBytes(indexPath), storeBytes = QFileInfo(path).size();
        std::printf("body index built: %d messages in %.1f s, %.0f messages/s  [goal >= 2000/s]\n", n, secs, n / secs);
        std::printf("body index size %.1f MB, store %.1f MB, ratio %.3f  [goal <= 0.5]\n", idxBytes / 1e6,
                    storeBytes / 1e6, double(idxBytes) / storeBytes);
    }
    std::printf("%-22s %-24s %10s %10s %10s %7s %7s %8s\n", "class", "lines", "scan ms", "index ms", "1st scr ms",
                "rows", "idx rows", "speedup");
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
        const QStringList &a = scanIds, &b = indexIds;
        std::printf("%-22s %-24s %10.1f %10.1f %10.1f %7lld %7lld %7.1fx %s%s\n", query.what,
                    qPrintable(query.lines.join(query.bodyAnd ? QStringLiteral(" & ") : QStringLiteral(" | "))), scan,
                    indexed, first, qlonglong(scanIds.size()), qlonglong(indexIds.size()), scan / indexed,
                    a == b ? "equal" : "DIFFERENT", why.isEmpty() ? "" : qPrintable(QStringLiteral(" (scanned: ") + why + u')'));
    }
    // The window's list: its first screen (open() fetches it) through the
    // shared search, and from the plan's whole condition as one statement.
    std::printf("%-22s %-24s %14s %14s\n", "class", "lines", "list parts ms", "list whole ms");
    struct Timed : MessageSearch::Sink
    {
        MessageList &list;
        double *firstMs;
        QElapsedTimer *t;
        Timed(MessageList &l, double *f, QElapsedTimer *timer) : list(l), firstMs(f), t(timer) {}
        bool take(const MessageSearch::Statements &s, QString *error) override
        {
            QList<MessageList::Part> parts;
            for (const MessageSearch::Statement &st : s.parts)
                parts.append({st.condition.sql, st.condition.values, st.orderBy});
            list.setFilter(s.whole.sql, s.whole.values);
            list.setParts(parts);
            list.setFiltered(true);
            list.close();
            const bool ok = list.open();
            *firstMs = ms(*t);
            if (!ok)
                *error = list.lastError();
            return ok;
        }
    };
    for (const Query &query : queries) {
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
        std::printf("%-22s %-24s %14.1f %14.1f\n", query.what,
                    qPrintable(query.lines.join(query.bodyAnd ? QStringLiteral(" & ") : QStringLiteral(" | "))), parts,
                    whole);
    }
    return 0;
}
