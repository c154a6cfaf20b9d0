/*
 * Copies each file operand into the --to folder under the name BackupNaming gives, then reports
 * one text line or JSON row per file and a count per outcome. The options fill a BackupNaming
 * value and a replace hook, and BackupRun::copyOne does each copy. This loop only keeps a set of
 * targets already written, so that two sources mapping to one name do not overwrite each other.
 * Missing and failed files together make the exit code 1.
 */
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

// Maps each outcome to the word used in text lines and in the JSON "result" field; Declined reads
// "kept" because the existing copy stays. A value outside the switch also gives "failed".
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
    // Same order as the --sep choice list "_|-|space|none": the position of the given word, 0 for
    // "_" up to 3 for "none", is what separatorOf receives.
    static const QStringList separators{QStringLiteral("_"), QStringLiteral("-"), QStringLiteral("space"),
                                        QStringLiteral("none")};
    BackupNaming naming;
    // The date is read once, so every name made by this run carries the same date, today's when
    // --date is absent.
    naming.date = o.given.date("--date", QDate::currentDate());
    naming.identifier = o.given.text("--id");
    naming.header = o.given.isSet("--header");
    naming.footer = o.given.isSet("--footer");
    if (o.given.isSet("--sep"))
        naming.separator = BackupNaming::separatorOf(int(separators.indexOf(o.given.text("--sep"))));
    const QString to = o.given.text("--to");
    const bool overwrite = o.given.isSet("--overwrite"), json = o.given.isSet("--json");
    const QStringList &files = o.args;
    // Checked before any copy, so a wrong folder is reported once with exit 1 rather than failing
    // every file.
    if (!QFileInfo(to).isDir()) {
        err() << "backup: no such folder: " << to << "\n";
        return 1;
    }

    BackupRun::Hooks hooks;
    // Gives the same answer for every file: replace only when --overwrite was given.
    hooks.replaceExisting = [overwrite](const QString &) { return overwrite; };
    QJsonArray rows;
    // One counter per outcome kind, indexed by the kind's value.
    int counts[6] = {};
    QSet<QString> written;   // targets this run has made: a second source of the same name must not replace one
    for (const QString &file : files) {
        // Without a name the target stays empty, so the duplicate check below is skipped and
        // copyOne decides the outcome.
        const std::optional<QString> name = naming.nameFor(QFileInfo(file).fileName());
        const QString target = name ? QDir(to).absoluteFilePath(*name) : QString();
        BackupRun::Outcome r;
        // Only the file name goes into the backup name, so dir1/a.txt and dir2/a.txt get the same
        // target; the first is copied, the second fails here without touching that copy.
        if (name && written.contains(target)) {
            r.kind = BackupRun::Outcome::Failed;
            r.newName = *name;
            r.target = target;
            r.error = QStringLiteral("another file of this run has the same backup name");
        } else {
            r = BackupRun::copyOne(QFileInfo(file).absoluteFilePath(), naming, to, hooks);
            // Only real copies are recorded; a kept existing file can still be matched by a later
            // source, which then goes through copyOne.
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
            // In JSON mode nothing is printed per file; the rows are printed with the summary at
            // the end.
            continue;
        }
        // The result word is padded to 10 columns, e.g. "copied    ", then the source name with
        // control characters made printable.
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
    // Missing sources count as failures, both in the summary and in the exit code.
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
