// quernal-cli show and extract: a message file as the window shows it, and
// its attachments written out.
#include "CliCommon.h"
#include "CliStreams.h"

#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "RecordedView.h"
#include "AtomicFile.h"
#include "SafeName.h"
#include "NameText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace cli {

namespace {
// FILE [--json]: 0 when usable, else the exit code (said why).
int fileArgument(const Options &o, const char *command, QString *file, bool *json)
{
    *json = o.given.isSet("--json");
    if (!QFileInfo(o.args.first()).isFile()) {
        err() << command << ": cannot read " << o.args.first() << '\n';
        return 1;
    }
    *file = o.args.first();
    return 0;
}

// The shown message on standard output, as JSON or text; false, having said so, when it cannot be written.
bool print(const char *command, const RecordedView &view, const MimeReader &reader, int mDatType, bool json,
           const RecordedView::Unpacked &unpacked)
{
    QIODevice &dev = stdoutDevice();
    const bool written = json ? view.writeJson(dev, reader, mDatType, unpacked)
                              : view.writeText(dev, reader, mDatType, unpacked);
    if (!written)
        err() << command << ": cannot write the output\n";
    return written;
}
} // namespace

int show(const Options &o)
{
    QString file;
    bool json = false;
    if (const int rc = fileArgument(o, "show", &file, &json))
        return rc;
    const QStringList args{file};
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    RecordedView view;
    MimeReader reader;
    if (HeadlessDisplay::isOutlookItem(file)) {
        const OutlookDisplay::Result r = display.showOutlook(file, settings.parameters, view);
        if (!r.opened) {
            err() << "show: " << file << " is no readable Outlook item\n";
            return 1;
        }
        return print("show", view, reader, r.mDatType, json, {}) ? 0 : 1;
    }
    const EmlDisplay::Result r = display.show(args.first(), settings.parameters, view, reader);
    if (!reader.looksLikeMessage()) {
        err() << "show: " << file << " is not a message\n";
        return 1;
    }
    // The second list, unpacked as the window unpacks it.
    QString tnefError;
    RecordedView::Unpacked unpacked;
    if (view.tnefRuns > 0)
        for (const UnpackedFile &f : display.unpackTnef(reader, &tnefError))
            unpacked << RecordedView::UnpackedEntry::ofFile(f.name, f.path);
    if (!print("show", view, reader, r.mDatType, json, unpacked))
        return 1;
    if (!tnefError.isEmpty())
        err() << "show: winmail.dat: " << tnefError << '\n';
    return 0;
}

namespace {
// A first-list entry GnuPG is run on: its name says it holds OpenPGP data.
bool looksEncrypted(const QString &name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    return ext == QLatin1String("asc") || ext == QLatin1String("gpg") || ext == QLatin1String("pgp") ||
           name.contains(QLatin1String("encrypted"), Qt::CaseInsensitive);
}
} // namespace

int decrypt(const Options &o)
{
    QString file;
    bool json = false;
    if (const int rc = fileArgument(o, "decrypt", &file, &json))
        return rc;
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    RecordedView view;
    MimeReader reader, decrypted;
    GpgDecryption::Context ctx = display.decryption(settings.parameters, reader, decrypted);
    int mDatType = 0;
    QStringList entries;
    int decryptedCount = 0;
    QStringList failures;   // "what: why"
    // The last GnuPG run's outcome, counted for `what`.
    auto account = [&](const QString &what) {
        switch (display.gpg().lastOutcome()) {
        case GpgRunner::Outcome::Decrypted:
            ++decryptedCount;
            break;
        case GpgRunner::Outcome::NotRun:
            break;   // refused before GnuPG ran: said already
        default:
            failures << what + QStringLiteral(": ") + display.gpg().lastReason();
        }
    };
    if (HeadlessDisplay::isOutlookItem(file)) {
        const OutlookDisplay::Result r = display.showOutlook(file, settings.parameters, view);
        if (!r.opened) {
            err() << "decrypt: " << file << " is no readable Outlook item\n";
            return 1;
        }
        mDatType = r.mDatType;
        // The item's attachments are written out through it, as the window does.
        ctx.writeFirstListEntry = [item = r.item](const QString &caption, const QString &path) {
            const Outlook::Attachments atts = item->attachments();
            for (int i = 1; i <= atts.Count(); ++i)
                if (atts.Item(i).text() == caption)
                    return atts.Item(i).SaveAsFile(path);
            return false;
        };
        const Outlook::Attachments atts = r.item->attachments();
        for (int i = 1; i <= atts.Count(); ++i)
            if (looksEncrypted(atts.Item(i).text()))
                entries << atts.Item(i).text();
    } else {
        const EmlDisplay::Result r = display.show(file, settings.parameters, view, reader);
        mDatType = r.mDatType;
        // An inline block was decrypted (or not) while the message was shown.
        if (r.openPgpFound) {
            if (display.gpg().lastOutcome() == GpgRunner::Outcome::NotRun)
                failures << QStringLiteral("the message body: GnuPG was not run");
            else
                account(QStringLiteral("the message body"));
        }
        for (const MimePart &p : reader.parts())
            if (p.isAttachment && looksEncrypted(p.fileName))
                entries << p.fileName;
    }
    // Decrypt and show each encrypted entry of the first list, as the window does.
    RecordedView::Unpacked unpacked;
    for (const QString &name : std::as_const(entries)) {
        display.gpg().forgetOutcome();
        GpgDecryption(view, ctx).decryptAndShow(name);
        account(name);
        for (const QString &inner : std::as_const(view.secondList))
            if (const MimePart *part = decrypted.attachmentFor(inner)) {
                QByteArray sha;
                const qint64 size = part->digest(&sha);
                unpacked << RecordedView::UnpackedEntry{inner, size, QString::fromLatin1(sha.toHex())};
            }
    }
    if (!print("decrypt", view, reader, mDatType, json, unpacked))
        return 1;
    for (const QString &f : std::as_const(failures))
        err() << "decrypt: " << f << '\n';
    if (decryptedCount == 0) {
        if (failures.isEmpty())
            err() << "decrypt: " << file << " has no encrypted attachment\n";
        err() << "decrypt: nothing was decrypted\n";
        return 1;
    }
    return failures.isEmpty() ? 0 : 1;
}

int extract(const Options &o)
{
    if (!QFileInfo(o.args[0]).isFile()) {
        err() << "extract: cannot read " << o.args[0] << '\n';
        return 1;
    }
    const QString dir = QFileInfo(o.args[1]).absoluteFilePath();
    ParameterTable params;
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    // The attachments: a name and a way to write each.
    QList<QPair<QString, std::function<bool(const QString &)>>> attachments;
    RecordedView view;
    MimeReader reader;
    OutlookDisplay::Result item;
    if (HeadlessDisplay::isOutlookItem(o.args[0])) {
        item = display.showOutlook(o.args[0], params, view);
        if (!item.opened) {
            err() << "extract: " << o.args[0] << " is no readable Outlook item\n";
            return 1;
        }
        const Outlook::Attachments atts = item.item->attachments();
        for (int i = 1; i <= atts.Count(); ++i)
            if (!atts.Item(i).text().isEmpty())
                attachments.append({atts.Item(i).text(), [a = atts.Item(i)](const QString &path) {
                                        QString why;
                                        const bool ok = a.SaveAsFile(path, &why);
                                        if (!ok)
                                            err() << "extract: " << why << '\n';
                                        return ok;
                                    }});
    } else {
        display.show(o.args[0], params, view, reader);
        if (!reader.isLoaded()) {
            err() << "extract: cannot read " << o.args[0] << '\n';
            return 1;
        }
        if (!reader.looksLikeMessage()) {
            err() << "extract: " << o.args[0] << " is not a message\n";
            return 1;
        }
        for (const MimePart &p : reader.parts())
            if (p.isAttachment)
                attachments.append({p.fileName, [&p](const QString &path) { return p.writeTo(path); }});
    }
    if (attachments.isEmpty()) {
        err() << "extract: " << o.args[0] << " has no attachments\n";
        return 1;
    }
    if (!QDir().mkpath(dir)) {
        err() << "extract: cannot make " << dir << '\n';
        return 1;
    }
    int failed = 0;
    QSet<QString> used;
    // Each attachment is written into the private working folder first and
    // then copied into DIR under a hidden working name that is renamed into
    // place once whole: nothing there is replaced, no symbolic link in DIR is
    // written through, and a run killed half-way leaves no short file under
    // an attachment's name.
    const QString staged = display.workFolder() + QStringLiteral("/extract.part");
    for (const auto &[fileName, write] : std::as_const(attachments)) {
        QFile::remove(staged);
        if (!write(staged)) {
            err() << "extract: cannot write " << fileName << '\n';
            ++failed;
            continue;
        }
        // Two attachments of one name both arrive, and so does one whose
        // name is taken in DIR: the later gets a number.
        QString why;
        const QString path = AtomicFile::copyNew(staged, dir, fileName, &why,
                                                 [&used](const QString &n) { return used.contains(n.toLower()); });
        if (path.isEmpty()) {
            err() << "extract: cannot write " << NameText::printable(fileName) << ": " << NameText::printable(why) << '\n';
            ++failed;
            continue;
        }
        used.insert(QFileInfo(path).fileName().toLower());
        out() << NameText::printable(path) << "  " << QFileInfo(path).size() << " bytes  ("
              << NameText::printable(fileName) << ")\n";
    }
    QFile::remove(staged);
    return failed ? 1 : 0;
}

} // namespace cli
