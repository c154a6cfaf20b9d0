/*
 * Prepares the web engine before QApplication exists, names the application, then runs with the
 * arguments minus the program name.
 */
#include "EngineLocks.h"
#include "StartUp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quernal"));
    QApplication::setOrganizationName(QStringLiteral("Brivane"));
    PrepareEngineLockFolder();
    return RunQuernal(app, app.arguments().mid(1));
}
