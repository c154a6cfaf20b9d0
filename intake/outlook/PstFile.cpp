#include "PstFile.h"

#include <QFile>

// Until libpst is wired in: every file reads as one it cannot open.
struct PstFile::Private
{
};

PstFile::PstFile() : d(std::make_unique<Private>()) {}
PstFile::~PstFile() = default;

bool PstFile::looksLike(const QByteArray &head)
{
    return head.startsWith("!BDN");
}

bool PstFile::looksLike(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && looksLike(f.read(4));
}

std::unique_ptr<PstFile> PstFile::open(const QByteArray &, QString *why)
{
    if (why)
        *why = QStringLiteral("Outlook data files cannot be read yet");
    return nullptr;
}

QList<PstFile::Folder> PstFile::folders()
{
    return {};
}

void PstFile::mails(const QList<QStringList> &, const std::function<bool(Item &&)> &, Skipped *) {}
