#pragma once
#include "HeaderFields.h"
#include "MessagePresentation.h"

#include <QIODevice>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

// A presentation without a window that keeps what a display put into it.
// The command line prints it; tests and benchmarks read it.
// Owns what the display gave it; any thread, one view per thread; writeJson() fails by returning false.
class RecordedView : public MessagePresentation
{
public:
    RecordedView();

    HeaderFields fields;
    QStringList memo1, memo2;
    QString editor;   // lines joined by "\n"
    bool htmlShown = false;
    QString html;
    double zoom = 0;
    QStringList attachments;
    QSet<QString> enabled;   // the names of the actions the display turned on
    int tnefRuns = 0;
    bool keepMemos = true;   // the command line and benchmarks need no copy of the file
    QStringList secondList;
    // A recorded run's "where to save" question: each proposed name is kept
    // and `saveAnswer` given (empty: cancelled).
    QStringList proposedSaveNames;
    QString saveAnswer;
    std::function<QString(const QString &proposedName)> saveQuestion()
    {
        return [this](const QString &name) {
            proposedSaveNames << name;
            return saveAnswer;
        };
    }

    // The shown message as one JSON object: the eight fields, the body kind,
    // the editor's text, whether HTML was shown, and the attachments with the
    // size and SHA-256 of their decoded content. Written as it goes: neither
    // the document nor a second copy of the body is ever built.
    // The second list: each file's name, size and SHA-256 (hex).
    struct UnpackedEntry
    {
        QString name;
        qint64 size = 0;
        QString sha256;
        static UnpackedEntry ofFile(const QString &name, const QString &path);
    };
    using Unpacked = QList<UnpackedEntry>;
    // The first list when it does not come from a MIME reader (an Outlook item).
    struct AttachmentEntry
    {
        QString name, contentType;
        qint64 size = 0;
        QString sha256;
    };
    std::optional<QList<AttachmentEntry>> outlookAttachments;
    bool writeJson(QIODevice &out, const MimeReader &reader, int mDatType, const Unpacked &unpacked = {}) const;
    bool writeText(QIODevice &out, const MimeReader &reader, int mDatType, const Unpacked &unpacked = {}) const;
};
