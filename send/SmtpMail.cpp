#include "SmtpMail.h"
#include "HeaderFold.h"

#include "NetFailure.h"

#include "Delay.h"
#include "MailText.h"
#include "TextCodec.h"

#include <QDateTime>
#include <QFile>
#include <chrono>
#include <curl/curl.h>
#include <future>
#include <gmime/gmime.h>

namespace {

struct GMimeReady
{
    GMimeReady() { g_mime_init(); }
};

void ensureGMime()
{
    static GMimeReady ready;
}

// GObject references released at the end of a scope.
template <typename T>
struct Ref
{
    T *p;
    explicit Ref(T *p) : p(p) {}
    ~Ref()
    {
        if (p)
            g_object_unref(p);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    operator T *() const { return p; }
};

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// A header's value exactly as we want it written (GMime would choose its own
// charset and encoding). The raw value carries its leading blank and line end.
void setRawHeader(GMimeObject *object, const char *name, const QByteArray &value)
{
    GMimeHeaderList *list = g_mime_object_get_header_list(object);
    GMimeHeader *h = g_mime_header_list_get_header(list, name);
    const QByteArray raw = ' ' + value + '\n';
    if (!h) {
        g_mime_header_list_append(list, name, "", nullptr);
        h = g_mime_header_list_get_header(list, name);
    }
    g_mime_header_set_raw_value(h, raw.constData());
}

QByteArray withCrLf(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t.toUtf8();
}

// Header lines are kept to this length (RFC 5322's recommendation).
constexpr int kLineMax = HeaderFold::kLineMax;

// "B" encoded words, the first fitting in `firstRoom` characters and the
// others in a continuation line; every word a whole ISO-2022-JP sequence, so
// no character or escape sequence is ever split between two words.
QByteArray encodeWords(const QString &text, int *replaced, const QByteArray &separator, int firstRoom)
{
    // A word is 18 characters of frame and Base64 of at most `bytes` bytes.
    auto bytesFor = [](int room) { return std::max(3, (room - 18) / 4 * 3); };
    const int laterBytes = bytesFor(kLineMax - 1);   // after the fold's blank
    QByteArray out;
    int lost = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const int maxBytes = out.isEmpty() ? bytesFor(firstRoom) : laterBytes;
        // Readers such as GMime decode the Base64 of neighbouring words as one
        // stream: a word followed by another ends on whole 3-byte groups
        // (no "=" padding) wherever the text allows it.
        struct Cut
        {
            qsizetype end = -1;
            QByteArray bytes;
            int lost = 0;
        } best, aligned;
        qsizetype end = i;
        while (end < text.size()) {
            const qsizetype next = end + (text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1);
            int l = 0;
            const QByteArray bytes = TextCodec::encodeIso2022JpWindows(text.mid(i, next - i), &l);
            if (bytes.size() > maxBytes && end > i)
                break;
            best = {next, bytes, l};
            if (bytes.size() % 3 == 0)
                aligned = best;
            end = next;
        }
        const Cut &cut = best.end == text.size() || aligned.end < 0 ? best : aligned;
        end = cut.end;
        const QByteArray &chosen = cut.bytes;
        const int chosenLost = cut.lost;
        if (!out.isEmpty())
            out += separator;
        out += "=?ISO-2022-JP?B?" + chosen.toBase64() + "?=";
        lost += chosenLost;
        i = end;
    }
    if (replaced)
        *replaced += lost;
    return out;
}

// Whether folded text keeps every line within kLineMax.
bool linesFit(const QByteArray &folded, int used)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = folded.indexOf('\n', start);
        const qsizetype len = (nl < 0 ? folded.size() : nl) - start + (start == 0 ? used : 0);
        if (len > kLineMax)
            return false;
        if (nl < 0)
            return true;
        start = nl + 1;
    }
}

// Unstructured header text (the subject): plain ASCII folded at blanks; any
// other text, text a reader would take for encoded words, or words too long
// for a line, as folded encoded words.
QByteArray unstructuredValue(const QString &text, int used, int *replaced)
{
    if (isAscii(text) && !text.contains(QLatin1String("=?"))) {
        const QByteArray folded = HeaderFold::atBlanks(text.toLatin1(), used, "\n");
        if (linesFit(folded, used))
            return folded;
    }
    return encodeWords(text, replaced, "\n ", kLineMax - used - 1);
}

// A display name as a phrase: atoms when it is only letters, digits, blanks
// and the characters RFC 5322 allows in atoms; a quoted string when it holds
// specials such as "," or "<"; encoded words when it is not ASCII (or is too
// long a word for a line).
QByteArray displayNamePhrase(const QString &name, int used, int *replaced)
{
    if (isAscii(name) && !name.contains(QLatin1String("=?"))) {
        const QByteArray ascii = name.toLatin1();
        static const QByteArray kAtext = "!#$%&'*+-/=?^_`{|}~";
        bool atoms = !ascii.startsWith(' ') && !ascii.endsWith(' ') && !ascii.contains("  ");
        for (char c : ascii)
            if (!(QChar::isLetterOrNumber(uchar(c)) || c == ' ' || kAtext.contains(c)))
                atoms = false;
        QByteArray phrase;
        if (atoms) {
            phrase = ascii;
        } else {
            phrase = "\"";
            for (char c : ascii) {
                if (c == '"' || c == '\\')
                    phrase += '\\';
                phrase += c;
            }
            phrase += '"';
        }
        const QByteArray folded = HeaderFold::atBlanks(phrase, used, "\n");
        if (linesFit(folded, used))
            return folded;
    }
    return encodeWords(name, replaced, "\n ", kLineMax - used - 1);
}

// A file name for name= and filename= as Japanese mailers write it: encoded
// words inside the quotes.
QByteArray quotedWords(const QString &text, int used, int *replaced)
{
    return '"' + encodeWords(text, replaced, "\n ", kLineMax - used - 2) + '"';
}

// An address goes into the envelope and a header as it is: nothing that
// could end it, start another or break the line.
bool usableAddress(const QString &address)
{
    static const QString kNever = QStringLiteral("<>\",;:()[]\\");
    if (address.isEmpty())
        return false;
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() <= 0x9F) ||
            c.unicode() == 0x2028 || c.unicode() == 0x2029 || kNever.contains(c))
            return false;
    return true;
}

} // namespace

QByteArray EncodedWords(const QString &text, int *replaced, const QByteArray &separator)
{
    if (isAscii(text))
        return text.toLatin1();
    return encodeWords(text, replaced, separator, 75);
}

ComposedMail ComposeSmtpMail(const OutgoingMail &mail)
{
    ensureGMime();
    ComposedMail result;
    int lost = 0;
    Ref<GMimeMessage> msg(g_mime_message_new(TRUE));
    GMimeObject *top = GMIME_OBJECT(msg.p);

    // Header text never breaks a line: pasted line ends and other control
    // characters become blanks before anything is encoded or folded.
    const QString subject = OneLineText(ToJisSafeText(mail.subject));
    const QString fromName = OneLineText(ToJisSafeText(mail.fromName)).trimmed();
    if (!usableAddress(mail.fromAddress)) {
        result.error = QStringLiteral("差出人のアドレスに使えない文字があります: ") + OneLineText(mail.fromAddress);
        return result;
    }
    if (!usableAddress(mail.toAddress)) {
        result.error = QStringLiteral("宛先のアドレスに使えない文字があります: ") + OneLineText(mail.toAddress);
        return result;
    }
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, nullptr, mail.fromAddress.toUtf8().constData());
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, nullptr, mail.toAddress.toUtf8().constData());
    g_mime_message_set_subject(msg, "", nullptr);
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(msg, now);
    g_date_time_unref(now);
    const QByteArray domain = mail.fromAddress.section(u'@', 1).toUtf8();
    char *id = g_mime_utils_generate_message_id(domain.isEmpty() ? "localhost" : domain.constData());
    g_mime_message_set_message_id(msg, id);
    g_free(id);
    const QByteArray angle = '<' + mail.fromAddress.toUtf8() + '>';
    QByteArray from = angle;
    if (!fromName.isEmpty()) {
        from = displayNamePhrase(fromName, int(qstrlen("From: ")), &lost);
        const qsizetype lineStart = from.lastIndexOf('\n') + 1;
        const qsizetype column = (lineStart == 0 ? qsizetype(qstrlen("From: ")) : 0) + from.size() - lineStart;
        from += (column + 1 + angle.size() > kLineMax ? "\n " : " ") + angle;
    }
    setRawHeader(top, "From", from);
    setRawHeader(top, "Subject", unstructuredValue(subject, int(qstrlen("Subject: ")), &lost));

    // The text: ISO-2022-JP with CR LF line ends, in Base64.
    int bodyLost = 0;
    const QByteArray jis = TextCodec::encodeIso2022JpWindows(QString::fromUtf8(withCrLf(ToJisSafeText(mail.body))),
                                                             &bodyLost);
    lost += bodyLost;
    Ref<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(text.p), "charset", "ISO-2022-JP");
    {
        Ref<GMimeStream> s(g_mime_stream_mem_new_with_buffer(jis.constData(), size_t(jis.size())));
        Ref<GMimeDataWrapper> w(g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(GMIME_PART(text.p), w);
    }
    g_mime_part_set_content_encoding(GMIME_PART(text.p), GMIME_CONTENT_ENCODING_BASE64);

    if (mail.attachments.isEmpty()) {
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(text.p));
    } else {
        Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed, GMIME_OBJECT(text.p));
        for (const AttachmentList::File &f : mail.attachments) {
            QFile file(f.path);
            if (!file.open(QIODevice::ReadOnly)) {
                result.error = QStringLiteral("添付ファイルを読めません: ") + f.path;
                return result;
            }
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                result.error = QStringLiteral("添付ファイルを読めません: ") + f.path;
                return result;
            }
            const QString name = OneLineText(ToJisSafeText(f.fileName));
            Ref<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
            Ref<GMimeStream> s(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
            Ref<GMimeDataWrapper> w(g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT));
            g_mime_part_set_content(part, w);
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            if (isAscii(name)) {
                // GMime quotes and escapes the value ("\"", "\\", ";") and
                // continues a long one in RFC 2231 pieces.
                g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.p), "name", name.toLatin1().constData());
                g_mime_part_set_filename(part, name.toLatin1().constData());
            } else {
                g_mime_part_set_filename(part, name.toUtf8().constData());
                setRawHeader(GMIME_OBJECT(part.p), "Content-Type",
                             "application/octet-stream;\n name=" + quotedWords(name, int(qstrlen(" name=")), &lost));
                setRawHeader(GMIME_OBJECT(part.p), "Content-Disposition",
                             "attachment;\n filename=" + quotedWords(name, int(qstrlen(" filename=")), nullptr));
            }
            g_mime_multipart_add(mixed, GMIME_OBJECT(part.p));
        }
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed.p));
    }

    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(top, options, out);
    g_mime_format_options_free(options);
    GByteArray *written = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    result.bytes = QByteArray(reinterpret_cast<const char *>(written->data), qsizetype(written->len));
    result.replaced = lost;
    return result;
}

namespace {

struct Upload
{
    const QByteArray *data;
    qsizetype at = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t n = std::min(size * count, size_t(u->data->size() - u->at));
    memcpy(buffer, u->data->constData() + u->at, n);
    u->at += qsizetype(n);
    return n;
}

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace

SendResult SendSmtpMail(const SmtpSettings &settings, const QString &fromAddress, const QString &toAddress,
                        const QByteArray &message)
{
    static CurlGlobal global;
    bool numeric = false;
    const int port = settings.port.trimmed().toInt(&numeric);
    if (!numeric || port <= 0 || port > 65535)
        return {false, QStringLiteral("SMTP Port が数値ではありません: ") + settings.port};
    // An address with a line end would write SMTP commands of its own.
    if (!usableAddress(fromAddress) || !usableAddress(toAddress))
        return {false, QStringLiteral("アドレスに使えない文字があります: ") + OneLineText(toAddress)};
    CURL *c = curl_easy_init();
    if (!c)
        return {false, QStringLiteral("SMTP の準備ができませんでした")};
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url =
        (port == 465 ? "smtps://" : "smtp://") + settings.host.trimmed().toUtf8() + ':' + QByteArray::number(port);
    const QByteArray from = '<' + fromAddress.toUtf8() + '>';
    const QByteArray to = '<' + toAddress.toUtf8() + '>';
    const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
    const QByteArray caFile = settings.caFile.toUtf8();
    curl_slist *rcpt = curl_slist_append(nullptr, to.constData());
    Upload upload{&message};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    // Certificates are checked against the system's store (and the CA file
    // named in the settings): a message never goes to an impostor.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    const bool secret = !settings.user.isEmpty() && !settings.password.isEmpty();
    long useSsl = CURLUSESSL_NONE;
    if (port == 25)
        useSsl = CURLUSESSL_ALL;
    else if (port == 587)
        // Where STARTTLS can be stripped on the way, a password never goes in clear.
        useSsl = secret ? CURLUSESSL_ALL : CURLUSESSL_TRY;
    curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
    if (!settings.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    if (rc == CURLE_OK)
        return {true, {}};
    // Said in the interface's language, what failed and what to do; libcurl's
    // own text follows as the technical reason.
    const QString tech = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(rc));
    const NetFailure::Kind kind = NetFailure::fromCurl(rc);
    const QString host = settings.host.trimmed();
    QString what;
    switch (rc) {
    case CURLE_USE_SSL_FAILED:
        what = port == 587 ? QStringLiteral("サーバーが STARTTLS に応じません。パスワードを暗号化せずに送らないよう中止しました")
                           : QStringLiteral("サーバーが STARTTLS に応じません");
        break;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        what = QStringLiteral("メールを送り出せませんでした");
        break;
    default:
        switch (kind) {
        case NetFailure::Kind::Certificate:
            what = QStringLiteral("SMTP サーバー %1 の証明書を確かめられないため、送信を中止しました").arg(host);
            break;
        case NetFailure::Kind::Resolve:
            what = QStringLiteral("SMTP サーバー名 %1 が見つかりません").arg(host);
            break;
        case NetFailure::Kind::Connect:
            what = QStringLiteral("SMTP サーバー %1 (ポート %2) に接続できません").arg(host).arg(port);
            break;
        case NetFailure::Kind::Timeout:
            what = QStringLiteral("SMTP サーバーが時間内に応答しません");
            break;
        case NetFailure::Kind::Login:
            what = QStringLiteral("SMTP サーバーにログインできません (ユーザー名かパスワードが違います)");
            break;
        case NetFailure::Kind::Tls:
            what = QStringLiteral("SMTP サーバーと暗号化した接続を始められません");
            break;
        case NetFailure::Kind::Cut:
            what = QStringLiteral("SMTP サーバーとの通信が途中で切れました");
            break;
        default:   // a refused MAIL FROM, RCPT or DATA comes as CURLE_SEND_ERROR
            what = QStringLiteral("SMTP サーバーがメールを受け付けませんでした");
            break;
        }
    }
    return {false, NetFailure::text(what, kind, tech)};
}

SendResult SendSmtpMailWaiting(const SmtpSettings &settings, const QString &fromAddress, const QString &toAddress,
                               const QByteArray &message)
{
    auto done = std::async(std::launch::async, SendSmtpMail, settings, fromAddress, toAddress, message);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        if (!Delay(10))
            break;   // the program is ending: the session still finishes (it has time limits)
    return done.get();
}
