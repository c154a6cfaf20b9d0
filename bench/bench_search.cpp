// A store of generated messages (100,000 by default): time from opening the
// list to its first screen of rows, a date + subject search, a body keyword
// search against the bare SQL of the same condition, and the body index:
// its build rate, its size against the store's, and each query class through
// the index against the scan, with both row counts.
//   build/bench_search [messages] [store path]
#include "BodyIndexSync.h"
#include "MessageList.h"
#include "SearchCondition.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {
double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// Words of mail-like text: Japanese runs without blanks and English words,
// common ones far more often than rare ones, the same for the same seed.
class Prose
{
public:
    explicit Prose(quint32 seed) : m_rng(seed)
    {
        static const QString kana = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");
        static const QString kanji = QStringLiteral("見積書送付契約会議資料確認依頼連絡予定変更報告請求発注納品担当部長課社員営業技術開発品質管理経理総務");
        for (int i = 0; i < 3000; ++i) {
            QString w;
            const int len = 2 + int(m_rng.bounded(4));
            for (int c = 0; c < len; ++c)
                w += c % 2 ? kana[m_rng.bounded(int(kana.size()))] : kanji[m_rng.bounded(int(kanji.size()))];
            m_ja << w;
            QString e;
            const int elen = 3 + int(m_rng.bounded(7));
            for (int c = 0; c < elen; ++c)
                e += QChar(u'a' + m_rng.bounded(26));
            m_en << e;
        }
    }
    QString body()
    {
        QString b;
        const int lines = 20 + int(m_rng.bounded(40));
        for (int l = 0; l < lines; ++l) {
            const bool ja = m_rng.bounded(3) != 0;
            for (int w = 0; w < 8; ++w) {
                // Squared: a few words are common, most are rare.
                const double r = m_rng.generateDouble();
                const int k = int(r * r * r * 3000);
                b += ja ? m_ja[k] : QString(m_en[k] + u' ');
            }
            b += ja ? QStringLiteral("。\r\n") : QStringLiteral(".\r\n");
        }
        return b;
    }

private:
    QRandomGenerator m_rng;
    QStringList m_ja, m_en;
};

qint64 folderBytes(const QString &path)
{
    qint64 n = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += QFileInfo(it.next()).size();
    return n;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    // A second argument keeps the store at that path for a look at its plans.
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("search.fdb"));
    StoreCreator::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    dm.open();
    QSqlDatabase db = dm.database();
    {
        QElapsedTimer t;
        t.start();
        db.transaction();
        QSqlQuery idx(db), dat(db);
        idx.prepare(QStringLiteral("insert into Message_IdxTbl (Message_ID,Message_Date,Sender_Name,Message_Subject,"
                                   "Message_dtype,Message_ftype,MailBody) values (?,?,?,?,'1','1',?)"));
        dat.prepare(QStringLiteral("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,"
                                   "Message_FileExt,MailDat) values (?,?,?,'.eml',?)"));
        const QDateTime base(QDate(2016, 1, 1), QTime(0, 0));
        const QByteArray file(2000, 'x');
        Prose prose(42);
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("<m%1@bench>").arg(i);
            const QDateTime d = base.addSecs(qint64(i) * 3000);
            idx.addBindValue(id);
            idx.addBindValue(d);
            idx.addBindValue(QStringLiteral("送信者%1").arg(i % 300));
            idx.addBindValue(QStringLiteral("件名 %1 %2").arg(i % 1000).arg(i % 7 == 0 ? "見積" : "連絡"));
            const QString body = prose.body();
            idx.addBindValue(i % 97 == 0 ? body + QStringLiteral("特別な語") : body);
            idx.exec();
            dat.addBindValue(id);
            dat.addBindValue(d);
            dat.addBindValue(QStringLiteral("m%1.eml").arg(i));
            dat.addBindValue(file);
            dat.exec();
        }
        db.commit();
        std::printf("%d messages stored in %.1f s\n", n, ms(t) / 1000);
    }
    MessageList &list = dm.FDTbl1();
    {
        QElapsedTimer t;
        t.start();
        list.open();
        const int rows = list.model()->rowCount();  // what the first screen shows comes from this fetch
        const QString first = list.model()->data(list.model()->index(0, 7)).toString();
        std::printf("open list, first screen (%d rows fetched): %.1f ms  [goal < 200 ms]\n", rows, ms(t));
        (void)first;
    }
    const QDateTime last = QDateTime(QDate(2016, 1, 1), QTime(0, 0)).addSecs(qint64(n - 1) * 3000);
    const QDate to = last.date(), from = to.addMonths(-1);
    {
        const auto c = SearchCondition::build({from, to, QStringLiteral("*見積*"), {}, {}, false});
        list.close();
        list.setFilter(c->sql, c->values);
        list.setFiltered(true);
        QElapsedTimer t;
        t.start();
        list.open();
        const int rows = list.model()->rowCount();
        std::printf("date + subject search (%d rows): %.1f ms  [goal < 100 ms]\n", rows, ms(t));
    }
    {
        const auto c = SearchCondition::build({QDate(2016, 1, 1), to, {}, {}, {QStringLiteral("特別な語")}, false});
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
        std::printf("body keyword search: list %.1f ms (%d rows), bare SQL %.1f ms (%d rows), ratio %.2fx  [goal <= 1.1x]\n",
                    ours, oursRows, bare, bareRows, ours / bare);
    }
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
        std::printf("body index size %.1f MB, store %.1f MB, ratio %.2f  [goal <= 0.5]\n", idxBytes / 1e6,
                    storeBytes / 1e6, double(idxBytes) / storeBytes);
    }
    {
        struct Case
        {
            const char *name;
            QStringList lines;
            bool bodyAnd;
        };
        const QList<Case> cases{
            {"rare japanese", {QStringLiteral("特別な語")}, false},
            {"common japanese", {QStringLiteral("見積")}, false},
            {"ascii, several pieces", {QStringLiteral("ab c")}, false},
            {"two lines or", {QStringLiteral("特別な語"), QStringLiteral("送付会議")}, false},
            {"two lines and", {QStringLiteral("特別な語"), QStringLiteral("見積")}, true},
        };
        for (const Case &k : cases) {
            const auto c = SearchCondition::build({QDate(2016, 1, 1), to, {}, {}, k.lines, k.bodyAnd});
            auto run = [&](const SearchCondition &cond, const QString &order = QStringLiteral("MESSAGE_DATE DESC")) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.prepare(QStringLiteral("SELECT MESSAGE_ID FROM MAIL_VIEW WHERE ") + cond.sql +
                          QStringLiteral(" ORDER BY ") + order);
                for (const QVariant &v : cond.values)
                    q.addBindValue(v);
                q.exec();
                int rows = 0;
                while (q.next())
                    ++rows;
                return rows;
            };
            QElapsedTimer t;
            t.start();
            const int scanRows = run(*c);
            const double scan = ms(t);
            t.restart();
            // The whole path a search takes: the currency check, the candidates, the narrowed query, the check again.
            const SearchInput in{QDate(2016, 1, 1), to, {}, {}, k.lines, k.bodyAnd};
            const BodyIndexSync::Plan plan = BodyIndexSync::plan(db, indexPath, in, *c);
            const double planned = ms(t);
            const int indexRows = run(plan.condition, plan.orderBy);
            const bool held = plan.stamp && BodyIndexSync::isCurrent(db, *plan.stamp);
            const double indexed = ms(t);
            std::printf("  %-24s scan %8.1f ms %6d rows | index %7.1f ms (plan %.1f ms%s) %6d rows  %s\n", k.name,
                        scan, scanRows, indexed, planned,
                        held ? "" : qPrintable(QStringLiteral(", scanned: ") + plan.why), indexRows,
                        scanRows == indexRows ? "equal" : "DIFFERENT");
        }
    }
    return 0;
}
