#pragma once
#include "SmtpMail.h"
#include "ThunderbirdCompose.h"

#include <functional>

// One message through Thunderbird: its compose window opened by a started
// Thunderbird, Ctrl+Enter typed into it once it is the active window, and
// the wait until the message has gone (the started program ended or the
// compose window closed). A Thunderbird already running takes the window
// over and the started one ends at once; a new one stays, and is left alone.
// Owns the Thunderbird it starts until the message has gone; the caller's thread; fails by a SendResult with the reason.
class ThunderbirdSender
{
public:
    QString program;                               // the "ThdrPath" parameter
    std::function<bool(int)> pause;                // false once the program is ending
    std::function<void(const QString &)> status;   // status panel 2
    int startPauseMs = 1000;
    int windowTimeoutMs = 60000;   // for the compose window to come up
    int sendTimeoutMs = 120000;    // for it to go after Ctrl+Enter

    SendResult send(const ThunderbirdMail &mail, const QString &bodyFile);
};
