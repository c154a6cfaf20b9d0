#include "VirtualFiles.h"

#include "HeaderFields.h"
#include "NameText.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QMimeData>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {
const QString kMessageFormat = QStringLiteral("message/rfc822");
constexpr qint64 kChunk = 131072;
} // namespace

MimeDataVirtualFiles::MimeDataVirtualFiles(const QMimeData *data) : m_data(data) {}

bool MimeDataVirtualFiles::offers(const QMimeData *data)
{
    return data && data->hasFormat(kMessageFormat);
}

int MimeDataVirtualFiles::count() const
{
    return offers(m_data) ? 1 : 0;
}

const QByteArray &MimeDataVirtualFiles::message() const
{
    if (!m_fetched) {
        m_message = m_data->data(kMessageFormat);
        m_fetched = true;
    }
    return m_message;
}

QString MimeDataVirtualFiles::name(int) const
{
    return MessageFileNameFor(message());
}

std::unique_ptr<QIODevice> MimeDataVirtualFiles::contents(int)
{
    if (message().isEmpty())
        return nullptr;
    // The buffer shares the fetched bytes: no second copy of the message.
    auto buf = std::make_unique<QBuffer>();
    buf->setData(message());
    buf->open(QIODevice::ReadOnly);
    return buf;
}

namespace {
const QString kMozillaItems = QStringLiteral("application/x-moz-internal-item-list");
const QString kMozillaPromise = QStringLiteral("application/x-moz-file-promise-url");
} // namespace

MozillaMessageFiles::MozillaMessageFiles(const QMimeData *data)
{
    // Asking for the list makes the client write the files. Other Mozilla
    // drags (a link, a picture from the web) name no local file: none here.
    if (offers(data))
        for (const QUrl &u : data->urls())
            if (u.isLocalFile()) {
                // The path's bytes from its percent-encoding: a name that is
                // not UTF-8 has no QString that leads back to it.
                const QByteArray native = QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1());
                m_native << native;
                m_files << NameText::fromNativePath(native);
            }
}

bool MozillaMessageFiles::saveTo(int i, const QString &path)
{
    // The client may still be writing: wait for a size that holds still.
    const QByteArray source = m_native.value(i);
    auto sizeNow = [&source]() -> qint64 {
        struct stat st;
        return ::stat(source.constData(), &st) == 0 ? qint64(st.st_size) : -1;
    };
    qint64 last = -1;
    for (int tries = 0; tries < 50; ++tries) {
        const qint64 size = sizeNow();
        if (size > 0 && size == last)
            break;
        last = size;
        QThread::msleep(100);
    }
    if (sizeNow() <= 0) {
        QFile::remove(path);
        return false;
    }
    return VirtualFileSource::saveTo(i, path);
}

bool MozillaMessageFiles::offers(const QMimeData *data)
{
    // Formats only: asking for the data makes the client write its files.
    return data && data->hasUrls() && (data->hasFormat(kMozillaItems) || data->hasFormat(kMozillaPromise));
}

int MozillaMessageFiles::count() const
{
    return int(m_files.size());
}

QString MozillaMessageFiles::name(int i) const
{
    return QFileInfo(m_files.value(i)).fileName();
}

std::unique_ptr<QIODevice> MozillaMessageFiles::contents(int i)
{
    auto f = std::make_unique<QFile>();
    if (!RegularFile::open(*f, m_native.value(i)))
        return nullptr;
    return f;
}

bool VirtualFileSource::saveTo(int i, const QString &path)
{
    std::unique_ptr<QIODevice> stream = contents(i);
    if (stream && CopyVirtualFile(*stream, path))
        return true;
    QFile::remove(path);
    return false;
}

bool CopyVirtualFile(QIODevice &source, const QString &destination)
{
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = source.size() & 0xFFFFFFFFLL;
    if (!source.isSequential())
        source.seek(0);
    QByteArray buffer(qMax<qint64>(1, qMin(size, kChunk)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = source.read(buffer.data(), qMin<qint64>(buffer.size(), size - done));
        if (n <= 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
        done += n;
    }
    // A stream that ends before its announced size gave a truncated message.
    if (!out.flush() || done < size)
        return false;
    out.close();
    return out.error() == QFileDevice::NoError;
}

QString MessageFileNameFor(const QByteArray &message)
{
    // The subject from the header block only: the body is not searched.
    const qsizetype end = message.indexOf("\n\n") >= 0 ? message.indexOf("\n\n") : message.indexOf("\r\n\r\n");
    const QByteArray head = message.left(end < 0 ? qMin<qsizetype>(message.size(), 65536) : end);
    static const QRegularExpression subjectLine(QStringLiteral("(?im)^subject:[ \\t]*(.*(?:\\r?\\n[ \\t].*)*)"));
    const auto m = subjectLine.match(QString::fromUtf8(head));
    QString name = m.hasMatch() ? HeaderFields::decodeEncodedWords(m.captured(1).simplified()) : QString();
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    name = name.left(80).trimmed();
    if (name.isEmpty() || name.startsWith(u'.'))
        name = QStringLiteral("message");
    return name + QStringLiteral(".eml");
}
