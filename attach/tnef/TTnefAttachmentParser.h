#pragma once
#include <QString>

class QFile;
class QIODevice;

// The attachment being unpacked: where its bytes went and the names it may get.
// Owns the names of the attachment being unpacked; the parser's thread; cannot fail.
class TAttachmentInfo
{
public:
    // ABaseFolder ends with a path separator.
    explicit TAttachmentInfo(QString ABaseFolder) : m_baseFolder(std::move(ABaseFolder)) {}

    // A free name in the base folder: AFileName, else its base + 1, 2, … +
    // its extension. The name is made safe first (no separator, no "..",
    // no control character), so nothing a stream names lands elsewhere.
    // ETnefError when NewFile::kMaxTries names are all taken.
    QString GenerateSaveToFileName(const QString &AFileName);
    // Gives the file last made its name: the long name, else the short one,
    // else the title + ".dat"; then clears the info.
    void RenameSavedAttachment();
    void Clear();

    QString BaseFolder() const { return m_baseFolder; }
    QString SaveToFileName;
    QString FileName;
    QString LongFileName;
    QString Title;

private:
    QString freeName(const QString &name) const;
    QString m_baseFolder;
};

// Unpacks a TNEF stream into a folder: the message body as "Body.txt",
// "Body.html" or "RtfCompressed.dat", every attachment under its own name.
// Raises ETnefError with the reader's text, or "Invalid tnef format for the
// message body"; the files written until then stay.
// Owns nothing (it writes the attachments into the folder given); any thread, one parse per thread; fails by throwing ETnefError.
class TTnefAttachmentParser
{
public:
    static constexpr const char *kInvalidBody = "Invalid tnef format for the message body";
    // ADestinationFolder exists and ends with a path separator.
    static void Parse(QIODevice *ASource, const QString &ADestinationFolder);
};
