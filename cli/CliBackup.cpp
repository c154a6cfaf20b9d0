#include "CliBackup.h"

#include "BackupNaming.h"
#include "BackupRun.h"
#include "CliCommon.h"
#include "CliStreams.h"
#include "NameText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

const char *resultWord(BackupRun::Outcome::Kind k)
{
    switch (k) {
    case BackupRun::Outcome::Copied: return "copied";
    case BackupRun::Outcome::LeftOut: return "left-out";
    case BackupRun::Outcome::Missing: return "missing";
    case BackupRun::Outcome::Declined: return "kept";
    case BackupRun::Outcome::SameFile: return "same-file";
    case BackupRun::Outcome::Failed: return "failed";
    }
    return "failed";
}

} // namespace

int backup(const Options &o)
{
    BackupNaming naming;
    naming.date = QDate::currentDate();
    QString to;
    bool overwrite = false, json = false;
    QStringList files;
    for (int i = 0; i < o.args.size(); ++i) {
        const QString &a = o.args[i];
        const bool hasValue = i + 1 < o.args.size();
        if (a == QLatin1String("--to") && hasValue) {
            to = o.args[++i];
        } else if (a == QLatin1String("--id") && hasValue) {
            naming.identifier = o.args[++i];
        } else if (a == QLatin1String("--header")) {
            naming.header = true;
        } else if (a == QLatin1String("--footer")) {
            naming.footer = true;
        } else if (a == QLatin1String("--sep") && hasValue) {
            static const QStringList words{QStringLiteral("_"), QStringLiteral("-"), QStringLiteral("space"),
                                           QStringLiteral("none")};
            const qsizetype choice = words.indexOf(o.args[++i]);
            if (choice < 0) {
                err() << "backup: --sep takes _, -, space or none\n";
                return 2;
            }
            naming.separator = BackupNaming::separatorOf(int(choice));
        } else if (a == QLatin1String("--date") && hasValue) {
            naming.date = QDate::fromString(o.args[++i], QStringLiteral("yyyyMMdd"));
            if (!naming.date.isValid()) {
                err() << "backup: --date needs YYYYMMDD\n";
                return 2;
            }
        } else if (a == QLatin1String("--overwrite")) {
            overwrite = true;
        } else if (a == QLatin1String("--json")) {
            json = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            err() << "backup: unexpected " << a << "\n";
            return 2;
        } else {
            files << a;
        }
    }
    if (to.isEmpty() || files.isEmpty()) {
        err() << "backup: needs --to DIR and at least one FILE\n";
        return 2;
    }
    if (!QFileInfo(to).isDir()) {
        err() << "backup: no such folder: " << to << "\n";
        return 1;
    }

    BackupRun::Hooks hooks;
    hooks.replaceExisting = [overwrite](const QString &) { return overwrite; };
    QJsonArray rows;
    int counts[6] = {};
    QSet<QString> written;   // targets this run has made: a second source of the same name must not replace one
    for (const QString &file : files) {
        const std::optional<QString> name = naming.nameFor(QFileInfo(file).fileName());
        const QString target = name ? QDir(to).absoluteFilePath(*name) : QString();
        BackupRun::Outcome r;
        if (name && written.contains(target)) {
            r.kind = BackupRun::Outcome::Failed;
            r.newName = *name;
            r.target = target;
            r.error = QStringLiteral("another file of this run has the same backup name");
        } else {
            r = BackupRun::copyOne(QFileInfo(file).absoluteFilePath(), naming, to, hooks);
            if (r.kind == BackupRun::Outcome::Copied)
                written.insert(r.target);
        }
        ++counts[r.kind];
        if (json) {
            QJsonObject row{{"source", file}, {"result", QString::fromLatin1(resultWord(r.kind))}};
            if (!r.newName.isEmpty())
                row.insert("name", r.newName);
            if (!r.target.isEmpty())
                row.insert("target", r.target);
            if (!r.error.isEmpty())
                row.insert("error", r.error);
            rows.append(row);
            continue;
        }
        out() << QString::fromLatin1(resultWord(r.kind)).leftJustified(10) << NameText::printable(file);
        if (r.kind == BackupRun::Outcome::Copied || r.kind == BackupRun::Outcome::Declined ||
            r.kind == BackupRun::Outcome::SameFile)
            out() << " -> " << NameText::printable(r.target);
        if (r.kind == BackupRun::Outcome::Declined)
            out() << " (exists; --overwrite replaces it)";
        if (r.kind == BackupRun::Outcome::LeftOut)
            out() << " (its name begins with the identifier)";
        if (!r.error.isEmpty())
            out() << ": " << NameText::printable(r.error);
        out() << '\n';
    }
    const int failed = counts[BackupRun::Outcome::Failed] + counts[BackupRun::Outcome::Missing];
    if (json) {
        QJsonObject summary{{"copied", counts[BackupRun::Outcome::Copied]},
                            {"kept", counts[BackupRun::Outcome::Declined]},
                            {"left_out", counts[BackupRun::Outcome::LeftOut]},
                            {"same_file", counts[BackupRun::Outcome::SameFile]},
                            {"failed", failed}};
        out() << QJsonDocument(QJsonObject{{"files", rows}, {"summary", summary}}).toJson(QJsonDocument::Indented);
    } else {
        out() << counts[BackupRun::Outcome::Copied] << " copied, " << counts[BackupRun::Outcome::Declined]
              << " kept, " << counts[BackupRun::Outcome::LeftOut] << " left out, "
              << counts[BackupRun::Outcome::SameFile] << " same file, " << failed << " failed\n";
    }
    return failed > 0 ? 1 : 0;
}

} // namespace cli
