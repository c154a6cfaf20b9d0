/*
 * Finds or appends the gds_db entry in a services file, keeping the port and comment at fixed
 * columns.
 */
#include "ServicesFile.h"

#include <QFile>

namespace ServicesFile {

QString registrationLine()
{
    // 6 + 11 + 8 + 27 + 25 characters give the 77 the header states.
    return QStringLiteral("gds_db") + QString(11, u' ') + QStringLiteral("3050/tcp") + QString(27, u' ') +
           QStringLiteral("#Borland InterBase Server");
}

bool mentionsGdsDb(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd())
        if (f.readLine().toLower().contains("gds_db"))
            return true;
    return false;
}

bool registerGdsDb(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    bool needBreak = false;
    // An empty file needs no break, and reading it would fail.
    if (size > 0) {
        f.seek(size - 1);
        needBreak = f.read(1) != "\n";
    }
    f.seek(size);
    QByteArray out;
    if (needBreak)
        out += '\n';
    out += registrationLine().toLatin1() + '\n';
    // Success needs every byte written and the flush to succeed.
    return f.write(out) == out.size() && f.flush();
}

} // namespace ServicesFile
