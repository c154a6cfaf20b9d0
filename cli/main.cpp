// quernal-cli: the archive without a window, for scripts and benchmarks.
#include "BodyIndexFollower.h"
#include "BodyIndexSync.h"
#include "CliCommands.h"
#include "CliSignals.h"
#include "EngineLocks.h"
#include "StoreCommits.h"

#include <QCoreApplication>
#include <QStringDecoder>

int main(int argc, char **argv)
{
    cli::Signals::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quernal"));
    PrepareEngineLockFolder();
    // Every write this program commits brings the store's body index along.
    StoreCommits::setHook(&BodyIndexSync::afterCommit);
    // Each argument as UTF-8 with a leading U+FEFF kept: it may be a search's
    // keyword, and Qt's own decoding drops it as a byte-order mark. Their own
    // bytes go along too: a file name that is not UTF-8 decodes into one that
    // leads nowhere.
    QStringList args;
    QList<QByteArray> native;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        args << utf8(QByteArrayView(argv[i]));
        native << QByteArray(argv[i]);
    }
    const int rc = RunCli(args, native);
    // The index takes in this run's last commits before the run ends.
    BodyIndexFollower::drain();
    return rc;
}
