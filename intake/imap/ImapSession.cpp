/*
 * Speaks IMAP over a socket that libcurl connects, secures and logs in with CONNECT_ONLY. After
 * open, every command is written and read here with curl_easy_send and curl_easy_recv, polling in
 * 200 ms steps that check cancelled and idleSeconds. Input collects in m_in from m_inAt; readLine
 * and readRaw assemble one response's text with literal bytes set apart, and message bodies go
 * into their own buffer. command runs one tagged command, while fetch pipelines UID FETCH chunks.
 * The first failure stays in m_failure and m_error, and every later send or receive refuses until
 * open runs again.
 */
#include "ImapSession.h"

#include "ImapNames.h"
#include "MonthNames.h"

#include <QElapsedTimer>
#include <QSet>

#include <curl/curl.h>
#include <algorithm>
#include <deque>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// libcurl's process-wide setup, made once by the first ImapSession and torn down at program exit.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// A response line this long is no IMAP: a SEARCH of millions of UIDs still fits.
constexpr qsizetype kMaxLine = 64LL * 1024 * 1024;
// Literals other than a message's body (mailbox names and the like).
constexpr qint64 kMaxShortLiteral = 1024 * 1024;
// UIDs per FETCH command, and commands in flight at once: the next
// command is at the server before the last answer ends.
constexpr int kChunk = 100;
// For example, with kChunk 100, 250 UIDs go as commands of 100, 100 and 50; the third is sent when
// the first completes.
constexpr int kInFlight = 2;
// Bytes asked of the connection at once.
constexpr qsizetype kReceive = 256 * 1024;
// Room made for a message before its bytes come (more only as they come).
constexpr qint64 kReserve = 16LL * 1024 * 1024;

CURL *handle(void *p)
{
    return static_cast<CURL *>(p);
}

// Accepts an IPv4 or IPv6 literal, or a name of at most 253 characters made of ASCII letters,
// digits, dots and hyphens; a name with "/" or "@" never reaches the URL.
bool usableHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    unsigned char address[16];
    const QByteArray h = host.toLatin1();
    if (inet_pton(AF_INET, h.constData(), address) == 1 || inet_pton(AF_INET6, h.constData(), address) == 1)
        return true;
    for (QChar c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return false;
    return true;
}

// CR, LF and NUL could end or split a protocol line, so credentials holding them are refused.
bool oneLine(const QString &s)
{
    return !s.contains(u'\r') && !s.contains(u'\n') && !s.contains(QChar(0));
}

// Builds the date for SEARCH SINCE from the day without a leading zero, MonthNames' abbreviation
// and the year, joined by hyphens.
QByteArray imapDate(const QDate &d)
{
    return QByteArray::number(d.day()) + '-' + MonthNames::abbreviation(d.month()).toByteArray() + '-' +
           QByteArray::number(d.year());
}

} // namespace

ImapSession::ImapSession()
{
    // A function-local static: initialised once, on the first session built, under C++'s
    // thread-safe static initialisation, and kept until exit.
    static CurlGlobal global;
}

ImapSession::~ImapSession()
{
    close();
}

bool ImapSession::isOpen() const
{
    // After any failure the handle stays until close, but the session no longer counts as open.
    return m_curl && m_failure == Failure::None;
}

// Only the first failure is kept, since later ones usually follow from it. It always returns
// false, so callers can return fail(…) directly.
bool ImapSession::fail(Failure f, const QString &text)
{
    if (m_failure == Failure::None) {
        m_failure = f;
        m_error = text;
    }
    return false;
}

// Closes any earlier connection and clears the failure first, so open also serves to reconnect;
// the account is checked before libcurl is touched.
bool ImapSession::open(const Account &a)
{
    close();
    m_failure = Failure::None;
    m_error.clear();
    m_host = a.host.trimmed();
    if (!usableHost(m_host))
        return fail(Failure::Usage, QStringLiteral("IMAP サーバー名が正しくありません: ") + a.host);
    if (a.port <= 0 || a.port > 65535)
        return fail(Failure::Usage, QStringLiteral("IMAP ポートが正しくありません: %1").arg(a.port));
    if (a.user.isEmpty() || !oneLine(a.user) || !oneLine(a.password) || !oneLine(a.oauthToken))
        return fail(Failure::Usage, QStringLiteral("ユーザー名かパスワードに使えない文字があります"));
    if (a.password.isEmpty() && a.oauthToken.isEmpty())
        return fail(Failure::Usage, QStringLiteral("パスワードもトークンもありません"));

    CURL *c = curl_easy_init();
    if (!c)
        return fail(Failure::Local, QStringLiteral("IMAP の準備ができませんでした"));
    m_curl = c;
    // An IPv6 literal contains ":" and needs brackets in a URL.
    const QByteArray hostPart = m_host.contains(u':') ? '[' + m_host.toUtf8() + ']' : m_host.toUtf8();
    const QByteArray url =
        (a.tls == Tls::Implicit ? "imaps://" : "imap://") + hostPart + ':' + QByteArray::number(a.port) + '/';
    const QByteArray user = a.user.toUtf8(), password = a.password.toUtf8(), token = a.oauthToken.toUtf8();
    const QByteArray caFile = a.caFile.toUtf8();
    // errorText lives in this frame, so the error-buffer option is set back to null right after
    // perform.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A silent server at the greeting or the login is given up as one mid-fetch is.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(idleSeconds, 1)));
    // libcurl connects, secures and logs in; the commands are ours.
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    // TLS 1.2 is the minimum, and both the certificate chain and the host name are verified.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    // A password or token always goes: never in clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    if (!token.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, token.constData());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
    } else {
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // Asked while libcurl connects and logs in too: a server that never answers is given up at once.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    // A captureless lambda turned into the plain function pointer libcurl needs by the unary +;
    // returning 1 aborts perform with CURLE_ABORTED_BY_CALLBACK.
    curl_easy_setopt(
        c, CURLOPT_XFERINFOFUNCTION,
        +[](void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            const auto *s = static_cast<ImapSession *>(self);
            return s->cancelled && s->cancelled() ? 1 : 0;
        });
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    // Progress calls are turned off again, since send and receive check cancelled themselves.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    if (rc != CURLE_OK) {
        // libcurl's detail, taken from its buffer when that was filled and otherwise the code's
        // generic text, goes in parentheses after the message.
        const QString tech = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(rc));
        Failure f = Failure::Protocol;
        QString what, todo;
        // Each libcurl code maps to a Failure kind that callers act on (ImapFolderFetch counts
        // Timeout as a stall and Cancelled as a stop) and to a message with advice.
        switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            f = Failure::Resolve;
            what = QStringLiteral("IMAP サーバー名 %1 が見つかりません").arg(m_host);
            todo = QStringLiteral("サーバー名とネットワークの接続を確かめてください");
            break;
        case CURLE_COULDNT_CONNECT:
            f = Failure::Connect;
            what = QStringLiteral("IMAP サーバー %1 (ポート %2) に接続できません").arg(m_host).arg(a.port);
            todo = QStringLiteral("サーバー名・ポート・暗号化の設定とネットワークの接続を確かめてください");
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            f = Failure::Certificate;
            what = QStringLiteral("サーバーの証明書を確かめられません");
            todo = QStringLiteral("サーバー名を確かめ、自己署名の証明書なら CA ファイルに指定してください");
            break;
        case CURLE_SSL_CACERT_BADFILE:
            f = Failure::Local;
            what = QStringLiteral("CA ファイルを読めません: ") + a.caFile;
            todo = QStringLiteral("CA ファイルの場所を確かめてください");
            break;
        case CURLE_USE_SSL_FAILED:
            f = Failure::NoStartTls;
            what = QStringLiteral("サーバーが STARTTLS に応じません。パスワードを暗号化せずに送らないよう中止しました");
            todo = QStringLiteral("暗号化を SSL/TLS にしてポートを確かめてください");
            break;
        case CURLE_LOGIN_DENIED:
            f = Failure::Login;
            what = QStringLiteral("IMAP サーバーにログインできません (ユーザー名かパスワードが違います)");
            todo = QStringLiteral("ユーザー名とパスワードを確かめてください");
            break;
        case CURLE_SSL_CONNECT_ERROR:
            f = Failure::Tls;
            what = QStringLiteral("IMAP サーバーと暗号化した接続を始められません");
            todo = QStringLiteral("暗号化の設定 (SSL/TLS か STARTTLS) とポートを確かめてください");
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            f = Failure::Cancelled;
            what = QStringLiteral("中止しました");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            f = Failure::Timeout;
            what = QStringLiteral("IMAP サーバーが時間内に応答しません");
            todo = QStringLiteral("サーバー名・ポートを確かめ、しばらくしてからもう一度お試しください");
            break;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            f = Failure::Dropped;
            what = QStringLiteral("IMAP サーバーとの通信が途中で切れました");
            todo = QStringLiteral("暗号化の設定とポートを確かめ、しばらくしてからもう一度お試しください");
            break;
        default:
            what = QStringLiteral("IMAP サーバーとの接続を始められません");
            todo = QStringLiteral("サーバーの設定を確かめてください");
            break;
        }
        if (!todo.isEmpty())
            what += QStringLiteral("。") + todo;
        fail(f, what + QStringLiteral(" (") + tech + u')');
        // fail runs before close, so m_failure is set and close sends no LOGOUT.
        close();
        return false;
    }
    curl_socket_t s = CURL_SOCKET_BAD;
    // CONNECT_ONLY leaves the connection to curl_easy_send and curl_easy_recv; its descriptor is
    // kept for poll and shutdown.
    if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &s) != CURLE_OK || s == CURL_SOCKET_BAD) {
        fail(Failure::Local, QStringLiteral("IMAP の接続を使えません"));
        close();
        return false;
    }
    m_socket = int(s);
    return true;
}

void ImapSession::close()
{
    if (!m_curl)
        return;
    // LOGOUT goes only on a healthy session, with the idle limit cut to 10 seconds for that one
    // command; its result is ignored.
    if (m_failure == Failure::None) {
        const int saved = idleSeconds;
        idleSeconds = 10;
        command("LOGOUT", nullptr);
        idleSeconds = saved;
    }
    // libcurl would say its own LOGOUT and wait on a server that may be gone.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    curl_easy_cleanup(handle(m_curl));
    m_curl = nullptr;
    m_socket = -1;
    // Buffered input belonged to the old connection and goes with it.
    m_in.clear();
    m_inAt = 0;
}

// Tags run Q1, Q2, …; open and close leave the counter as it is.
QByteArray ImapSession::nextTag()
{
    return "Q" + QByteArray::number(++m_tag);
}

// Writes the whole line through partial writes. On CURLE_AGAIN it waits up to 200 ms for room,
// then checks for a cancel and the idle limit, which restarts whenever bytes go out.
bool ImapSession::send(const QByteArray &line)
{
    if (!m_curl || m_failure != Failure::None)
        return false;
    qsizetype at = 0;
    QElapsedTimer idle;
    idle.start();
    while (at < line.size()) {
        size_t n = 0;
        const CURLcode rc = curl_easy_send(handle(m_curl), line.constData() + at, size_t(line.size() - at), &n);
        if (rc == CURLE_OK) {
            at += qsizetype(n);
            idle.restart();
            continue;
        }
        if (rc != CURLE_AGAIN)
            return fail(Failure::Dropped, QStringLiteral("IMAP サーバーとの通信が途中で切れました (") +
                                              QString::fromUtf8(curl_easy_strerror(rc)) + u')');
        pollfd p{m_socket, POLLOUT, 0};
        ::poll(&p, 1, 200);
        if (cancelled && cancelled())
            return fail(Failure::Cancelled, QStringLiteral("中止しました"));
        if (idle.elapsed() > idleSeconds * 1000LL)
            return fail(Failure::Timeout, QStringLiteral("IMAP サーバーが時間内に応答しません"));
    }
    return true;
}

// Returns after the first read that yields bytes; an OK read of zero bytes is the peer closing.
// The idle clock runs from the call, so a server silent for idleSeconds times out.
bool ImapSession::receive(char *into, size_t room, size_t *got)
{
    if (!m_curl || m_failure != Failure::None)
        return false;
    QElapsedTimer idle;
    idle.start();
    for (;;) {
        size_t n = 0;
        const CURLcode rc = curl_easy_recv(handle(m_curl), into, room, &n);
        if (rc == CURLE_OK) {
            if (n == 0)
                return fail(Failure::Dropped, QStringLiteral("IMAP サーバーが接続を切りました"));
            *got = n;
            return true;
        }
        if (rc != CURLE_AGAIN)
            return fail(Failure::Dropped, QStringLiteral("IMAP サーバーとの通信が途中で切れました (") +
                                              QString::fromUtf8(curl_easy_strerror(rc)) + u')');
        pollfd p{m_socket, POLLIN, 0};
        ::poll(&p, 1, 200);
        if (cancelled && cancelled())
            return fail(Failure::Cancelled, QStringLiteral("中止しました"));
        if (idle.elapsed() > idleSeconds * 1000LL)
            return fail(Failure::Timeout, QStringLiteral("IMAP サーバーが時間内に応答しません"));
    }
}

bool ImapSession::fill()
{
    // What was read is dropped once it is a good part of the buffer.
    if (m_inAt > 0 && (m_inAt >= m_in.size() || m_inAt > 1024 * 1024)) {
        // For example, with 1.5 MiB read out of a 2 MiB buffer, those 1.5 MiB are removed and
        // m_inAt goes back to 0.
        m_in.remove(0, m_inAt);
        m_inAt = 0;
    }
    const qsizetype had = m_in.size();
    // Grown by kReceive for the read and cut back to what arrived, so m_in's size always equals
    // the bytes actually received.
    m_in.resize(had + kReceive);
    size_t n = 0;
    const bool ok = receive(m_in.data() + had, kReceive, &n);
    m_in.resize(had + (ok ? qsizetype(n) : 0));
    return ok;
}

// Returns the next line without its LF or a CR just before it; each pass searches only the bytes
// not searched before.
std::optional<QByteArray> ImapSession::readLine()
{
    qsizetype searched = m_inAt;
    for (;;) {
        const qsizetype nl = m_in.indexOf('\n', searched);
        if (nl >= 0) {
            qsizetype end = nl;
            if (end > m_inAt && m_in[end - 1] == '\r')
                --end;
            QByteArray line = m_in.mid(m_inAt, end - m_inAt);
            m_inAt = nl + 1;
            return line;
        }
        // More than 64 MiB with no newline is refused as no IMAP.
        if (m_in.size() - m_inAt > kMaxLine) {
            fail(Failure::Protocol, QStringLiteral("IMAP サーバーの応答が長すぎます"));
            return std::nullopt;
        }
        const qsizetype before = m_inAt;
        searched = m_in.size();
        if (!fill())
            return std::nullopt;
        // fill may compact m_in, moving everything left by before - m_inAt; with m_inAt reset from
        // 2 MiB to 0, searched moves back 2 MiB too.
        searched -= before - m_inAt;   // the buffer may have moved
    }
}

bool ImapSession::readBytes(qint64 n, QByteArray *into)
{
    // Room for what the server announced, up to a bound: a server that
    // announces more than it sends costs no more than it sends.
    into->reserve(qsizetype(qMin<qint64>(n, kReserve)));
    // Bytes already buffered behind the marker's line are taken first.
    const qsizetype buffered = qsizetype(qMin<qint64>(n, m_in.size() - m_inAt));
    into->append(m_in.constData() + m_inAt, buffered);
    m_inAt += buffered;
    n -= buffered;
    // The rest straight from the connection into the message's bytes.
    while (n > 0) {
        const qsizetype at = into->size();
        const qsizetype room = qsizetype(qMin<qint64>(n, kReceive));
        // Grown by at most kReceive per read and trimmed to what came, so memory follows the bytes
        // received rather than the length announced.
        into->resize(at + room);
        size_t got = 0;
        if (!receive(into->data() + at, size_t(room), &got)) {
            // On failure the unfilled room is trimmed off, keeping what arrived before.
            into->resize(at);
            return false;
        }
        into->resize(at + qsizetype(got));
        n -= qint64(got);
    }
    return true;
}

// Joins a response's lines into text, stopping at the first line that does not end in a literal
// marker. Each literal's bytes go into literals in order, except the first message body: that goes
// into body, with an empty placeholder in literals so the indices still match the parser's
// numbering.
std::optional<ImapSession::Raw> ImapSession::readRaw(bool bodies)
{
    Raw r;
    for (;;) {
        std::optional<QByteArray> line = readLine();
        if (!line)
            return std::nullopt;
        r.text += *line;
        const qint64 n = ImapResponse::literalAtEnd(*line);
        if (n < 0)
            return r;
        // Checked after each line, so text made of many short lines joined by literals is bounded
        // too.
        if (r.text.size() > kMaxLine) {
            fail(Failure::Protocol, QStringLiteral("IMAP サーバーの応答が長すぎます"));
            return std::nullopt;
        }
        // A message's body is as long as it is; the rest are names and such.
        const QByteArray before = r.text.left(r.text.lastIndexOf('{')).toUpper();
        // Only a FETCH response's first literal right after "BODY[] " is a body, and only when
        // bodies are wanted: "* 3 FETCH (UID 9 BODY[] {512}" reads 512 bytes into body.
        const bool body = bodies && r.bodyLiteral < 0 && before.startsWith("* ") &&
                          before.contains(" FETCH (") && before.endsWith("BODY[] ");
        if (body) {
            if (!readBytes(n, &r.body))
                return std::nullopt;
            r.bodyLiteral = int(r.literals.size());
            r.literals << QByteArray();
        } else {
            // Any other literal over 1 MiB, including a second body, ends the session as a
            // protocol failure.
            if (n > kMaxShortLiteral) {
                fail(Failure::Protocol, QStringLiteral("IMAP サーバーの応答に想定外の大きなデータがあります"));
                return std::nullopt;
            }
            QByteArray bytes;
            if (!readBytes(n, &bytes))
                return std::nullopt;
            r.literals << bytes;
        }
    }
}

void ImapSession::handleBye(const ImapResponse &r)
{
    fail(Failure::Dropped, QStringLiteral("IMAP サーバーが接続を終えました: ") + QString::fromUtf8(r.text.left(200)));
}

// Sends one tagged command and reads until its tagged reply, passing untagged data to onData. An
// unknown tag, a tagged BAD, a continuation request or an unexpected BYE fail the session; NO
// comes back for the caller to judge.
std::optional<ImapResponse>
ImapSession::command(const QByteArray &text, const std::function<void(const ImapResponse &, const Raw &)> &onData)
{
    const QByteArray tag = nextTag();
    if (!send(tag + ' ' + text + "\r\n"))
        return std::nullopt;
    // LOGOUT is the one command after which a BYE is expected.
    const bool logout = text == "LOGOUT";
    for (;;) {
        std::optional<Raw> raw = readRaw(false);
        if (!raw)
            return std::nullopt;
        QByteArray why;
        std::optional<ImapResponse> r = ImapResponse::parse(raw->text, &why);
        if (!r) {
            fail(Failure::Protocol, QStringLiteral("IMAP サーバーの応答を読めません: ") + QString::fromUtf8(why));
            return std::nullopt;
        }
        if (r->kind == ImapResponse::Kind::Tagged) {
            if (r->tag != tag) {
                fail(Failure::Protocol, QStringLiteral("IMAP サーバーが知らないコマンドに応答しました"));
                return std::nullopt;
            }
            if (r->status == "BAD") {
                fail(Failure::Protocol, QStringLiteral("IMAP サーバーがコマンドを拒みました: ") +
                                            QString::fromUtf8(r->text.left(200)));
                return std::nullopt;
            }
            return r;
        }
        if (r->kind == ImapResponse::Kind::Continuation) {
            fail(Failure::Protocol, QStringLiteral("IMAP サーバーが思わぬ続きを求めました"));
            return std::nullopt;
        }
        if (r->status == "BYE") {
            if (!logout) {
                handleBye(*r);
                return std::nullopt;
            }
            // The BYE is skipped so that LOGOUT's tagged OK can still be read.
            continue;
        }
        if (onData)
            onData(*r, *raw);
    }
}

std::optional<QList<ImapSession::Folder>> ImapSession::folders()
{
    QList<Folder> out;
    // A LIST reply is read as LIST (flags) delimiter name; a reply of any other shape is skipped.
    const auto r = command("LIST \"\" \"*\"", [&](const ImapResponse &resp, const Raw &raw) {
        const QList<ImapItem> &it = resp.items;
        if (it.size() != 4 || !it[0].isAtom("LIST") || it[1].kind != ImapItem::Kind::List)
            return;
        Folder f;
        for (const ImapItem &flag : it[1].items)
            if (flag.isAtom("\\Noselect") || flag.isAtom("\\NonExistent"))
                f.selectable = false;
        // A NIL or multi-character delimiter leaves f.delimiter as it was.
        if (it[2].kind == ImapItem::Kind::String && it[2].text.size() == 1)
            f.delimiter = it[2].text[0];
        // A name sent as a literal is taken from raw.literals by its index, and only when that
        // index is within the literals read.
        if (it[3].kind == ImapItem::Kind::Literal && it[3].literal < raw.literals.size())
            f.wire = raw.literals[it[3].literal];
        else if (it[3].kind == ImapItem::Kind::Atom || it[3].kind == ImapItem::Kind::String)
            f.wire = it[3].text;
        if (f.wire.isEmpty())
            return;
        // INBOX in any case becomes exactly "INBOX", which chooseImapFolders puts first; other
        // names are decoded from modified UTF-7.
        f.name = f.wire.compare("INBOX", Qt::CaseInsensitive) == 0 ? QStringLiteral("INBOX") : ImapNames::decode(f.wire);
        out << f;
    });
    if (!r)
        return std::nullopt;
    if (r->status != "OK") {
        fail(Failure::Refused, QStringLiteral("フォルダの一覧を得られません: ") + QString::fromUtf8(r->text.left(200)));
        return std::nullopt;
    }
    return out;
}

std::optional<ImapSession::Examined> ImapSession::examine(const QByteArray &wire)
{
    // The name is sent quoted; a name holding bytes outside printable ASCII cannot be, and it
    // fails here without a command being sent.
    const QByteArray name = quoted(wire);
    if (name.isEmpty()) {
        fail(Failure::Refused, QStringLiteral("フォルダ名を送れません"));
        return std::nullopt;
    }
    Examined e;
    bool validity = false;
    // Reads "UIDVALIDITY n" from any status response's code, accepting 1 to 2^32-1.
    auto code = [&](const QByteArray &c) {
        const QList<QByteArray> words = c.split(' ');
        if (words.size() == 2 && words[0].toUpper() == "UIDVALIDITY") {
            bool ok = false;
            const qulonglong v = words[1].toULongLong(&ok);
            if (ok && v > 0 && v <= 0xffffffffULL) {
                e.uidValidity = quint32(v);
                validity = true;
            }
        }
    };
    const auto r = command("EXAMINE " + name, [&](const ImapResponse &resp, const Raw &) {
        if (resp.isStatus())
            code(resp.code);
        else if (resp.items.size() == 2 && resp.items[1].isAtom("EXISTS") && resp.items[0].number())
            e.exists = *resp.items[0].number();
    });
    if (!r)
        return std::nullopt;
    // Only m_error is set, not m_failure, so isOpen stays true and the caller can go on to other
    // folders.
    if (r->status != "OK") {
        // The folder is gone or may not be read: this folder fails, the session goes on.
        m_error = QStringLiteral("フォルダを開けません: ") + QString::fromUtf8(r->text.left(200));
        return std::nullopt;
    }
    if (!validity) {
        m_error = QStringLiteral("サーバーがフォルダの UIDVALIDITY を伝えません");
        return std::nullopt;
    }
    return e;
}

std::optional<QList<quint32>> ImapSession::searchUids(quint32 after, const QDate &since)
{
    // No UID lies above 2^32-1, so nothing is searched; this also keeps after + 1 from wrapping to
    // 0.
    if (after == 0xffffffffu)
        return QList<quint32>();
    QByteArray text = "UID SEARCH UID " + QByteArray::number(after + 1) + ":*";
    if (since.isValid())
        text += " SINCE " + imapDate(since);
    QList<quint32> uids;
    bool bad = false;
    const auto r = command(text, [&](const ImapResponse &resp, const Raw &) {
        if (resp.items.isEmpty() || !resp.items[0].isAtom("SEARCH"))
            return;
        for (qsizetype i = 1; i < resp.items.size(); ++i) {
            const auto n = resp.items[i].number();
            // A zero or non-numeric UID marks the whole answer as unreadable.
            if (!n || *n == 0)
                bad = true;
            // "N:*" also matches the last message when none is above N.
            else if (*n > after)
                uids << *n;
        }
    });
    if (!r)
        return std::nullopt;
    if (bad) {
        fail(Failure::Protocol, QStringLiteral("IMAP サーバーの検索結果を読めません"));
        return std::nullopt;
    }
    if (r->status != "OK") {
        m_error = QStringLiteral("フォルダを検索できません: ") + QString::fromUtf8(r->text.left(200));
        return std::nullopt;
    }
    // Sorted and de-duplicated, so later UID sets are ascending and can form ranges.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

std::optional<QSet<quint32>> ImapSession::stillHeld(const QList<quint32> &uids)
{
    QSet<quint32> held;
    if (uids.isEmpty())
        return held;
    QList<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    const QSet<quint32> asked(sorted.begin(), sorted.end());
    bool bad = false;
    // Sorted first so that uidSet can join runs: {9,7,8,12} is sent as "7:9,12".
    const auto r = command("UID SEARCH UID " + uidSet(sorted), [&](const ImapResponse &resp, const Raw &) {
        if (resp.items.isEmpty() || !resp.items[0].isAtom("SEARCH"))
            return;
        for (qsizetype i = 1; i < resp.items.size(); ++i) {
            const auto n = resp.items[i].number();
            if (!n)
                bad = true;
            else if (asked.contains(*n))
                held.insert(*n);
        }
    });
    if (!r)
        return std::nullopt;
    if (bad || r->status != "OK") {
        fail(Failure::Protocol, QStringLiteral("IMAP サーバーの検索結果を読めません"));
        return std::nullopt;
    }
    return held;
}

// Pipelines UID FETCH commands of kChunk UIDs with up to kInFlight outstanding, issuing the next
// chunk whenever one completes. Bodies reach onMessage in arrival order, and each UID a completed
// command did not return goes into missing. Returns false on any session failure, and fails as
// Cancelled when onMessage returns false.
bool ImapSession::fetch(const QList<quint32> &uids,
                        const std::function<bool(quint32, QByteArray &&, const QDateTime &)> &onMessage,
                        QList<Missing> *missing)
{
    if (!isOpen())
        return false;
    struct InFlight
    {
        QByteArray tag;
        QList<quint32> uids;
        QSet<quint32> got;
    };
    std::deque<InFlight> inFlight;
    qsizetype next = 0;
    // The entry is queued before its command goes out, and the next kChunk UIDs are taken in the
    // caller's order.
    auto issue = [&] {
        InFlight f;
        f.uids = uids.mid(next, kChunk);
        next += f.uids.size();
        f.tag = nextTag();
        inFlight.push_back(f);
        return send(f.tag + " UID FETCH " + uidSet(f.uids) + " (UID INTERNALDATE BODY.PEEK[])\r\n");
    };
    while (next < uids.size() && int(inFlight.size()) < kInFlight)
        if (!issue())
            return false;
    while (!inFlight.empty()) {
        std::optional<Raw> raw = readRaw(true);
        if (!raw)
            return false;
        QByteArray why;
        std::optional<ImapResponse> r = ImapResponse::parse(raw->text, &why);
        if (!r)
            return fail(Failure::Protocol, QStringLiteral("IMAP サーバーの応答を読めません: ") + QString::fromUtf8(why));
        if (r->kind == ImapResponse::Kind::Tagged) {
            // Tagged replies are matched by tag, so pipelined commands may finish in any order.
            auto f = std::find_if(inFlight.begin(), inFlight.end(), [&](const InFlight &x) { return x.tag == r->tag; });
            if (f == inFlight.end())
                return fail(Failure::Protocol, QStringLiteral("IMAP サーバーが知らないコマンドに応答しました"));
            if (r->status == "BAD")
                return fail(Failure::Protocol, QStringLiteral("IMAP サーバーがコマンドを拒みました: ") +
                                                   QString::fromUtf8(r->text.left(200)));
            // Not returned under OK: expunged meanwhile (reason empty); under NO: the server's reason.
            const QString reason = r->status == "OK" ? QString() : QString::fromUtf8(r->text.left(200));
            for (quint32 uid : std::as_const(f->uids))
                if (!f->got.contains(uid) && missing)
                    *missing << Missing{uid, reason};
            inFlight.erase(f);
            if (next < uids.size() && !issue())
                return false;
            continue;
        }
        if (r->kind == ImapResponse::Kind::Continuation)
            return fail(Failure::Protocol, QStringLiteral("IMAP サーバーが思わぬ続きを求めました"));
        if (r->status == "BYE") {
            handleBye(*r);
            return false;
        }
        if (r->items.size() != 3 || !r->items[1].isAtom("FETCH") || r->items[2].kind != ImapItem::Kind::List)
            continue;   // EXISTS, EXPUNGE, FLAGS and the like
        const QList<ImapItem> &attrs = r->items[2].items;
        std::optional<quint32> uid;
        const ImapItem *content = nullptr;
        QDateTime delivered;
        // Attributes come as name-value pairs in any order; an odd item left at the end is
        // ignored.
        for (qsizetype i = 0; i + 1 < attrs.size(); i += 2) {
            if (attrs[i].isAtom("UID"))
                uid = attrs[i + 1].number();
            else if (attrs[i].isAtom("INTERNALDATE") && attrs[i + 1].kind == ImapItem::Kind::String)
                delivered = internalDate(attrs[i + 1].text);
            else if (attrs[i].isAtom("BODY[]"))
                content = &attrs[i + 1];
        }
        if (!uid || !content)
            continue;   // a flag change, not ours
        auto f = std::find_if(inFlight.begin(), inFlight.end(), [&](const InFlight &x) { return x.uids.contains(*uid); });
        if (f == inFlight.end() || f->got.contains(*uid))
            continue;   // never asked for, or twice: the first stands
        // Only the literal that readRaw streamed as this response's body counts; any other non-NIL
        // content is left out of got, so the tagged reply lists that UID as missing.
        if (content->kind != ImapItem::Kind::Literal || content->literal != raw->bodyLiteral) {
            // NIL, or a short string that is no message body we streamed.
            if (content->kind == ImapItem::Kind::Nil) {
                f->got.insert(*uid);
                if (missing)
                    *missing << Missing{*uid, QStringLiteral("サーバーがメッセージを返しません")};
            }
            continue;
        }
        f->got.insert(*uid);
        // raw->body is moved out, so each response hands over at most one body.
        if (!onMessage(*uid, std::move(raw->body), delivered))
            return fail(Failure::Cancelled, QStringLiteral("中止しました"));
    }
    return true;
}

// Parses "dd-Mon-yyyy hh:mm:ss +hhmm" into a QDateTime with that fixed offset, and gives an
// invalid QDateTime for any malformed part: zone "-0530" gives offset 530 and seconds
// -(5*3600+30*60) = -19800.
QDateTime ImapSession::internalDate(const QByteArray &text)
{
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 3)
        return {};
    const QList<QByteArray> day = parts[0].split('-');
    const QList<QByteArray> time = parts[1].split(':');
    const QByteArray &zone = parts[2];
    if (day.size() != 3 || time.size() != 3 || zone.size() != 5 || (zone[0] != '+' && zone[0] != '-'))
        return {};
    const int month = MonthNames::number(day[1]);
    bool ok[6] = {};
    const QDate date(day[2].toInt(&ok[0]), month, day[0].toInt(&ok[1]));
    const QTime clock(time[0].toInt(&ok[2]), time[1].toInt(&ok[3]), time[2].toInt(&ok[4]));
    const int offset = zone.mid(1).toInt(&ok[5]);
    for (bool b : ok)
        if (!b)
            return {};
    // The offset's minutes must be under 60, and its size at most 1400 either way.
    if (!date.isValid() || !clock.isValid() || offset % 100 >= 60 || offset > 1400)
        return {};
    const int seconds = (offset / 100 * 3600 + offset % 100 * 60) * (zone[0] == '-' ? -1 : 1);
    return QDateTime(date, clock, Qt::OffsetFromUTC, seconds);
}

// Joins consecutive UIDs into ranges in the order given: 1,2,3,7 gives "1:3,7". Unsorted input
// joins only neighbours that follow each other.
QByteArray ImapSession::uidSet(const QList<quint32> &uids)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < uids.size()) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

// Escapes double quotes and backslashes with a backslash, so INBOX is sent as "INBOX" in quotes;
// any byte outside 0x20..0x7e gives an empty result, which examine refuses.
QByteArray ImapSession::quoted(const QByteArray &wire)
{
    QByteArray out = "\"";
    for (char c : wire) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return {};
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}
