#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// Outlook items (.msg) for tests: a folder tree of MAPI streams packed into
// a compound file by Debian's `gsf createole`.
class MsgBuilder
{
public:
    MsgBuilder &string(quint16 id, const QString &text);           // PT_UNICODE stream
    MsgBuilder &string8(quint16 id, const QByteArray &bytes);       // PT_STRING8 stream
    MsgBuilder &binary(quint16 id, const QByteArray &bytes);
    MsgBuilder &integer(quint16 id, qint32 value);                  // in the property stream
    MsgBuilder &deliveryTime(const QDateTime &utc);
    MsgBuilder &time(quint16 id, const QDateTime &utc);             // PT_SYSTIME in the property stream
    // An attachment by value (method 1) or by reference (2–4).
    MsgBuilder &attachment(const QString &displayName, const QByteArray &data, int method = 1,
                           const QString &extension = {});
    // An embedded message (method 5).
    MsgBuilder &embedded(const QString &displayName, const MsgBuilder &inner);

    // Writes the item; false (with `error`) when gsf cannot pack it.
    bool write(const QString &path, QString *error = nullptr) const;

private:
    struct Fixed
    {
        quint32 tag;
        QByteArray value;   // 8 bytes
    };
    struct Attachment
    {
        QString name, extension;
        QByteArray data;
        int method = 1;
        const MsgBuilder *inner = nullptr;
        QList<MsgBuilder> innerCopy;
    };
    bool writeTree(const QString &folder, int headerSize) const;
    QMap<QString, QByteArray> m_streams;
    QList<Fixed> m_fixed;
    QList<Attachment> m_attachments;
};
