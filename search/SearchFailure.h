#pragma once
#include <QString>

// How the search room fails: a call returns false (or nothing) and says why
// in the text its caller asked for; callers that act on the kind of failure
// get it from the entry points' result types (MessageSearch::Error,
// MessageExport::Error), each an enum with its text.
namespace SearchFailure {

// Says `message` into `error` when the caller asked for it.
inline void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace SearchFailure
