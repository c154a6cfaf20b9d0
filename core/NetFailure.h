#pragma once
#include <QString>

// A failed connection to a mail server as the user is told of it: in
// Japanese, what failed and what to do, then the library's own words (which
// name the technical cause) in parentheses on a line of their own. Shared by
// the mail protocols, which meet the same failures of name lookup,
// connecting, TLS and login.
// Holds nothing; any thread; never fails: a failure it does not know gets the general text.
namespace NetFailure {

enum class Kind {
    Resolve,       // the server's name is not found
    Connect,       // nothing answers at the host and port
    Timeout,       // the server did not answer in time
    Certificate,   // the server's certificate is not trusted or not its name's
    Tls,           // the encrypted connection could not be started
    NoStartTls,    // the server does not offer STARTTLS
    Login,         // user name or password refused
    Cut,           // the connection broke off
    Refused,       // the server refused the message or command
    Other,
};

// libcurl's result code (a CURLcode) as one of the kinds.
Kind fromCurl(int curlCode);

// What to do about it, one sentence or two ending in "。".
QString advice(Kind kind);

// `what` (what failed, without a full stop) + "。" + the advice, and the
// library's words on the next line.
QString text(const QString &what, Kind kind, const QString &libraryWords);

} // namespace NetFailure
