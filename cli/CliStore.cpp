// quernal-cli's store commands: where the settings are, making a store,
// what a store holds, registering message files.
#include "CliCommon.h"
#include "CliStreams.h"

#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "MessageRecords.h"
#include "MimeReader.h"
#include "RecordedView.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>

namespace cli {

int settingsPath(const Options &o)
{
    const SettingsLocation loc = location(o);
    out() << loc.folder << '\n' << loc.iniFile << '\n';
    return 0;
}

int createDb(const Options &o)
{
    if (o.args.size() != 1) {
        err() << "create-db needs one PATH\n";
        return 2;
    }
    const QString path = QFileInfo(o.args.first()).absoluteFilePath();
    if (QFileInfo::exists(path)) {
        err() << "create-db: " << path << " already exists; nothing was changed\n";
        return 1;
    }
    const QString error = StoreCreator::create(path, o.host.value_or(QString()));
    if (!error.isEmpty()) {
        err() << "create-db: " << error << '\n';
        return 1;
    }
    out() << path << '\n';
    return 0;
}

int info(const Options &o)
{
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    const auto ods = dm.readOdsVersion();
    QSqlQuery q(dm.database());
    const bool counted = q.exec(QStringLiteral("SELECT COUNT(*) FROM MAIL_VIEW")) && q.next();
    out() << "database: " << dm.target().database << '\n'
          << "server: " << (dm.target().server.isEmpty() ? QStringLiteral("(in-process)") : dm.target().server)
          << '\n'
          << "structure: " << (ods ? QStringLiteral("%1.%2").arg(ods->major).arg(ods->minor) : QStringLiteral("?"))
          << '\n'
          << "messages: " << (counted ? q.value(0).toString() : QStringLiteral("?")) << '\n';
    return counted ? 0 : 1;
}

namespace {
QStringList messageFiles(const QStringList &args)
{
    QStringList files;
    for (const QString &a : args) {
        if (QFileInfo(a).isDir()) {
            QDirIterator it(a, {QStringLiteral("*.eml"), QStringLiteral("*.EML"), QStringLiteral("*.msg"),
                                QStringLiteral("*.MSG")},
                            QDir::Files,
                            QDirIterator::Subdirectories);
            QStringList found;
            while (it.hasNext())
                found << it.next();
            found.sort();
            files += found;
        } else {
            files << a;
        }
    }
    return files;
}

} // namespace

int registerFiles(const Options &o)
{
    const QStringList files = messageFiles(o.args);
    if (files.isEmpty()) {
        err() << "register needs FILE or FOLDER arguments\n";
        return 2;
    }
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    MessageRecords records = dm.records();
    int inserted = 0, replaced = 0, skipped = 0, failed = 0;
    QElapsedTimer progress;
    progress.start();
    for (int i = 0; i < files.size(); ++i) {
        const QString &f = files[i];
        // Each file's line is out before the next begins: a killed run says how far it got.
        out().flush();
        if (progress.elapsed() > 2000) {
            err() << "[" << i << "/" << files.size() << "]\n";
            err().flush();
            progress.restart();
        }
        auto skip = [&](const QString &why) {
            out() << "skipped   " << f << ": " << why << '\n';
            ++skipped;
        };
        const QString ext = QFileInfo(f).suffix().toLower();
        if (ext != QLatin1String("eml") && ext != QLatin1String("msg")) {
            skip(QStringLiteral("not a mail file"));
            continue;
        }
        RecordedView view;
        MimeReader reader;
        int dtype = 0;
        if (ext == QLatin1String("msg")) {
            const OutlookDisplay::Result r = display.showOutlook(f, settings.parameters, view);
            if (!r.opened) {
                skip(QStringLiteral("cannot be read"));
                continue;
            }
            dtype = r.mDatType;
        } else {
            const EmlDisplay::Result r = display.show(f, settings.parameters, view, reader);
            if (!reader.isLoaded()) {
                skip(QStringLiteral("cannot be read"));
                continue;
            }
            dtype = r.openPgpFound ? 3 : r.mDatType;
        }
        // The bytes stored are the file's own, Outlook items as they are.
        const auto record = MessageRecord::fromFields(view.fields.texts(), view.editor, dtype, f);
        if (!record) {
            skip(QStringLiteral("no usable date"));
            continue;
        }
        const MessageRecords::Result res = records.registerMessage(*record);
        switch (res.outcome) {
        case MessageRecords::Outcome::Inserted:
            out() << "registered " << f << '\n';
            ++inserted;
            break;
        case MessageRecords::Outcome::Replaced:
            out() << "replaced  " << f << '\n';
            ++replaced;
            break;
        case MessageRecords::Outcome::Failed:
            out() << "failed    " << f << ": " << QString(res.message).replace(QLatin1String("\r\n"), QLatin1String(" ")) << '\n';
            ++failed;
            break;
        }
    }
    out() << inserted << " registered, " << replaced << " replaced, " << skipped << " skipped, " << failed
          << " failed\n";
    return failed ? 1 : 0;
}

} // namespace cli
