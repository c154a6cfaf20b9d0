#pragma once
#include "PstFile.h"

// An Outlook data file read through libpst in this process: what PstFile
// runs in a process of its own, as libpst trusts the file's bytes (a damaged
// file can make it read or write past its buffers, or end the program).
// One thread; fails by open() returning null with why.
class PstReading
{
public:
    static std::unique_ptr<PstReading> open(const QByteArray &nativePath, QString *why);
    ~PstReading();
    QList<PstFile::Folder> folders();
    void mails(const QList<QStringList> &folders, const std::function<bool(PstFile::Item &&)> &take,
               PstFile::Skipped *skipped);

private:
    PstReading();
    struct Private;
    std::unique_ptr<Private> d;
};
