// quernal-cli: the archive without a window, for scripts and benchmarks.
#include "BodyIndexFollower.h"
#include "BodyIndexSync.h"
#include "CliCommands.h"
#include "CliSignals.h"
#include "EngineLocks.h"
#include "StoreCommits.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    cli::Signals::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quernal"));
    PrepareEngineLockFolder();
    // Every write this program commits brings the store's body index along.
    StoreCommits::setHook(&BodyIndexSync::afterCommit);
    // The arguments' own bytes go along: Qt decodes a file name that is not
    // UTF-8 into one that leads nowhere.
    QList<QByteArray> native;
    for (int i = 1; i < argc; ++i)
        native << QByteArray(argv[i]);
    const QStringList arguments = app.arguments().mid(1);
    const int rc = RunCli(arguments, native.size() == arguments.size() ? native : QList<QByteArray>{});
    // The index takes in this run's last commits before the run ends.
    BodyIndexFollower::drain();
    return rc;
}
