#pragma once
#include "AddressList.h"
#include "SmtpMail.h"

#include <QList>
#include <QString>
#include <functional>

// The SMTP bulk run: one message per checked entry, each in its own session,
// then one copy to the sender unless a checked entry holds the sender's
// address. It works on a copy of the list taken before it starts, so edits
// made during its pauses change nothing of it.
// Owns nothing (the sender is given); the caller's thread; fails by an Outcome with each addressee's failure.
class BulkSmtpRun
{
public:
    struct Input
    {
        QList<AddressList::Entry> entries;   // all of them, in order, with their marks
        QString fromName;                    // the sender's display name
        QString senderEntry;                 // the sender address text (either entry form)
        QString subject;
        QString body;                        // the body's plain text, placeholders unfilled
        QList<AttachmentList::File> attachments;
        SmtpSettings smtp;
    };
    struct Failure
    {
        QString addressee;
        QString error;
    };
    struct Outcome
    {
        bool started = false;      // false: refused before sending (see refusal)
        QString refusal;           // said when not started; empty for a silent end
        int sent = 0;
        int due = 0;               // messages the run meant to send (the own copy included)
        bool stopped = false;      // 中止: ended after the message in flight
        QList<Failure> failures;   // the addressees'
        int replaced = 0;          // characters that went out as "?"
        bool ownCopy = false;      // an own copy was due
        QString ownCopyError;      // its failure
    };

    // Status panel text, progress (done, total of messages due), pauses
    // (false once the program is ending or the user stopped the run: no
    // further message is begun, the one in flight has gone out by then).
    std::function<void(const QString &)> status;
    std::function<void(int, int)> progress;
    std::function<bool(int)> pause;
    // Asked when the subject is blank; false ends the run.
    std::function<bool()> confirmEmptySubject;
    // Sends one composed message; the SMTP session by default.
    std::function<SendResult(const SmtpSettings &, const QString &from, const QString &to, const QByteArray &)>
        transport = SendSmtpMail;
    int pauseMs = 5000;          // before every message
    int composePauseMs = 500;    // between composing and sending

    // The checks in order (body, list, sender address, subject), then the sending.
    Outcome run(const Input &in);

    static QString noAddresseeText() { return QStringLiteral("送信先アドレスが選択されていません"); }
    // How much a stopped run sent, for the status line and the closing box.
    static QString stoppedStatusText(int sent, int due);
    static QString stoppedText(int sent, int due);
    // What the window says at the end: "送信完了しました", or who did not get it and why.
    static QString finalText(const Outcome &o);

private:
    SendResult sendOne(const Input &in, const QString &senderAddress, const QString &toAddress, const QString &toName,
                       Outcome &o);
};
