/*
 * Puts the same messages into three outside search engines and asks each for one keyword as a
 * phrase, all behind one interface. notmuch and Groonga are driven as child processes through
 * run(), which times each whole process and gathers its output. Their add writes input files (one
 * mail file per message, or one command file of JSON rows), and build hands those to the program,
 * then checks its message count against the number added. FTS5 keeps rows in memory until build
 * inserts them in one transaction inside this process; without SQLite it only reports why it
 * cannot run. benchPeers makes one of each.
 */
#include "BenchPeers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#ifdef QUERNAL_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include <sys/stat.h>

// st_blocks counts 512-byte units whatever the file system's block size, so a file with holes
// counts only what is allocated; lstat does not follow links, and a path it cannot stat adds 0.
qint64 diskBytes(const QString &path)
{
    auto one = [](const QString &f) -> qint64 {
        struct stat st {};
        return ::lstat(QFile::encodeName(f).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
    };
    if (!QFileInfo(path).isDir())
        return one(path);
    qint64 n = 0;
    // Hidden takes in dot entries such as notmuch's .notmuch folder beneath its mail; only files
    // are summed, not the folders' own blocks.
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += one(it.next());
    return n;
}

namespace {
// Generous bounds: a wait never hangs the benchmark, yet a slow build is no failure.
constexpr int kBuildWaitMs = 4 * 3600 * 1000;
constexpr int kQueryWaitMs = 10 * 60 * 1000;

// What one child process gave: ok only on a normal exit with code 0; ms stays 0 when the program
// did not start or was killed.
struct Ran
{
    bool ok = false;
    QByteArray out;
    QString error;
    double ms = 0;
};

// Times from start to exit, so ms includes process start-up as a user's own run would; stdinFile,
// when given, becomes the child's standard input.
Ran run(const QString &program, const QStringList &args, const QProcessEnvironment &env, int waitMs,
        const QString &stdinFile = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    Ran r;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // Sixty seconds to start; a program that cannot start gives ok false, empty out and the reason
    // in error.
    if (!p.waitForStarted(60000)) {
        r.error = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    // Read as it comes: a large answer must not fill the pipe and stall the child.
    while (p.state() != QProcess::NotRunning && t.elapsed() < waitMs) {
        // waitForReadyRead returns after at most a second even when nothing comes, so the loop
        // rechecks the state and the deadline at least once a second.
        p.waitForReadyRead(1000);
        r.out += p.readAllStandardOutput();
    }
    // Still running at the deadline: killed and reaped so no child outlives the benchmark; its
    // partial output stays in out but ok stays false.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(60000);
        r.error = program + QStringLiteral(": no answer within %1 s").arg(waitMs / 1000);
        return r;
    }
    // Time taken before the last read, so draining the pipe after exit is not counted.
    r.ms = t.nsecsElapsed() / 1e6;
    r.out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Only the first argument names the command, e.g. "notmuch search: exit 1: …", and stderr is
    // cut to its first 400 bytes.
    if (!r.ok)
        r.error = QStringLiteral("%1 %2: exit %3: %4")
                      .arg(program, args.value(0))
                      .arg(p.exitCode())
                      .arg(QString::fromUtf8(err.left(400)).trimmed());
    return r;
}

// For the text a"b, toJson gives ["a\"b"]; cutting the first and last byte leaves "a\"b", quotes
// and escapes included, ready to paste into a JSON row.
QByteArray jsonString(const QString &s)
{
    // QJsonDocument escapes as JSON wants; an array of one, its brackets cut.
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

class Notmuch : public BenchPeer
{
public:
    // The environment is set even when notmuch is missing; the mail folder and the config naming
    // it as the database path are written only when the program was found. Empty tags and
    // exclude_tags mean new messages get no tags and no search hides any.
    explicit Notmuch(const QString &folder)
        : m_mail(folder + QStringLiteral("/mail")), m_program(QStandardPaths::findExecutable(QStringLiteral("notmuch")))
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("NOTMUCH_CONFIG"), folder + QStringLiteral("/notmuch-config"));
        m_env.insert(QStringLiteral("XAPIAN_CJK_NGRAM"), QStringLiteral("1"));
        if (m_program.isEmpty())
            return;
        QDir().mkpath(m_mail);
        QFile config(folder + QStringLiteral("/notmuch-config"));
        if (config.open(QIODevice::WriteOnly))
            config.write("[database]\npath=" + QFile::encodeName(m_mail) +
                         "\n[user]\nname=Bench\nprimary_email=bench@example.jp\n[new]\ntags=\n"
                         "[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n");
    }
    QString name() const override { return QStringLiteral("notmuch"); }
    QString missing() const override
    {
        return m_program.isEmpty() ? QStringLiteral("notmuch not installed (apt-get install notmuch)") : QString();
    }
    // m_count / 1000 names the folder, padded to four digits, so message 2345 goes to
    // mail/0002/cur/2345.eml; a folder is made when its first message, a count that is a multiple
    // of 1000, arrives.
    bool add(const QString &id, const QString &body) override
    {
        // A thousand files a folder, as mail folders go.
        const QString dir = m_mail + QStringLiteral("/%1/cur").arg(m_count / 1000, 4, 10, QChar(u'0'));
        if (m_count % 1000 == 0)
            QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/%1.eml").arg(m_count++));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QString text = body;
        // CRLF becomes LF as mail files on disk hold it; the headers are the same for every
        // message except Message-ID, which carries id so search output maps back to it.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QByteArray mail = "From: Bench <bench@example.jp>\nTo: archive@example.jp\nSubject: bench\n"
                                "Date: Fri, 1 Jan 2016 00:00:00 +0000\nMessage-ID: " +
                                id.toUtf8() +
                                "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                                "Content-Transfer-Encoding: 8bit\n\n" +
                                text.toUtf8();
        // True only when every byte was written.
        return f.write(mail) == mail.size();
    }
    // Only notmuch new is the index build; the count afterwards checks that every written file
    // became a message, so searches run over the whole collection.
    bool build(QString *error) override
    {
        const Ran r = run(m_program, {QStringLiteral("new"), QStringLiteral("--quiet")}, m_env, kBuildWaitMs);
        if (!r.ok) {
            *error = r.error;
            return false;
        }
        const Ran c = run(m_program, {QStringLiteral("count"), QStringLiteral("*")}, m_env, kQueryWaitMs);
        // count prints a number and a newline; unreadable output gives 0, which fails unless
        // nothing was added.
        if (c.out.trimmed().toLongLong() != m_count) {
            *error = QStringLiteral("notmuch holds %1 messages of %2").arg(QString::fromUtf8(c.out.trimmed())).arg(m_count);
            return false;
        }
        return true;
    }
    // notmuch keeps its database in .notmuch under the mail path, so the mail files themselves are
    // left out of the size.
    qint64 indexBytes() const override { return diskBytes(m_mail + QStringLiteral("/.notmuch")); }
    Found find(const QString &keyword) override
    {
        QString q = keyword;
        // A double quote inside the phrase is written twice; body: limits the match to the message
        // body.
        q.replace(u'"', QStringLiteral("\"\""));
        const Ran r = run(m_program,
                          {QStringLiteral("search"), QStringLiteral("--output=messages"),
                           QStringLiteral("body:\"") + q + u'"'},
                          m_env, kQueryWaitMs);
        Found f;
        if (!r.ok) {
            f.note = r.error;
            return f;
        }
        f.ran = true;
        f.ms = r.ms;
        // --output=messages prints one id: line per match, the Message-ID without brackets; they
        // are put back so ids compare with those handed to add.
        for (const QByteArray &line : r.out.split('\n'))
            if (line.startsWith("id:"))
                f.ids << u'<' + QString::fromUtf8(line.mid(3)) + u'>';
        return f;
    }

private:
    QString m_mail, m_program;
    QProcessEnvironment m_env;
    qint64 m_count = 0;
};

class Groonga : public BenchPeer
{
public:
    // Begins the command file build feeds to groonga: the Mails table keyed by Message-ID, its
    // body column, and an opened load array that add fills row by row.
    explicit Groonga(const QString &folder)
        : m_db(folder + QStringLiteral("/groonga/db")), m_commands(folder + QStringLiteral("/groonga.commands")),
          m_program(QStandardPaths::findExecutable(QStringLiteral("groonga")))
    {
        m_env = QProcessEnvironment::systemEnvironment();
        if (m_program.isEmpty())
            return;
        QDir().mkpath(folder + QStringLiteral("/groonga"));
        m_file.setFileName(m_commands);
        if (m_file.open(QIODevice::WriteOnly))
            m_file.write("table_create Mails TABLE_HASH_KEY ShortText\n"
                         "column_create Mails body COLUMN_SCALAR LongText\n"
                         "load --table Mails\n[\n");
    }
    QString name() const override { return QStringLiteral("Groonga"); }
    QString missing() const override
    {
        return m_program.isEmpty() ? QStringLiteral("groonga not installed (apt-get install groonga-bin)") : QString();
    }
    bool add(const QString &id, const QString &body) override
    {
        // The first row has no leading comma and every later one starts with one, so the array
        // stays valid JSON once build closes it; the second row begins ",\n{"_key":".
        const QByteArray row = (m_count++ ? ",\n" : "") + QByteArray("{\"_key\":") + jsonString(id) +
                               ",\"body\":" + jsonString(body) + '}';
        return m_file.write(row) == row.size();
    }
    bool build(QString *error) override
    {
        // The index made after the load, the faster way Groonga offers for a whole collection.
        m_file.write("\n]\n"
                     "table_create Terms TABLE_PAT_KEY ShortText --default_tokenizer TokenBigram "
                     "--normalizer NormalizerAuto\n"
                     "column_create Terms mails_body COLUMN_INDEX|WITH_POSITION Mails body\n");
        m_file.close();
        // -n creates the database at m_db and the whole command file arrives on standard input, so
        // load, lexicon and index creation are all timed in this one process.
        const Ran r = run(m_program, {QStringLiteral("-n"), m_db}, m_env, kBuildWaitMs, m_commands);
        // Each command answers [[code,…],…]; a negative code is a failure.
        if (!r.ok || r.out.contains("[[-")) {
            *error = r.ok ? QStringLiteral("groonga: ") + QString::fromUtf8(r.out.left(600)) : r.error;
            return false;
        }
        // Kept when groonga failed; removed only after a clean build.
        QFile::remove(m_commands);
        // --limit 0 asks for no rows, so select puts only the hit count in ids, here the number of
        // loaded rows.
        const Found all = select({QStringLiteral("--limit"), QStringLiteral("0")});
        if (all.ids.value(0).toLongLong() != m_count) {
            *error = QStringLiteral("Groonga holds %1 messages of %2").arg(all.ids.value(0)).arg(m_count);
            return false;
        }
        return true;
    }
    // Groonga writes several files beside db, so the whole groonga folder is measured.
    qint64 indexBytes() const override { return diskBytes(QFileInfo(m_db).path()); }
    Found find(const QString &keyword) override
    {
        QString q = keyword;
        // Backslashes are escaped first, so those added before quotes are not doubled again;
        // --limit -1 asks for every hit, not a first page.
        q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return select({QStringLiteral("--match_columns"), QStringLiteral("body"), QStringLiteral("--query"),
                       u'"' + q + u'"', QStringLiteral("--output_columns"), QStringLiteral("_key"),
                       QStringLiteral("--limit"), QStringLiteral("-1")});
    }

private:
    // `select` on Mails; ids holds the count first when no keys are asked for.
    Found select(const QStringList &args)
    {
        Found f;
        const Ran r = run(m_program, QStringList{m_db, QStringLiteral("select"), QStringLiteral("--table"),
                                                 QStringLiteral("Mails")} + args,
                          m_env, kQueryWaitMs);
        // Groonga answers [[status, …], body]; a status other than 0, or output that is not JSON,
        // counts as failure.
        const QJsonArray answer = QJsonDocument::fromJson(r.out).array();
        if (!r.ok || answer.at(0).toArray().at(0).toInt() != 0) {
            f.note = r.ok ? QStringLiteral("groonga: ") + QString::fromUtf8(r.out.left(400)) : r.error;
            return f;
        }
        // The body's first element is the result: [[count], [[column, type], …], row, row, …], so
        // rows start at index 2.
        const QJsonArray result = answer.at(1).toArray().at(0).toArray();
        f.ran = true;
        f.ms = r.ms;
        // Decided by the arguments, not by the answer: asking for _key leaves the count out and
        // ids holds keys alone.
        if (!args.contains(QStringLiteral("_key")))
            f.ids << QString::number(result.at(0).toArray().at(0).toInteger());
        // [[count], [[column, type]], [key], …]
        for (qsizetype i = 2; i < result.size(); ++i)
            f.ids << result.at(i).toArray().at(0).toString();
        return f;
    }

    QString m_db, m_commands, m_program;
    QProcessEnvironment m_env;
    QFile m_file;
    qint64 m_count = 0;
};

#ifdef QUERNAL_BENCH_SQLITE
// add only holds the rows in memory, so all SQLite work, and all that is timed, falls in build.
class Fts5 : public BenchPeer
{
public:
    explicit Fts5(const QString &folder) : m_path(folder + QStringLiteral("/fts5.sqlite")) {}
    // sqlite3_close does nothing for a null handle, so a peer whose build never opened the
    // database closes nothing.
    ~Fts5() override { sqlite3_close(m_db); }
    QString name() const override { return QStringLiteral("SQLite FTS5 trigram"); }
    QString missing() const override { return {}; }
    bool add(const QString &id, const QString &body) override
    {
        m_rows.push_back({id.toUtf8(), body.toUtf8()});
        return true;
    }
    bool build(QString *error) override
    {
        auto fail = [&](const char *what) {
            *error = QStringLiteral("sqlite %1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        };
        if (sqlite3_open(QFile::encodeName(m_path).constData(), &m_db) != SQLITE_OK)
            return fail("open");
        // The trigram tokenizer matches substrings, case kept with case_sensitive 1; BEGIN opens
        // one transaction so all inserts commit together rather than one commit per row.
        if (sqlite3_exec(m_db,
                         "CREATE VIRTUAL TABLE mails USING fts5(id UNINDEXED, body, tokenize='trigram case_sensitive 1');"
                         "BEGIN;",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("create");
        sqlite3_stmt *ins = nullptr;
        if (sqlite3_prepare_v2(m_db, "INSERT INTO mails(id, body) VALUES (?, ?)", -1, &ins, nullptr) != SQLITE_OK)
            return fail("prepare");
        for (const auto &[id, body] : m_rows) {
            // SQLITE_STATIC lets SQLite read the bytes without copying; m_rows keeps them alive
            // past each step.
            sqlite3_bind_text(ins, 1, id.constData(), int(id.size()), SQLITE_STATIC);
            sqlite3_bind_text(ins, 2, body.constData(), int(body.size()), SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE) {
                sqlite3_finalize(ins);
                return fail("insert");
            }
            // Resetting lets the same prepared statement take the next row's bindings.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        if (sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("commit");
        // Rows are freed once committed; shrink_to_fit also gives back the vector's capacity.
        m_rows.clear();
        m_rows.shrink_to_fit();
        return true;
    }
    qint64 indexBytes() const override { return diskBytes(m_path); }
    Found find(const QString &keyword) override
    {
        Found f;
        // A trigram index needs three characters; size counts UTF-16 units, so a 2-kanji keyword
        // gets ran false and this note.
        if (keyword.size() < 3) {
            f.note = QStringLiteral("n.a. (under 3 characters)");
            return f;
        }
        QString q = keyword;
        q.replace(u'"', QStringLiteral("\"\""));
        // A quoted phrase makes FTS5 take the keyword as text, not as query syntax; inner quotes
        // are doubled.
        const QByteArray phrase = (u'"' + q + u'"').toUtf8();
        QElapsedTimer t;
        // The time covers preparing the statement and reading every id, the in-process counterpart
        // of a whole child run.
        t.start();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT id FROM mails WHERE mails MATCH ?", -1, &st, nullptr) != SQLITE_OK) {
            f.note = QString::fromUtf8(sqlite3_errmsg(m_db));
            return f;
        }
        sqlite3_bind_text(st, 1, phrase.constData(), int(phrase.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            f.ids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        f.ms = t.nsecsElapsed() / 1e6;
        // ran is true only when stepping reached the end; an error part way keeps the ids so far
        // and adds a note.
        f.ran = rc == SQLITE_DONE;
        if (!f.ran)
            f.note = QString::fromUtf8(sqlite3_errmsg(m_db));
        return f;
    }

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
    std::vector<std::pair<QByteArray, QByteArray>> m_rows;
};
#else
// Without SQLite, missing gives the reason so the peer is left out; build fails if called anyway.
class Fts5 : public BenchPeer
{
public:
    explicit Fts5(const QString &) {}
    QString name() const override { return QStringLiteral("SQLite FTS5 trigram"); }
    QString missing() const override
    {
        return QStringLiteral("built without SQLite (apt-get install libsqlite3-dev, then configure again)");
    }
    bool add(const QString &, const QString &) override { return true; }
    bool build(QString *) override { return false; }
    qint64 indexBytes() const override { return 0; }
    Found find(const QString &) override { return {}; }
};
#endif
} // namespace

// Fixed order: notmuch, Groonga, FTS5; constructors only prepare files under folder, and a missing
// program shows in missing(), not here.
std::vector<std::unique_ptr<BenchPeer>> benchPeers(const QString &folder)
{
    std::vector<std::unique_ptr<BenchPeer>> out;
    out.push_back(std::make_unique<Notmuch>(folder));
    out.push_back(std::make_unique<Groonga>(folder));
    out.push_back(std::make_unique<Fts5>(folder));
    return out;
}
