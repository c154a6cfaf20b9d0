#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// A throw-away home for one test: its own user and system configuration
// folders, runtime folder and program folder, set through the XDG variables
// the program reads, and put back afterwards.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const { return root() + "/home-config"; }
    QString systemConfig() const { return root() + "/etc-xdg"; }
    QString runtime() const { return root() + "/run"; }
    QString cacheHome() const { return root() + "/cache"; }
    QString programDir() const { return root() + "/prog/"; }   // ends in "/", like the program's

    QString individual() const { return configHome() + "/Brivane/QuernalDB"; }
    QString common() const { return systemConfig() + "/Brivane/QuernalDB"; }
    QString initial() const { return programDir() + "config"; }

    // The environment a child process needs to live in this home.
    QStringList environment() const;
    // The same with a temporary folder of this home's own: a command-line
    // run's working folders land there.
    QStringList environmentWithTemp() const;

    // quernal-cli run in this home and waited for; code -1 when it crashed or
    // did not end within the time (it is then killed).
    struct CliRun
    {
        int code;
        QByteArray out, err;
    };
    // What a run needs beyond its arguments.
    struct CliOptions
    {
        int timeoutMs = 60000;
        QByteArray input;           // its standard input, closed after (always closed: no run waits on it)
        QStringList environment;    // "NAME=value" over the home's own
        QString workingDirectory;   // empty: the test's own
    };
    CliRun runCli(const QStringList &args, int timeoutMs = 60000) const;
    CliRun runCli(const QStringList &args, const CliOptions &options) const;
    static QString cliPath();
    // Any other program (a reader, a cipher, a helper) run the same way, in
    // the test's own environment with the options' entries over it.
    static CliRun runProgram(const QString &program, const QStringList &args);
    static CliRun runProgram(const QString &program, const QStringList &args, const CliOptions &options);

    // A run the test watches, reads, signals or kills while it goes; started
    // as runCli starts one, and never outliving the test.
    class CliProcess : public QProcess
    {
    public:
        explicit CliProcess(const TestEnv &env);
        CliProcess(const TestEnv &env, const CliOptions &options);
        ~CliProcess() override;
        void start(const QStringList &args);
        // Standard output read until `enough` holds on all read so far, the
        // run ends or the time is up; returns all read.
        QByteArray readUntil(const std::function<bool(const QByteArray &)> &enough, int timeoutMs);
        bool signal(int sig);
        // Waited for as runCli waits: killed when it has not ended in time.
        CliRun finish(int timeoutMs);

    private:
        QStringList m_env;
        QByteArray m_input;
    };

    static void writeFile(const QString &path, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
    bool m_had[4] = {};
};
