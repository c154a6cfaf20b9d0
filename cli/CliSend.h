#pragma once

namespace cli {
struct Options;
// quernal-cli send: the stored bulk mail sent over SMTP as "SMTP 送信" sends
// it, without questions; one line per addressee, then a summary. 1 when any
// message failed or nothing could be sent.
int send(const Options &o);
// quernal-cli smtp-password: a password read from standard input saved as
// the SMTP page's "保存" saves it.
int smtpPassword(const Options &o);
} // namespace cli
