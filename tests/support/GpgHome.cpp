/*
 * Sets up a throw-away GnuPG home with a test key that has no passphrase, and encrypts test data
 * with the gpg command line. Every gpg call goes through runGpg(), which feeds stdin and returns
 * stdout, or empty output on failure. The constructor points the process's GNUPGHOME at the home,
 * so calls without a home argument use it. OtherHome provides a second temporary home, passed only
 * to the child's environment, for a key the test home lacks.
 */
#include "GpgHome.h"

#include <QFile>
#include <QProcess>

namespace {
// Empty output doubles as the failure signal. Closing the write channel lets gpg see the end of
// its input.
QByteArray runGpg(const QStringList &args, const QByteArray &input, QString *error, const QString &home = {})
{
    QProcess p;
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GNUPGHOME", home);
        p.setProcessEnvironment(env);
    }
    p.start("gpg", QStringList{"--batch", "--yes", "--no-tty"} + args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}
} // namespace

GpgHome::GpgHome()
{
    // Whether the variable was set is kept apart from its value, so the destructor can restore an
    // unset variable as unset.
    m_had = qEnvironmentVariableIsSet("GNUPGHOME");
    m_saved = qgetenv("GNUPGHOME");
    // Owner-only permissions keep gpg from warning about an unsafe home directory.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("GNUPGHOME", QFile::encodeName(m_dir.path()));
    runGpg({"--passphrase", "", "--quick-gen-key", "Quernal Test <test@quernal.invalid>", "default", "default", "never"},
           {}, &m_error);
    // Success is judged by whether the key can be listed, not by the exit status of the generation
    // step.
    m_ok = !runGpg({"--list-secret-keys", "test@quernal.invalid"}, {}, &m_error).isEmpty();
}

GpgHome::~GpgHome()
{
    // The agents are killed before GNUPGHOME is restored, because gpgconf finds them through that
    // variable.
    QProcess::execute("gpgconf", {"--kill", "all"});
    if (m_had)
        qputenv("GNUPGHOME", m_saved);
    else
        qunsetenv("GNUPGHOME");
}

QByteArray GpgHome::encrypt(const QByteArray &plain, bool armour) const
{
    QStringList args{"--trust-model", "always", "--encrypt", "-r", "test@quernal.invalid"};
    if (armour)
        args.prepend("--armor");
    return runGpg(args, plain, nullptr);
}

namespace {
// A second home with its own key "other@quernal.invalid", its agent ended afterwards.
class OtherHome
{
public:
    OtherHome()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        runGpg({"--passphrase", "", "--quick-gen-key", "Other <other@quernal.invalid>", "default", "default", "never"},
               {}, nullptr, path());
    }
    ~OtherHome()
    {
        QProcess kill;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GNUPGHOME", path());
        kill.setProcessEnvironment(env);
        kill.start("gpgconf", {"--kill", "all"});
        kill.waitForFinished();
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
} // namespace

QByteArray GpgHome::encryptForSomeoneElse(const QByteArray &plain)
{
    OtherHome other;
    return runGpg({"--armor", "--trust-model", "always", "--encrypt", "-r", "other@quernal.invalid"}, plain, nullptr,
                  other.path());
}

QByteArray GpgHome::encryptSignedByStranger(const QByteArray &plain, bool armour) const
{
    OtherHome other;
    // The test key's public half is exported from the test home and imported into the stranger's
    // home, so the stranger can encrypt to it. The signer's key never travels the other way.
    runGpg({"--import"}, runGpg({"--armor", "--export", "test@quernal.invalid"}, {}, nullptr), nullptr, other.path());
    QStringList args{"--trust-model", "always", "--sign", "--local-user", "other@quernal.invalid",
                     "--encrypt",     "-r",     "test@quernal.invalid"};
    if (armour)
        args.prepend("--armor");
    return runGpg(args, plain, nullptr, other.path());
}
