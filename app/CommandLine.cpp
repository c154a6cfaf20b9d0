/*
 * Turns the program's arguments into one request: show argument help, pick a theme for this run,
 * or open files given as absolute paths. Only the first argument can ask for help or a theme, and
 * only when it is not an existing file.
 */
#include "CommandLine.h"

#include <QFileInfo>
#include <QString>
#include <QUrl>

CommandLine CommandLine::parse(const QStringList &args)
{
    CommandLine c;
    if (args.isEmpty())
        return c;
    const QString first = args.first();
    // A file that exists is opened, whatever its name holds ("helpdesk.eml", "2").
    const QUrl firstUrl(first);
    const bool firstIsFile = QFileInfo(firstUrl.isLocalFile() ? firstUrl.toLocalFile() : first).isFile();
    if (!firstIsFile && first.contains(QLatin1String("help"), Qt::CaseInsensitive)) {
        c.helpRequested = true;
        return c;
    }
    bool ok = false;
    const int n = first.trimmed().toInt(&ok);
    if (ok && !firstIsFile) {
        // Numbers outside 0 to 3 fall back to 0: "7" or "-1" gives theme 0, while "2" gives 2.
        c.theme = (n < 0 || n > 3) ? 0 : n;
        return c;
    }
    for (const QString &a : args) {
        // "file:" URIs from desktops that pass URLs; plain paths otherwise.
        const QUrl url(a);
        // Every argument, the first included, becomes a file; an empty argument is skipped.
        const QString path = url.isLocalFile() ? url.toLocalFile() : a;
        if (!path.isEmpty())
            c.files << QFileInfo(path).absoluteFilePath();
    }
    return c;
}

QString CommandLine::helpText()
{
    return QStringLiteral("コマンドライン引数\r\n0:Win/1:ライト/2:ダーク/3:Win10");
}
