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
// Owns one GnuPG child at a time and its files; the thread that made it (it needs an event loop); fails by its end texts, never by throwing.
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
    static QString tooLargeText();      // the plaintext is over the limit
    static QString stillRunningText();  // an earlier GnuPG is still running
    // An earlier GnuPG of this runner has not ended yet.
    bool busy() const;
    // GnuPG's status lines go to its standard output (the plaintext goes to
    // `output`); it stops writing a little past `maxOutput` bytes.
    static QStringList arguments(const QString &output, const QString &input, qint64 maxOutput);

    // The largest plaintext taken from an input of this size: a compressed
    // message may unpack to far more than it holds.
    static qint64 outputLimitFor(qint64 inputBytes);
    qint64 outputLimit = 0;   // tests set a smaller one; 0: outputLimitFor(the input's size)

    // What GnuPG's status lines say of a run's decryption.
    struct Status
    {
        bool decryptionOkay = false;   // DECRYPTION_OKAY
        bool decryptionFailed = false; // DECRYPTION_FAILED, BADMDC
        bool signatureTrouble = false; // a signature that could not be checked or is bad
        bool noSecretKey = false;      // NO_SECKEY, and no key of ours decrypted it
        bool keyUsed = false;          // DECRYPTION_KEY
        void line(const QByteArray &statusLine);
        // The run decrypted the message whole, whatever its signature: a
        // signature GnuPG cannot check makes it exit with 2 all the same.
        bool good(int exitCode) const;
    };

    enum class Outcome { NotRun, Decrypted, Failed, TooLarge, GivenUp };
    // How the last run of this runner went, and why in a line (for the command line).
    Outcome lastOutcome() const { return m_last; }
    QString lastReason() const { return m_reason; }
    void forgetOutcome()
    {
        m_last = Outcome::NotRun;
        m_reason.clear();
    }

    using StatusFn = std::function<void(const QString &)>;
    // The process's end handler, with whether GnuPG decrypted the message
    // (its status lines) within the size limit. After a failed run the
    // output is already gone.
    using EndFn = std::function<void(bool ok)>;
    // Decrypts `input` into `output` and waits for it (terminateState false
    // meanwhile). The output path is cleared first. Returns false, having
    // said why, when GnuPG cannot be found, an earlier run still goes on,
    // or the output path cannot be cleared.
    bool run(const QString &gpgPath, const QString &input, const QString &output, bool &terminateState,
             const QString &notConfiguredMessage, const StatusFn &status, EndFn onEnd,
             const QString &busyStatus = busyText());

private:
    Outcome m_last = Outcome::NotRun;
    QString m_reason;
};
