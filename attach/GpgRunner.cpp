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

namespace {
// GnuPG stops a little past the limit: a plaintext it cut off is always
// longer than the limit, whatever its buffer size.
constexpr qint64 kOutputSlack = 8 * 1024 * 1024;
} // namespace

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

QString GpgRunner::tooLargeText()
{
    return QStringLiteral("復号結果が大きすぎるため表示しません (too large)");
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

QStringList GpgRunner::arguments(const QString &output, const QString &input, qint64 maxOutput)
{
    return {QStringLiteral("--status-fd"), QStringLiteral("1"),         QStringLiteral("--max-output"),
            QString::number(maxOutput),   QStringLiteral("--output"),   output,
            QStringLiteral("--quiet"),    QStringLiteral("--decrypt"), input};
}

qint64 GpgRunner::outputLimitFor(qint64 inputBytes)
{
    // Text compresses a few times over; far more is a bomb. The cap keeps
    // the reading of the plaintext within a few hundred megabytes.
    constexpr qint64 MiB = 1024 * 1024;
    return qBound(32 * MiB, 16 * qMax<qint64>(inputBytes, 0), 256 * MiB);
}

void GpgRunner::Status::line(const QByteArray &statusLine)
{
    static const QByteArray prefix = "[GNUPG:] ";
    if (!statusLine.startsWith(prefix))
        return;
    const QByteArray rest = statusLine.mid(prefix.size()).trimmed();
    const QByteArray keyword = rest.left(rest.indexOf(' ') < 0 ? rest.size() : rest.indexOf(' '));
    if (keyword == "DECRYPTION_OKAY")
        decryptionOkay = true;
    else if (keyword == "DECRYPTION_FAILED" || keyword == "BADMDC")
        decryptionFailed = true;
    else if (keyword == "NO_SECKEY")
        noSecretKey = true;
    else if (keyword == "DECRYPTION_KEY")
        keyUsed = true;
    else if (keyword == "ERRSIG" || keyword == "NO_PUBKEY" || keyword == "BADSIG" || keyword == "EXPSIG" ||
             keyword == "EXPKEYSIG" || keyword == "REVKEYSIG")
        signatureTrouble = true;
}

bool GpgRunner::Status::good(int exitCode) const
{
    // Any other trouble (a write error, an output cut at the size limit)
    // also ends with 2, after DECRYPTION_OKAY: only a signature explains it.
    return decryptionOkay && !decryptionFailed && (exitCode == 0 || signatureTrouble);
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
        bool tooLarge = false;
        Status status;
        QByteArray pending;   // a status line not yet ended
        QByteArray errors;    // the end of GnuPG's own messages
    };
    const qint64 limit = outputLimit > 0 ? outputLimit : outputLimitFor(QFileInfo(input).size());
    auto state = std::make_shared<RunState>();
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    auto readStatus = [p, state] {
        state->pending += p->readAllStandardOutput();
        for (qsizetype nl = state->pending.indexOf('\n'); nl >= 0; nl = state->pending.indexOf('\n')) {
            state->status.line(state->pending.left(nl));
            state->pending.remove(0, nl + 1);
        }
        if (state->pending.size() > 65536)   // no status line is that long
            state->pending.clear();
    };
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, readStatus);
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p, state] {
        state->errors = (state->errors + p->readAllStandardError()).right(4096);
    });
    auto finish = [this, p, state, onEnd, output, limit, readStatus](bool started, bool normal, int code) {
        if (state->ended)
            return;
        state->ended = true;
        if (started) {
            readStatus();
            state->status.line(state->pending);
            state->pending.clear();
            state->errors = (state->errors + p->readAllStandardError()).right(4096);
        }
        // Only a run GnuPG's status lines call decrypted counts: a
        // manipulated message still leaves an output behind.
        const QFileInfo out(output);
        state->tooLarge = out.exists() && out.size() > limit;
        state->ok = started && normal && state->status.good(code) && !state->tooLarge;
        m_last = state->ok ? Outcome::Decrypted : state->tooLarge ? Outcome::TooLarge : Outcome::Failed;
        if (state->ok)
            m_reason.clear();
        else if (!started)
            m_reason = QStringLiteral("GnuPG could not be started");
        else if (state->tooLarge)
            m_reason = QStringLiteral("the decrypted output is too large (over %1 bytes)").arg(limit);
        else if (state->status.noSecretKey && !state->status.keyUsed)
            m_reason = QStringLiteral("no secret key for it in the keyring");
        else if (state->status.decryptionFailed)
            m_reason = QStringLiteral("decryption failed: the encrypted data are damaged or were changed");
        else {
            const QList<QByteArray> lines = state->errors.trimmed().split('\n');
            m_reason = QStringLiteral("GnuPG did not decrypt it");
            if (!lines.last().isEmpty())
                m_reason += QStringLiteral(" (") + QString::fromUtf8(lines.last().trimmed()) + u')';
        }
        if (!state->ok)
            QFile::remove(output);
        // Said at once: a body decrypted while a message is shown gets the
        // display's own status text afterwards.
        if (state->tooLarge)
            Prompt::current().message(tooLargeText(), Prompt::Kind::Warning);
        onEnd(state->ok);
        p->deleteLater();
    };
    QObject::connect(p, &QProcess::finished, p, [finish](int code, QProcess::ExitStatus how) {
        finish(true, how == QProcess::NormalExit, code);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(false, false, -1);
    });
    status(busyStatus);
    terminateState = false;
    m_last = Outcome::NotRun;
    m_reason.clear();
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
    p->start(gpg, arguments(output, input, limit + kOutputSlack));
    // When the program is ending the wait stops; the process, owned by the
    // runner, is ended with it.
    while (!state->ended && !givenUp && Delay(10)) {
    }
    timer1.stop();
    terminateState = true;
    if (!state->ended) {
        m_last = Outcome::GivenUp;
        m_reason = QStringLiteral("GnuPG did not end within %1 s (is it waiting for a passphrase?)").arg(timeoutMs / 1000.0);
    }
    status(!state->ended || state->ok ? doneText() : state->tooLarge ? tooLargeText() : failedText());
    return true;
}
