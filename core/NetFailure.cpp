/*
 * Maps libcurl result codes onto a few failure kinds and turns each kind into Japanese advice,
 * which text joins with what failed and the library's message.
 */
#include "NetFailure.h"

#include <curl/curl.h>

namespace NetFailure {

Kind fromCurl(int curlCode)
{
    // Codes are grouped by what the user can do about them; any code not listed, success included,
    // falls to Other.
    switch (CURLcode(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return Kind::Resolve;
    case CURLE_COULDNT_CONNECT:
        return Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::Timeout;
    // A peer that fails verification, an unreadable CA bundle and a failed issuer check all share
    // one kind.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return Kind::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
        return Kind::Tls;
    case CURLE_USE_SSL_FAILED:
        return Kind::NoStartTls;
    case CURLE_LOGIN_DENIED:
        return Kind::Login;
    // A receive error and an empty reply both count as the connection breaking off.
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return Kind::Cut;
    // A send error is told as the server refusing what was sent.
    case CURLE_SEND_ERROR:
        return Kind::Refused;
    default:
        return Kind::Other;
    }
}

QString advice(Kind kind)
{
    switch (kind) {
    case Kind::Resolve:
        return QStringLiteral("サーバー名の綴りと、このコンピューターがネットワークにつながっているかを確かめてください。");
    case Kind::Connect:
        return QStringLiteral("サーバー名とポート番号を確かめてください。合っていれば、サーバーが動いているか、"
                              "ファイアウォールが接続を止めていないかを管理者に確かめてください。");
    case Kind::Timeout:
        return QStringLiteral("ネットワークの状態を確かめ、しばらくしてからやり直してください。");
    case Kind::Certificate:
        return QStringLiteral("サーバー名が証明書の名前と同じか確かめてください。自己署名などの証明書なら、"
                              "その証明書をこのコンピューターで信頼するよう管理者に設定してもらってください。");
    case Kind::Tls:
        return QStringLiteral("ポート番号と暗号化の方式が合っているか確かめてください "
                              "(465 は SSL/TLS、587 と 25 は STARTTLS)。");
    case Kind::NoStartTls:
        return QStringLiteral("ポート番号を確かめてください。サーバーが暗号化に対応しているかは管理者に確かめてください。");
    case Kind::Login:
        return QStringLiteral("ユーザー名とパスワードを確かめてください。");
    case Kind::Cut:
        return QStringLiteral("しばらくしてからやり直してください。続くときはサーバーの管理者に相談してください。");
    case Kind::Refused:
        return QStringLiteral("差出人と宛先のアドレス、サーバーの送信の制限を確かめてください。");
    case Kind::Other:
        // Other has no text of its own and reaches the general advice below, as does any value
        // outside the enum.
        break;
    }
    return QStringLiteral("設定を確かめてからやり直してください。");
}

QString text(const QString &what, Kind kind, const QString &libraryWords)
{
    QString t = what + QStringLiteral("。") + advice(kind);
    // Library words of blanks only are left out; others are trimmed and put in parentheses after a
    // CRLF, so "denied " becomes "(denied)" on its own line.
    if (!libraryWords.trimmed().isEmpty())
        t += QStringLiteral("\r\n(") + libraryWords.trimmed() + u')';
    return t;
}

} // namespace NetFailure
