/*
 * Runs a MailImport for a dialog and turns its counts into the texts the user reads. run() resets
 * the stop flag, gives the import a stop check that reads the atomic flag and a progress callback
 * that fills one Status, works out the remaining time and passes the Status to onStatus. It marks
 * the Summary interrupted when a stop was asked. The static helpers share problemsText, whose
 * every line begins with "\r\n", so reasonsText cuts the first break and windowMessage keeps its
 * own lines first.
 */
#include "ImportRun.h"

#include <QLocale>

#include <cmath>

// By messages when a total is known, e.g. 150 of 2,000 gives 75; otherwise by bytes; capped at
// 1000 when the count overruns the total, and 0 when neither total is known.
int ImportRun::Status::permille() const
{
    if (total > 0)
        return int(std::min<qint64>(1000, qint64(messages) * 1000 / total));
    if (bytesTotal > 0)
        return int(std::min<qint64>(1000, bytesDone * 1000 / bytesTotal));
    return 0;
}

ImportRun::ImportRun(const QString &connectionName, ParameterTable &params, const QString &workFolder)
    : m_import(connectionName, params, workFolder)
{
}

MailImport::Summary ImportRun::run(const QList<ImportSource> &sources)
{
    // Cleared first, so a run after a stopped one does not end at once.
    m_stop = false;
    Status st;
    m_import.stopRequested = [this] { return m_stop.load(); };
    // The lambda holds `st` by reference and is only called while m_import.run() below runs, so
    // the Status outlives every call. `total` is read again each time, so a count set by another
    // thread shows in the next Status.
    m_import.onProgress = [&](const MailImport::Progress &p) {
        st.total = total;   // a count may come in while the run goes
        st.messages = p.messages;
        st.bytesDone = p.bytesDone;
        st.bytesTotal = p.bytesTotal;
        st.seconds = p.seconds;
        // Bytes tell the part done better than messages of any size do.
        const double fraction = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal)
                                : total > 0      ? double(p.messages) / total
                                                 : 0.0;
        // Bytes are preferred here, while permille() prefers messages, so the percent and the
        // remaining time can rest on different measures.
        st.remaining = remainingSeconds(fraction, p.seconds);
        if (onStatus)
            onStatus(st);
    };
    MailImport::Summary s = m_import.run(sources);
    // MailImport treats a stop as an ordinary end and commits; only here is that end marked as
    // interrupted.
    if (m_stop)
        s.interrupted = true;   // stopped by the user, what came before committed
    return s;
}

// Work done so far scaled to the part still left: 25% done in 40 s gives 40 × 0.75 / 0.25 = 120 s.
// Under 1% or under one second gives -1; 100% or more gives 0.
double ImportRun::remainingSeconds(double fractionDone, double seconds)
{
    // Below a second or a percent the rate says little yet.
    if (fractionDone < 0.01 || seconds < 1.0)
        return -1;
    if (fractionDone >= 1.0)
        return 0;
    return seconds * (1.0 - fractionDone) / fractionDone;
}

QString ImportRun::number(qint64 n)
{
    // Built once; the Japanese locale groups digits with commas, so 1478 reads "1,478".
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(n);
}

QString ImportRun::progressText(const Status &s)
{
    // A known total (0 included) gives "done / total"; the percent is permille / 10 cut down, so
    // 75 shows as 7%.
    QString text = s.total >= 0
                       ? QStringLiteral("%1 / %2 件 (%3%)").arg(number(s.messages), number(s.total)).arg(s.permille() / 10)
                       : QStringLiteral("%1 件 (%2%)").arg(number(s.messages)).arg(s.permille() / 10);
    if (s.remaining < 0) {
        text += QStringLiteral("  残り時間を計っています");
    } else {
        // Rounded up, so 79.2 s shows "1 分 20 秒"; from an hour on the seconds are dropped, 3725 s
        // reads "1 時間 2 分".
        const qint64 r = qint64(std::ceil(s.remaining));
        if (r >= 3600)
            text += QStringLiteral("  残り 約 %1 時間 %2 分").arg(r / 3600).arg((r % 3600) / 60);
        else if (r >= 60)
            text += QStringLiteral("  残り 約 %1 分 %2 秒").arg(r / 60).arg(r % 60);
        else
            text += QStringLiteral("  残り 約 %1 秒").arg(r);
    }
    return text;
}

QString ImportRun::countsText(const MailImport::Summary &s)
{
    // Skipped items are counted as failures in this line, unlike windowMessage, which shows them
    // apart.
    QString text = QStringLiteral("新規 %1 件、置換 %2 件、変更なし %3 件、失敗 %4 件")
                       .arg(number(s.registered), number(s.replaced), number(s.unchanged), number(s.failed + s.skipped));
    if (s.interrupted)
        text += QStringLiteral("\n中止しました。それまでに登録したメールは残っています (次の取り込みで続きを登録します)");
    return text;
}

namespace {

// At most `limit` events, each on a new line as its place, then whatever `line` gives for it; a
// "…" line marks that more were left out.
template <typename Line>
void listed(QString &text, const QList<MailImport::Event> &events, int limit, Line line)
{
    for (int i = 0; i < events.size() && i < limit; ++i)
        text += QStringLiteral("\r\n") + events[i].place.text() + line(events[i]);
    if (events.size() > limit)
        text += QStringLiteral("\r\n…");
}

// Each kind is a heading with its count followed by its listed places; empty when the Summary has
// nothing to report.
QString problemsText(const MailImport::Summary &s, int limit)
{
    QString text;
    listed(text, s.problems, limit, [](const MailImport::Event &e) { return QStringLiteral(": ") + e.reason; });
    // Messages that may hold others: a "From " line was left in the body.
    if (!s.doubts.isEmpty())
        text += QStringLiteral("\r\n区切りか本文か決められない「From 」行を本文のままにしたメール %1 件 (ほかのメールを含むかもしれません)")
                    .arg(s.doubts.size());
    listed(text, s.doubts, limit, [](const MailImport::Event &e) { return QStringLiteral(": ") + e.doubtShown; });
    // Encrypted bodies stored without their plain text: nobody is asked during an import.
    if (!s.notDecrypted.isEmpty())
        text += QStringLiteral("\r\n暗号化された本文を復号できずに登録したメール %1 件 (取り込みの間はパスフレーズを尋ねません)")
                    .arg(s.notDecrypted.size());
    // Only the place is listed for a body that was not decrypted.
    listed(text, s.notDecrypted, limit, [](const MailImport::Event &) { return QString(); });
    // Attachments whose words the search cannot find: the messages are stored all the same.
    if (!s.textsNotRead.isEmpty())
        text += QStringLiteral("\r\n添付ファイルの文字を読めなかったメール %1 件 (メールは登録済み、その添付の中身は検索で見つかりません)")
                    .arg(s.textsNotRead.size());
    listed(text, s.textsNotRead, limit, [](const MailImport::Event &e) {
        return QStringLiteral(": ") + e.textsNotRead.join(QStringLiteral("; "));
    });
    return text;
}

} // namespace

QString ImportRun::reasonsText(const MailImport::Summary &s, int limit)
{
    QString text = problemsText(s, limit);
    // Put before the problems so the date note comes first; as every piece begins with "\r\n",
    // mid(2) drops just the first break, and nothing to report gives an empty text.
    if (s.datedByFallback > 0)
        text.prepend(QStringLiteral("\r\nDate欄で日時のわからないメール %1 件は、受信記録・From 行・ファイルの日時で登録しました")
                         .arg(s.datedByFallback));
    return text.mid(2);   // without the first line break
}

QString ImportRun::windowMessage(const MailImport::Summary &s)
{
    // Plain arg() here, so the counts are not grouped by number().
    QString text = QStringLiteral("登録 %1 件、置換 %2 件、スキップ %3 件、失敗 %4 件、登録済みで変更なし %5 件")
                       .arg(s.registered)
                       .arg(s.replaced)
                       .arg(s.skipped)
                       .arg(s.failed)
                       .arg(s.unchanged);
    if (s.datedByFallback > 0)
        text += QStringLiteral("\r\nDate欄で日時のわからないメール %1 件は、受信記録・From 行・ファイルの日時で登録しました")
                    .arg(s.datedByFallback);
    // The first few problems with their places; the command line lists them all.
    text += problemsText(s, 10);
    if (s.interrupted)
        text += QStringLiteral("\r\n中止しました。それまでに登録したメールは残っています (次の取り込みで続きを登録します)");
    return text;
}
