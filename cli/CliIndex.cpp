// quernal-cli index: builds, catches up and checks the index of the stored bodies.
#include "CliCommon.h"
#include "CliSignals.h"
#include "CliStreams.h"

#include "BodyChanges.h"
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "SearchTexts.h"
#include "SearchableText.h"
#include "TDm_Ldb.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace cli {

// index [--rebuild] [--check] [--json]
int index(const Options &o)
{
    const bool rebuild = o.given.isSet("--rebuild"), check = o.given.isSet("--check"), json = o.given.isSet("--json");
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    QSqlDatabase db = dm.database();
    const QString folder = BodyIndexSync::folderFor(dm.target().server, dm.target().database);
    QElapsedTimer t;
    t.start();
    QString error;
    auto progress = [](qint64 done, qint64 total) {
        err() << "[" << done << "/" << total << "]\n";
        err().flush();
    };
    // Messages stored before their texts were derived get them first (kept
    // by the store as they go, so a run stopped anywhere goes on from there);
    // the index then takes them in with the bodies.
    qint64 lastTold = -1;
    const Signals::Cooperation stopsByItself;
    const auto texts = SearchTexts::backfill(
        db, [](const QByteArray &bytes, const QString &ftype) { return SearchableText::ofStored(bytes, ftype); },
        [&](qint64 done, qint64 total) {
            if (total > 0 && (done == total || done - lastTold >= 500)) {
                lastTold = done;
                err() << "[texts " << done << "/" << total << "]\n";
                err().flush();
            }
            return Signals::received() == 0;
        },
        &error);
    if (!texts) {
        err() << "index: the texts beside the bodies: " << error << '\n';
        return 1;
    }
    if (texts->stopped) {
        err() << "index: stopped; " << texts->derived << " messages' texts were kept, the rest come next time\n";
        return Signals::exitCode();
    }
    bool ok = rebuild ? BodyIndexSync::rebuild(db, folder, &error, progress)
                      : BodyIndexSync::catchUp(db, folder, &error, progress);
    if (ok && !rebuild && !check) {
        // Files not as they were written are made anew, not kept: what
        // `--check` calls damaged (and reports), `index` repairs.
        BodyIndex written;
        const bool opened = written.open(folder, BodyIndex::Mode::Read, &error);
        const std::optional<QString> damage = opened ? written.damage() : std::optional<QString>(error);
        written.close();
        if (damage) {
            err() << "index: " << *damage << "; made anew\n";
            ok = BodyIndexSync::rebuild(db, folder, &error, progress);
        }
    }
    if (!ok) {
        err() << "index: " << error << '\n';
        return 1;
    }
    const double seconds = t.elapsed() / 1000.0;
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Read, &error)) {
        err() << "index: " << error << '\n';
        return 1;
    }
    const BodyIndex::Stamp stamp = index.stamp();
    QJsonObject report{{"folder", folder},
                       {"textsDerived", texts->derived},
                       {"textsNotRead", texts->failedParts},
                       {"documents", index.documentCount()},
                       {"changes", stamp.changes},
                       {"current", BodyIndexSync::isCurrent(db, stamp)},
                       {"seconds", seconds}};
    int rc = 0;
    if (check) {
        // Every stored body, and every text beside it (a document under its
        // message's texts key), against its document; no document without a row.
        qint64 missing = 0, differing = 0;
        // The rows of `select` (key, date, bytes) against the index; -1 when they could not be read.
        auto compare = [&](const QString &select, BodyIndex::Key (*keyOf)(const BodyIndex::Key &)) -> qint64 {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(select)) {
                err() << "index: " << q.lastError().text() << '\n';
                return -1;
            }
            qint64 rows = 0;
            while (q.next()) {
                ++rows;
                const BodyIndex::Key key = keyOf({q.value(0).toString(), q.value(1).toString()});
                const auto held = index.holdsUtf8(key, q.value(2).toByteArray());
                if (!held || !*held) {
                    ++(held ? differing : missing);
                    if (!json)
                        out() << (held ? "differs   " : "missing   ") << key.id << "  " << key.stamp << '\n';
                }
            }
            if (q.lastError().isValid()) {
                err() << "index: " << q.lastError().text() << '\n';
                return -1;
            }
            return rows;
        };
        const qint64 rows = compare(BodyIndexSync::storedBodies(), [](const BodyIndex::Key &k) { return k; });
        if (rows < 0)
            return 1;
        const qint64 texts = !SearchTexts::present(db)
                                 ? 0
                                 : compare(BodyIndexSync::storedTexts(),
                                           [](const BodyIndex::Key &k) { return BodyIndex::textsKey(k); });
        if (texts < 0)
            return 1;
        const qint64 extra = index.documentCount() - (rows + texts - missing);
        // The files themselves: a changed byte anywhere in the postings.
        const std::optional<QString> damage = index.damage();
        if (damage) {
            report.insert("damage", *damage);
            if (!json)
                out() << "damaged   " << *damage << '\n';
        }
        report.insert("checked", rows);
        report.insert("missing", missing);
        report.insert("differing", differing);
        report.insert("extra", extra);
        if (missing || differing || extra || damage)
            rc = 1;
    }
    if (json) {
        out() << QJsonDocument(report).toJson(QJsonDocument::Indented);
    } else {
        for (auto it = report.begin(); it != report.end(); ++it)
            out() << it.key() << ": " << it.value().toVariant().toString() << '\n';
    }
    return rc;
}

} // namespace cli
