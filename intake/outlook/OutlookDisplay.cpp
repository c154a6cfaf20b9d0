/*
 * Turns an Outlook item into the window's header fields, body and attachment list. show() copies
 * the file to a "tmp_" copy beside it, opens that copy through the Outlook calls and hands the
 * MailItem to read(). read() derives the fields by the rules here (bracketed and quoted names,
 * SMTP-form fallbacks, account lookup in the parameter table, a chain of date fallbacks) and
 * chooses plain, HTML or encrypted content. show() then pushes the Content into the presentation
 * and, when a fallback dated the item, says so in the status line. read() and the field rules
 * touch no presentation.
 */
#include "OutlookDisplay.h"

#include "AtomicFile.h"
#include "GpgDecryption.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "Prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// The text between the brackets, half-width first, then full-width; null when none.
std::optional<QString> bracketed(const QString &s)
{
    // Full-width brackets are looked for only when there is no half-width '<'. "Name <a@b>" gives
    // "a@b"; a '>' before the '<', or no '>' at all, gives null.
    qsizetype p = s.indexOf(u'<'), q = s.indexOf(u'>');
    if (p < 0) {
        p = s.indexOf(u'＜');
        q = s.indexOf(u'＞');
    }
    // "<>" gives an empty string, not null.
    if (p >= 0 && p < q)   // a bracket in the first place counts too
        return s.mid(p + 1, q - p - 1);
    return std::nullopt;
}

bool quoted(const QString &s)
{
    // At least two characters, so a lone '"' is not taken as both quotes.
    return s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"');
}

// The attachment passes the encrypted-data test.
bool encryptedAttachment(const Outlook::Attachment &a, const QString &caption)
{
    // The saved copy lives in a directory that QTemporaryDir removes when it goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/attachment");
    if (!dir.isValid() || !a.SaveAsFile(path))
        return false;
    QFile f(path);
    // Only the first 64 KiB are handed to the test, so a large attachment is not read whole.
    return f.open(QIODevice::ReadOnly) && GpgDecryption::isEncryptedData(f.read(65536), caption);
}

bool isSmtp(const QString &a)
{
    // An Exchange directory entry also holds no '@' in most forms, but it is excluded by its
    // leading '/' in any case.
    return a.contains(u'@') && !a.startsWith(u'/');
}

// The first Internet form among the candidates, else the first given: an
// Exchange user's item names them by directory entries ("/O=…/CN=…").
QString smtpForm(const QString &given, std::initializer_list<std::function<QString()>> others)
{
    // The candidates are lambdas called in order until one yields an SMTP form, so the later,
    // costlier ones (header parsing) run only when needed. With given "/O=…/CN=x", an empty first
    // candidate and "a@b" second, the result is "a@b"; when none qualifies, the given value is
    // kept.
    if (isSmtp(given))
        return given;
    for (const auto &other : others)
        if (const QString a = other().trimmed(); isSmtp(a))
            return a;
    return given;
}

// An address field of the Internet headers the item was received with.
QString transportAddress(const QString &headers, const char *field)
{
    // The header text is parsed as a message of its own; only the named field's first address is
    // taken.
    MimeReader r;
    r.loadFromBytes(headers.toUtf8());
    return MimeReader::firstAddress(r.header(QString::fromLatin1(field))).trimmed();
}

} // namespace

QString OutlookDisplay::senderName(const QString &s)
{
    // Brackets win over quotes: "\"Sales\" <s@x>" gives "s@x".
    if (const auto b = bracketed(s))
        return *b;
    return quoted(s) ? s.mid(1, s.size() - 2) : s;
}

QString OutlookDisplay::receivedByName(const QString &n)
{
    // Unlike senderName, quotes are also stripped from the bracketed text, so "<\"Sales\">" gives
    // "Sales".
    QString r = bracketed(n).value_or(n);
    return quoted(r) ? r.mid(1, r.size() - 2) : r;
}

QString OutlookDisplay::receivedByAddress(const QString &a, const QString &edit6, const ParameterTable &params)
{
    // Only directory-style addresses are replaced; any other address, including an empty one, is
    // returned unchanged.
    if (!a.contains(QLatin1String("/O=FIRST"), Qt::CaseInsensitive) &&
        !a.contains(QLatin1String("/OU=EXCHANGE"), Qt::CaseInsensitive))
        return a;
    // An Exchange directory address: the account named in the parameters instead.
    if (edit6.isEmpty())
        return {};
    // Blanks are dropped from the name before matching, so a name "A B" is looked for as "AB".
    QString k = edit6;
    k.remove(u' ');
    // Scans MailAccount1 to MailAccount10. The first set entry that contains the name and the word
    // Outlook decides: its bracketed address, or empty when it has no brackets. Later entries are
    // not tried.
    for (int i = 1; i <= 10; ++i) {
        const QString v = params.value(QStringLiteral("MailAccount%1").arg(i));
        if (ParameterTable::isUnset(v) || !v.contains(k, Qt::CaseInsensitive) ||
            !v.contains(QLatin1String("Outlook"), Qt::CaseInsensitive))
            continue;
        const qsizetype lt = v.indexOf(u'<'), gt = v.indexOf(u'>');
        return lt >= 0 && lt < gt ? v.mid(lt + 1, gt - lt - 1) : QString();
    }
    return {};
}

QDateTime OutlookDisplay::archiveDate(const Outlook::MailItem &item, QString *datedBy)
{
    // A lambda, so the transport headers are parsed only when the delivery and submit times are
    // both missing.
    auto transportDate = [&item] {
        MimeReader headers;
        headers.loadFromBytes(item.GetProperty(Outlook::proptag(0x007D001F)).toUtf8());
        return MimeReader::parseDate(headers.header(QStringLiteral("Date")));
    };
    // The order here is the fallback order. The empty label of the first entry leaves `datedBy`
    // empty when the delivery time dates the item.
    const std::pair<std::function<QDateTime()>, const char *> chain[] = {
        {[&item] { return item.ReceivedTime(); }, ""},
        {[&item] { return item.SentOn(); }, "submit time"},
        {transportDate, "transport headers"},
        {[&item] { return item.LastModificationTime(); }, "last modification"}};
    for (const auto &[get, by] : chain) {
        const QDateTime d = get();
        if (d.isValid()) {
            if (datedBy)
                *datedBy = QString::fromLatin1(by);
            return d;
        }
    }
    // With every source invalid, the date is invalid and `datedBy` is left untouched.
    return {};
}

OutlookDisplay::Content OutlookDisplay::read(const Outlook::MailItem &item, const ParameterTable &params)
{
    Content c;
    // The 001F tags used here also find 8-bit properties, because stringProperty looks for both
    // string types.
    auto prop = [&item](quint32 tag) { return item.GetProperty(Outlook::proptag(tag)); };
    // 4.
    const QString headers = prop(0x007D001F);
    c.headers = headers;
    // 5-11.
    HeaderFields &f = c.fields;
    f.messageId = prop(0x1035001F);
    // An item never delivered is dated as an import dates it (its submit
    // time, the date its transport headers carry …), and says so.
    f.date = archiveDate(item, &c.datedBy);
    f.fromName = senderName(prop(0x0C1A001F));
    // The sender's address is kept when it is already Internet form. Otherwise the sender SMTP,
    // sent-representing SMTP and sent-representing address are tried, and last the From field of
    // the transport headers.
    f.fromAddress = smtpForm(prop(0x0C1F001F), {[&] { return prop(0x5D01001F); },   // PidTagSenderSmtpAddress
                                                [&] { return prop(0x5D02001F); },   // PidTagSentRepresentingSmtpAddress
                                                [&] { return prop(0x0065001F); },   // PidTagSentRepresentingEmailAddress
                                                [&] { return transportAddress(headers, "From"); }});
    f.toName = receivedByName(prop(0x0040001F));
    // The cleaned received-by name doubles as the account key for replacing an Exchange directory
    // address.
    f.toAddress = receivedByAddress(prop(0x0076001F), f.toName, params);
    if (!isSmtp(f.toAddress)) {
        // Received by nobody known (a sent or unsent item, an Exchange entry
        // no account names): the first To recipient's Internet address.
        auto firstTo = [&item](bool smtp) {
            for (const Outlook::Recipient &r : item.Recipients())
                if (r.type == 1)
                    return smtp ? r.smtpAddress : r.address;
            return QString();
        };
        f.toAddress = smtpForm(f.toAddress, {[&] { return prop(0x5D07001F); },   // PidTagReceivedBySmtpAddress
                                             [&] { return firstTo(true); }, [&] { return firstTo(false); },
                                             [&] { return transportAddress(headers, "To"); }});
    }
    bool found = false;
    // An empty name is filled from the account that owns the address. A name that is itself an
    // address is replaced by its account name. A lookup that finds nothing changes nothing.
    if (f.toName.isEmpty() && !f.toAddress.isEmpty()) {
        const QString n = HeaderFields::findAccountName(params, f.toAddress, &found);
        if (found)
            f.toName = n;
    } else if (f.toName.contains(u'@')) {
        const QString n = HeaderFields::findAccountName(params, f.toName, &found);
        if (found)
            f.toName = n;
    }
    f.subject = item.Subject();
    const Outlook::Attachments atts = item.attachments();
    // Without attachments the plain body is always kept; HTML, when present, raises the type to 2.
    if (atts.Count() == 0) {
        // 12.
        c.body = item.body();
        c.mDatType = 1;
        c.html = item.htmlbody();
        if (!c.html.isEmpty())
            c.mDatType = 2;
    } else {
        // 13.
        if (!headers.contains(QLatin1String("Content-Type: multipart/encrypted;"))) {
            c.mDatType = 1;
            c.body = item.body();
        }
        for (int i = 1; i <= atts.Count(); ++i) {
            const Outlook::Attachment a = atts.Item(i);
            const QString t = a.text();
            // Attachments without a name are skipped entirely, so the list can be shorter than
            // Count().
            if (t.isEmpty())
                continue;
            c.attachments << t;
            const QString ext = a.GetProperty(Outlook::proptag(0x3703001F)).toLower();
            // The encrypted part, decrypted from the list; a public key or a
            // signature named *.asc is an attachment like any other.
            if (ext == QLatin1String(".asc") && encryptedAttachment(a, t)) {
                c.mDatType = 3;
                c.encrypted << t;
            }
        }
    }
    return c;
}

OutlookDisplay::Result OutlookDisplay::show(const QString &path)
{
    Result r;
    // 1. The copy handed to the reader, beside the file.
    const QFileInfo fi(path);
    // For "/d/a.msg" the reader is given "/d/tmp_a.msg".
    r.copy = fi.absolutePath() + QStringLiteral("/tmp_") + fi.fileName();
    AtomicFile::copy(path, r.copy);
    m_presentation.clearMessageView();
    // An unset ZOOM is stored as 70, so the default persists in the parameters.
    if (ParameterTable::isUnset(m_params.value(QStringLiteral("ZOOM"))))
        m_params.setValue(QStringLiteral("ZOOM"), QStringLiteral("70"));
    const double z = m_params.value(QStringLiteral("ZOOM")).toDouble();
    const double zoom = z > 0 ? z / 100.0 : 0.7;
    // 2-3.
    const auto app = Outlook::Application::GetActiveObjectOrCreate();
    const auto ns = app ? app->GetNameSpace(QStringLiteral("MAPI")) : nullptr;
    QString error;
    // A missing application, namespace or item all end here. The reader's `error` is not shown;
    // the user sees the no-item text.
    r.item = ns ? ns->OpenSharedItem(r.copy, &error) : nullptr;
    if (!r.item) {
        Prompt::current().message(Outlook::noItemText(), Prompt::Kind::Error);
        return r;
    }
    r.opened = true;
    const Content c = read(*r.item, m_params);
    r.mDatType = c.mDatType;
    r.encrypted = c.encrypted;
    r.datedBy = c.datedBy;
    m_presentation.setMemoText(c.headers);
    m_presentation.setFields(c.fields);
    m_presentation.clearEditor();
    if (!c.body.isEmpty())
        m_presentation.setEditorText(c.body);
    // Zoom commands are enabled only when HTML is shown. The static, empty MimeReader gives the
    // HTML view no parts to resolve.
    if (c.attachments.isEmpty() && !c.html.isEmpty()) {
        r.html = c.html;
        r.htmlShown = true;
        static const MimeReader noParts;
        m_presentation.setCommandEnabled(MessagePresentation::Command::ZoomIn, true);
        m_presentation.setCommandEnabled(MessagePresentation::Command::ZoomOut, true);
        m_presentation.showHtml(r.html, zoom, noParts);
        m_presentation.setActivePage(MessagePresentation::HtmlPage);
    }
    // Each attachment is listed with its suffix, or ".dat" when it has none: "report.pdf" gets
    // ".pdf", "README" gets ".dat".
    for (const QString &t : c.attachments) {
        const QString suffix = QFileInfo(t).suffix();
        m_presentation.setActivePage(MessagePresentation::AttachmentsPage1);
        m_presentation.addAttachment(t, suffix.isEmpty() ? QStringLiteral(".dat") : u'.' + suffix);
        m_presentation.setCommandEnabled(MessagePresentation::Command::OpenWithFirst, true);
        m_presentation.setCommandEnabled(MessagePresentation::Command::OpenWith, true);
    }
    // 14.
    const QString &datedBy = r.datedBy;
    // Registering is offered only outside stored-message mode.
    if (!m_presentation.storedMessageMode())
        m_presentation.setCommandEnabled(MessagePresentation::Command::Register, true);
    m_presentation.setStatusText(2, QStringLiteral("メッセージを表示しました"));
    // The plain status is replaced by one naming the date's source. Any label other than the two
    // compared falls to the last-modification wording.
    if (!datedBy.isEmpty() && !m_presentation.storedMessageMode()) {
        const QString source = datedBy == QLatin1String("submit time")         ? QStringLiteral("送信日時")
                               : datedBy == QLatin1String("transport headers") ? QStringLiteral("ヘッダーの Date フィールドの日付")
                                                                               : QStringLiteral("最終更新日時");
        m_presentation.setStatusText(2, QStringLiteral("メッセージを表示しました -- 受信日時がないため、%1で補いました（変更できます）").arg(source));
    }
    return r;
}
