#pragma once
#include <QString>

// The body for one addressee: "[$ToName]" (the address when the name is
// empty), then "[$FrmName]", then "[$FrmAddress]", each in any letter case.
QString ExpandPlaceholders(const QString &body, const QString &senderName, const QString &senderAddress,
                           const QString &toAddress, const QString &toName);

// Replaces the characters whose Windows forms differ from the JIS forms, so
// the text goes out in ISO-2022-JP as the reader expects. Lone surrogates are dropped.
QString ToJisSafeText(const QString &text);
