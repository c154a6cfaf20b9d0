/*
 * Gives each test its own XDG configuration, runtime and cache directories under a root, and runs
 * command-line programs against them. The constructor points this process's variables there and
 * the destructor restores them; environment() builds the same settings for child processes.
 * CliProcess starts the command-line program with that environment, writes the given input and
 * closes it, and finishRun turns an ended or hung run into an exit code and captured output.
 */
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>

namespace {
// The cache too: a served store's body index is kept there.
const char *kVars[4] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};

// `env` with `entries` ("NAME=value") over it: a later entry of a name wins.
QStringList withEntries(QStringList env, const QStringList &entries)
{
    // Every earlier entry of the same name is removed before the new one is appended; the name
    // keeps its '=' so A= does not match AB=. Example: {A=1, B=2} with {A=3, A=4} gives {B=2,
    // A=4}.
    for (const QString &kv : entries) {
        const QString name = kv.section('=', 0, 0) + '=';
        env.erase(std::remove_if(env.begin(), env.end(), [&](const QString &e) { return e.startsWith(name); }),
                  env.end());
        env << kv;
    }
    return env;
}

TestEnv::CliRun finishRun(QProcess &p, int timeoutMs)
{
    if (!p.waitForFinished(timeoutMs)) {
        // A run that hangs is a failure, never the 0 of a process not yet ended.
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError() + "\n(killed: no end in time)\n"};
    }
    // A crash also gives -1, so a test never mistakes it for a real exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
} // namespace

TestEnv::TestEnv()
{
    for (int i = 0; i < 4; ++i) {
        // Both whether a variable was set and its value are kept, so the destructor can tell unset
        // from empty.
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_saved[i] = qgetenv(kVars[i]);
    }
    QDir().mkpath(configHome());
    QDir().mkpath(systemConfig());
    QDir().mkpath(programDir());
    QDir().mkpath(runtime());
    // The runtime directory is made owner-only, as the XDG base directory rules require.
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(kVars[0], QFile::encodeName(configHome()));
    qputenv(kVars[1], QFile::encodeName(systemConfig()));
    qputenv(kVars[2], QFile::encodeName(runtime()));
    QDir().mkpath(cacheHome());
    qputenv(kVars[3], QFile::encodeName(cacheHome()));
}

TestEnv::~TestEnv()
{
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_saved[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QStringList TestEnv::environment() const
{
    // Starts from this process's environment and sets the four directories plus the offscreen
    // platform, so children need no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome());
    env.insert("XDG_CONFIG_DIRS", systemConfig());
    env.insert("XDG_RUNTIME_DIR", runtime());
    env.insert("XDG_CACHE_HOME", cacheHome());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env.toStringList();
}

QStringList TestEnv::environmentWithTemp() const
{
    QStringList e = environment();
    // TMPDIR under the root keeps a child's temporary files in the test's tree.
    e << "TMPDIR=" + root() + "/tmp";
    QDir().mkpath(root() + "/tmp");
    return e;
}

QString TestEnv::cliPath()
{
    return QStringLiteral(QUERNAL_BIN_DIR "/quernal-cli");
}

TestEnv::CliRun TestEnv::runCli(const QStringList &args, int timeoutMs) const
{
    CliOptions options;
    options.timeoutMs = timeoutMs;
    return runCli(args, options);
}

TestEnv::CliRun TestEnv::runCli(const QStringList &args, const CliOptions &options) const
{
    CliProcess p(*this, options);
    p.start(args);
    return p.finish(options.timeoutMs);
}

TestEnv::CliRun TestEnv::runProgram(const QString &program, const QStringList &args)
{
    return runProgram(program, args, CliOptions());
}

TestEnv::CliRun TestEnv::runProgram(const QString &program, const QStringList &args, const CliOptions &options)
{
    QProcess p;
    // Uses this process's environment with the option entries over it, without the offscreen
    // platform or TMPDIR that environment() adds.
    p.setEnvironment(withEntries(QProcessEnvironment::systemEnvironment().toStringList(), options.environment));
    if (!options.workingDirectory.isEmpty())
        p.setWorkingDirectory(options.workingDirectory);
    p.start(program, args);
    // Input is written only once started; closing the write channel gives the program end of
    // input.
    if (p.waitForStarted()) {
        p.write(options.input);
        p.closeWriteChannel();
    }
    return finishRun(p, options.timeoutMs);
}

TestEnv::CliProcess::CliProcess(const TestEnv &env) : CliProcess(env, CliOptions()) {}

// The environment is fixed at construction: the option entries over the test's environment with
// TMPDIR.
TestEnv::CliProcess::CliProcess(const TestEnv &env, const CliOptions &options)
    : m_env(withEntries(env.environmentWithTemp(), options.environment)), m_input(options.input)
{
    if (!options.workingDirectory.isEmpty())
        setWorkingDirectory(options.workingDirectory);
}

TestEnv::CliProcess::~CliProcess()
{
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished();
    }
}

void TestEnv::CliProcess::start(const QStringList &args)
{
    setEnvironment(m_env);
    QProcess::start(cliPath(), args);
    if (!waitForStarted())
        return;
    write(m_input);
    closeWriteChannel();
}

QByteArray TestEnv::CliProcess::readUntil(const std::function<bool(const QByteArray &)> &enough, int timeoutMs)
{
    QByteArray said;
    QElapsedTimer t;
    t.start();
    // Polls standard output in 50 ms steps until the predicate is satisfied, the time is up or the
    // process has ended; standard error is not read here.
    while (!enough(said) && t.elapsed() < timeoutMs && state() != QProcess::NotRunning) {
        waitForReadyRead(50);
        said += readAllStandardOutput();
    }
    return said;
}

bool TestEnv::CliProcess::signal(int sig)
{
    // Sends to the process itself, not a group; false when it has not started or kill fails.
    return processId() > 0 && ::kill(pid_t(processId()), sig) == 0;
}

TestEnv::CliRun TestEnv::CliProcess::finish(int timeoutMs)
{
    return finishRun(*this, timeoutMs);
}

void TestEnv::writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are created; a file that cannot be opened ends the test run.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray TestEnv::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
