#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

class QMimeData;

// Messages dragged out of a mail client, seen as files that exist only as a
// name and a contents stream.
// Holds the drag's data while the drop lasts; the window's thread; contents() is null and saveTo() false when the client gives nothing.
class VirtualFileSource
{
public:
    virtual ~VirtualFileSource() = default;
    virtual int count() const = 0;
    virtual QString name(int i) const = 0;
    // The contents of file i; nullptr when the client gives none.
    virtual std::unique_ptr<QIODevice> contents(int i) = 0;
    // Writes file i to `path`: by default its contents, copied in chunks
    // (CopyVirtualFile). False, with nothing left at `path`, when the file
    // did not arrive whole.
    virtual bool saveTo(int i, const QString &path);
};

// What Linux mail clients put on a drag of a message: the message itself as
// "message/rfc822". Plain file drags (a file manager's URI lists) are not
// messages and are not offered as virtual files.
// Holds the drag's data while the drop lasts; the window's thread; a file the client gives no contents for is null.
class MimeDataVirtualFiles : public VirtualFileSource
{
public:
    explicit MimeDataVirtualFiles(const QMimeData *data);
    static bool offers(const QMimeData *data);

    int count() const override;
    QString name(int i) const override;
    std::unique_ptr<QIODevice> contents(int i) override;

private:
    // Fetched once: a drag's data crosses from the other program on each request.
    // Only local files count.
    const QByteArray &message() const;
    const QMimeData *m_data;
    mutable QByteArray m_message;
    mutable bool m_fetched = false;
};

// What Thunderbird (and other Mozilla mail clients) drag for several
// messages at once: a list of .eml files it writes into a temporary folder
// on request, marked by its own item-list format. A file manager's drag,
// without that mark, is not this.
// Holds the drag's data while the drop lasts; the window's thread; waits a few seconds at most for the client's files, then a missing one is null.
class MozillaMessageFiles : public VirtualFileSource
{
public:
    explicit MozillaMessageFiles(const QMimeData *data);
    static bool offers(const QMimeData *data);

    int count() const override;
    QString name(int i) const override;
    std::unique_ptr<QIODevice> contents(int i) override;
    // Waits (a few seconds at most) until the client has finished writing
    // the file, then copies it; an empty file is no message.
    bool saveTo(int i, const QString &path) override;

private:
    QStringList m_files;          // as shown
    QList<QByteArray> m_native;   // as the file system holds them
};

// The working copy of a dropped message: the stream's size (its low 32
// bits), rewound, copied through a buffer of at most 131072 bytes. False
// when the file cannot be written or the stream ends short of its size.
bool CopyVirtualFile(QIODevice &source, const QString &destination);

// A file name for a message from its subject, safe to create in one folder.
QString MessageFileNameFor(const QByteArray &message);
