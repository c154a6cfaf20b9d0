#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Runs GnuPG to decrypt one file and waits for it while the window keeps
// working. GnuPG gets an argument list, never a shell line. If it has not
// ended after the agent time-out, the wait is given up with a warning; the
// process goes on and its end handler still runs when it ends, as long as
// the runner lives, touching only that run's files.
class GpgRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAgentTimeoutMs = 75000;
    static const QString &busyText();        // the status while GnuPG runs
    static const QString &timeoutText();     // the Kleopatra warning
    static QString doneText();               // "復号完了"

    explicit GpgRunner(QObject *parent = nullptr);
    ~GpgRunner() override;

    int timeoutMs = kAgentTimeoutMs;   // Timer1's interval; tests shorten it

    // The program to run: the parameter's, or, when it is unset, the gpg the
    // system has on its PATH; empty when there is none.
    static QString program(const QString &gpgPath);
    static bool configured(const QString &gpgPath);
    static QString failedText();        // GnuPG did not call the run good
    static QString stillRunningText();  // an earlier GnuPG is still running
    // An earlier GnuPG of this runner has not ended yet.
    bool busy() const;
    static QStringList arguments(const QString &output, const QString &input);

    using StatusFn = std::function<void(const QString &)>;
    // The process's end handler, with whether GnuPG called the run good (exit
    // code 0). After a failed run the output is already gone.
    using EndFn = std::function<void(bool ok)>;
    // Decrypts `input` into `output` and waits for it (terminateState false
    // meanwhile). The output path is cleared first. Returns false, having
    // said why, when GnuPG cannot be found, an earlier run still goes on,
    // or the output path cannot be cleared.
    bool run(const QString &gpgPath, const QString &input, const QString &output, bool &terminateState,
             const QString &notConfiguredMessage, const StatusFn &status, EndFn onEnd,
             const QString &busyStatus = busyText());
};
