#pragma once
// A throw-away Thunderbird profile made by Debian's thunderbird itself: the
// profile created by its -CreateProfile (which writes profiles.ini under the
// given home), then Thunderbird started headless on it until it has written
// its Local Folders (Trash, Unsent Messages and their .msf indexes), and
// ended by its process group's id. Messages are added afterwards by
// Python's mailbox module, into files where Thunderbird keeps its folders.
#include "ProcessGroup.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace ThunderbirdProfile {

// The profile's folder, or empty with `why` (no thunderbird, or it wrote nothing in time).
inline QString make(const QString &home, const QString &name, QString *why)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("thunderbird"));
    if (program.isEmpty()) {
        *why = QStringLiteral("thunderbird is not installed");
        return {};
    }
    const QString profile = home + QStringLiteral("/.thunderbird/") + name + QStringLiteral(".default");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
    {
        QProcess create;
        create.setProcessEnvironment(env);
        create.start(program, {QStringLiteral("--headless"), QStringLiteral("-CreateProfile"), name + u' ' + profile});
        if (!create.waitForFinished(60000) || create.exitCode() != 0) {
            create.kill();
            create.waitForFinished(5000);
            *why = QStringLiteral("thunderbird -CreateProfile failed: ") + QString::fromLocal8Bit(create.readAllStandardError());
            return {};
        }
    }
    // The local folders' account, as Thunderbird's account set-up writes it.
    TestEnv::writeFile(profile + QStringLiteral("/user.js"),
                       "user_pref(\"mail.accountmanager.accounts\", \"account1\");\n"
                       "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
                       "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                       "user_pref(\"mail.server.server1.type\", \"none\");\n"
                       "user_pref(\"mail.server.server1.hostname\", \"Local Folders\");\n"
                       "user_pref(\"mail.server.server1.userName\", \"nobody\");\n"
                       "user_pref(\"mail.server.server1.name\", \"Local Folders\");\n"
                       "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setChildProcessModifier([] { ::setsid(); });
    run.start(program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile});
    if (!run.waitForStarted(30000)) {
        *why = QStringLiteral("thunderbird did not start");
        return {};
    }
    const pid_t group = pid_t(run.processId());
    const QString local = profile + QStringLiteral("/Mail/Local Folders/");
    QElapsedTimer t;
    t.start();
    bool written = false;
    while (t.elapsed() < 120000 && run.state() != QProcess::NotRunning) {
        if (QFileInfo::exists(local + QStringLiteral("Trash.msf")) &&
            QFileInfo::exists(local + QStringLiteral("Unsent Messages.msf"))) {
            written = true;
            break;
        }
        QTest::qWait(100);
    }
    ProcessGroup::end(group, &run);
    if (!written) {
        *why = QStringLiteral("thunderbird wrote no Local Folders within two minutes");
        return {};
    }
    return profile;
}

// Messages as Python's mailbox module writes an mbox: `count` messages with
// subjects "<tag> n", bodies holding a "From " line it quotes.
inline bool writeMbox(const QString &path, const QString &tag, int count)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString script = QStringLiteral(
        "import mailbox, sys, email.message\n"
        "box = mailbox.mbox(sys.argv[1])\n"
        "for n in range(int(sys.argv[3])):\n"
        "    m = email.message.EmailMessage()\n"
        "    m['From'] = 'a@example.jp'\n"
        "    m['Subject'] = '%s %d' % (sys.argv[2], n)\n"
        "    m['Message-ID'] = '<%s.%d@example.jp>' % (sys.argv[2].replace(' ', '_'), n)\n"
        "    m['Date'] = 'Thu, 10 Dec 2026 09:%02d:00 +0900' % (n % 60)\n"
        "    m.set_content('line one\\n\\nFrom the body, quoted\\n')\n"
        "    box.add(m)\n"
        "box.flush()\n");
    const TestEnv::CliRun r =
        TestEnv::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, tag, QString::number(count)});
    return r.code == 0;
}

} // namespace ThunderbirdProfile
