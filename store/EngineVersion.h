#pragma once
#include <QString>

// Holds nothing; any thread; an engine that cannot be asked gives an empty text.
namespace EngineVersion {
// The Firebird client library's version as it reports itself, e.g.
// "LI-V3.0.11.33703 Firebird 3.0"; empty when it says nothing.
QString clientText();
// "3.0.11" from such a text; empty when none is in it.
QString number(const QString &clientText);
}
