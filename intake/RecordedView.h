#pragma once
#include "HeaderFields.h"
#include "MessageView.h"

#include <QIODevice>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

// A message view without a window: it keeps what a display put into it.
// The command line prints it; tests and benchmarks read it.
// Owns what the display gave it; any thread, one view per thread; writeJson() fails by returning false.
class RecordedView : public MessageView
{
public:
    HeaderFields fields;
    QStringList memo1, memo2;
    QString editor;   // lines joined by "\n"
    bool htmlShown = false;
    QString html;
    double zoom = 0;
    QStringList attachments;
    QSet<QString> enabled;
    QString status[3];
    int tnefRuns = 0;
    bool storedMode = false;
    bool keepMemos = true;   // the command line and benchmarks need no copy of the file

    void clearMessageView() override;
    void setFields(const HeaderFields &f) override { fields = f; }
    void setMemos(const QString &path, int headerCount) override;
    void setEditorText(const QString &text) override { editor = text; }
    void setMemoText(const QString &text) override
    {
        if (keepMemos)
            memo1 = text.split(u'\n');
    }
    void clearEditor() override { editor.clear(); }
    void showHtml(const QString &h, double z, const MimeReader &) override;
    void setActivePage(Page) override {}
    void addAttachment(const QString &caption, const QString &) override { attachments << caption; }
    void setCommandEnabled(Command command, bool on) override;
    void setStatusText(int panel, const QString &text) override;
    void runTnefUnpack() override { ++tnefRuns; }
    void clearSecondList() override { secondList.clear(); }
    void addSecondListEntry(const QString &caption, const QString &) override { secondList << caption; }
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
    bool storedMessageMode() const override { return storedMode; }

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
