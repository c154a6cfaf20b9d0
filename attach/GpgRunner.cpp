#include "GpgRunner.h"

#include "Delay.h"
#include "ParameterTable.h"
#include "Prompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <QTimer>

const QString &GpgRunner::busyText()
{
    static const QString t = QStringLiteral(
        "［GnuPGP]復号処理エージェント起動中です -- お待ちください（起動に長時間がかかる場合があります）");
    return t;
}

const QString &GpgRunner::timeoutText()
{
    static const QString t = QStringLiteral("GPG(Kleopatra) が機能していません\r\n"
                                            "パスキー入力画面が表示しないときはKleopatraを起動して再度実行してください");
    return t;
}

QString GpgRunner::doneText()
{
    return QStringLiteral("復号完了");
}

GpgRunner::GpgRunner(QObject *parent) : QObject(parent) {}

QString GpgRunner::program(const QString &gpgPath)
{
    const QString p = gpgPath.trimmed();
    if (ParameterTable::isUnset(p))
        return QStandardPaths::findExecutable(QStringLiteral("gpg"));   // the one the system has
    return QFileInfo(p).isFile() ? p : QString();
}

bool GpgRunner::configured(const QString &gpgPath)
{
    return !program(gpgPath).isEmpty();
}

QString GpgRunner::failedText()
{
    return QStringLiteral("GnuPGで復号できませんでした");
}

QString GpgRunner::stillRunningText()
{
    return QStringLiteral("前回のGnuPG処理がまだ終わっていません -- 終わってからもう一度どうぞ");
}

bool GpgRunner::busy() const
{
    for (const QProcess *p : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
        if (p->state() != QProcess::NotRunning)
            return true;
    return false;
}

QStringList GpgRunner::arguments(const QString &output, const QString &input)
{
    return {QStringLiteral("--output"), output, QStringLiteral("--quiet"), QStringLiteral("--decrypt"), input};
}

GpgRunner::~GpgRunner()
{
    // The end handlers reach into the window that owns this runner; when the
    // runner goes, the window is going too: a GnuPG still running is ended
    // without them.
    for (QProcess *p : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        p->disconnect();
        p->kill();
        p->waitForFinished(3000);
    }
}

bool GpgRunner::run(const QString &gpgPath, const QString &input, const QString &output, bool &terminateState,
                    const QString &notConfiguredMessage, const StatusFn &status, EndFn onEnd,
                    const QString &busyStatus)
{
    const QString gpg = program(gpgPath);
    if (gpg.isEmpty()) {
        Prompt::current().message(notConfiguredMessage, Prompt::Kind::Warning);
        return false;
    }
    // One GnuPG at a time: a run given up earlier may still end, and its
    // handler must not meet a newer run's files.
    if (busy()) {
        status(stillRunningText());
        return false;
    }
    // Whatever lies at the output path is not this run's plaintext.
    QFile::remove(output);
    if (QFileInfo::exists(output)) {
        status(failedText());
        return false;
    }
    // The run's own state: a handler that ends late touches nothing else.
    struct RunState
    {
        bool ended = false;
        bool ok = false;
    };
    auto state = std::make_shared<RunState>();
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    auto finish = [p, state, onEnd, output](bool ok) {
        if (state->ended)
            return;
        state->ended = true;
        // Only a run GnuPG calls good counts: a manipulated message still
        // gives an output, with exit code 2.
        state->ok = ok;
        if (!ok)
            QFile::remove(output);
        onEnd(ok);
        p->deleteLater();
    };
    QObject::connect(p, &QProcess::finished, p, [p, finish](int code, QProcess::ExitStatus how) {
        finish(how == QProcess::NormalExit && code == 0);
        Q_UNUSED(p);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(false);
    });
    status(busyStatus);
    terminateState = false;
    bool givenUp = false;
    QTimer timer1;
    timer1.setSingleShot(true);
    timer1.setInterval(timeoutMs);
    QObject::connect(&timer1, &QTimer::timeout, [&givenUp, state] {
        if (!state->ended) {
            Prompt::current().message(timeoutText(), Prompt::Kind::Warning);
            givenUp = true;
        }
    });
    timer1.start();
    p->start(gpg, arguments(output, input));
    // When the program is ending the wait stops; the process, owned by the
    // runner, is ended with it.
    while (!state->ended && !givenUp && Delay(10)) {
    }
    timer1.stop();
    terminateState = true;
    status(state->ended && !state->ok ? failedText() : doneText());
    return true;
}
