#pragma once
#include "AddressList.h"
#include "AttachmentList.h"
#include "SmtpMail.h"
#include "ThunderbirdCompose.h"

#include <QList>
#include <QString>
#include <functional>

// The bulk run through a mail client: one message per checked entry, no own
// copy. Its checks come in their own order (the client first). It works on
// a copy of the list taken before it starts.
// Owns nothing (the mailer senders are given); the caller's thread; fails by an Outcome with each addressee's failure.
class BulkMailerRun
{
public:
    enum class Mailer { Outlook = 0, Thunderbird = 1 };
    struct Input
    {
        Mailer mailer = Mailer::Thunderbird;
        QString thunderbirdPath;   // "Dummy Data" counts as empty
        QList<AddressList::Entry> entries;
        QString fromName, senderEntry, subject, body;
        QList<AttachmentList::File> attachments;
    };
    struct Failure
    {
        QString addressee;
        QString error;
        bool shown = false;   // already said in its own box
    };
    struct Outcome
    {
        bool started = false;
        QString refusal;   // said when not started; empty for a silent end
        int sent = 0;
        int due = 0;            // checked entries
        bool stopped = false;   // 中止: ended after the message in flight
        QList<Failure> failures;
    };

    std::function<void(const QString &)> status;
    std::function<void(int, int)> progress;
    std::function<bool(int)> pause;
    std::function<bool()> confirmEmptySubject;
    // One message each way; `shown` set when the sender said its failure itself.
    std::function<SendResult(const ThunderbirdMail &, const QString &body, bool *shown)> sendThunderbird;
    std::function<SendResult(const ThunderbirdMail &, const QString &body, bool *shown)> sendOutlook;
    int thunderbirdPauseMs = 4000;
    int outlookPauseMs = 5000;

    Outcome run(const Input &in);

    static QString pathText() { return QStringLiteral("Thunderbird.exeのパス設定をしてください"); }
    static QString finalText(const Outcome &o);
};
