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
    const int rc = RunCli(app.arguments().mid(1));
    // The index takes in this run's last commits before the run ends.
    BodyIndexFollower::drain();
    return rc;
}
