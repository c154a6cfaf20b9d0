#include "EngineLocks.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString PrepareEngineLockFolder()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return qEnvironmentVariable("FIREBIRD_LOCK");
    const QString shared = QStringLiteral("/tmp/firebird");
    // Usable when it is ours to write; one that is not there yet is left for
    // the server's own user to make, unless this is root.
    const QFileInfo info(shared);
    if (info.exists() ? ::access(QFile::encodeName(shared).constData(), W_OK | X_OK) == 0 : ::geteuid() == 0)
        return shared;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString own = base + QStringLiteral("/quernal-firebird-%1").arg(::getuid());
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0700);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(own));
    return own;
}
