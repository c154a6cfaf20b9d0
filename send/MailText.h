#pragma once
#include <QString>

// The body for one addressee: "[$ToName]" (the address when the name is
// empty), then "[$FrmName]", then "[$FrmAddress]", each in any letter case.
QString ExpandPlaceholders(const QString &body, const QString &senderName, const QString &senderAddress,
                           const QString &toAddress, const QString &toName);

// Replaces the characters whose Windows forms differ from the JIS forms, so
// the text goes out in ISO-2022-JP as the reader expects. Lone surrogates are dropped.
QString ToJisSafeText(const QString &text);

// Text for one line (a header, a settings value, a one-line field): every run
// of line breaks and other control characters becomes one blank, so pasted
// lines stay words of one line and nothing can start a line of its own.
QString OneLineText(const QString &text);

// True when the text holds something OneLineText would replace.
bool BreaksLine(const QString &text);
