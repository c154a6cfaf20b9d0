// quernal-cli: the archive without a window, for scripts and benchmarks.
#include "CliCommands.h"
#include "CliSignals.h"
#include "EngineLocks.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    cli::Signals::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quernal"));
    PrepareEngineLockFolder();
    return RunCli(app.arguments().mid(1));
}
