#pragma once
#include "WatchedFile.h"

#include <QString>

class OpenAndWait;

// The files the bulk-mail view keeps in the settings folder (the address list
// and the body), the watches on them while they are edited outside, and the
// folder its file dialogs open in.
class MailSenderFiles
{
public:
    // `lastFolder` is the view's remembered dialog folder (LData_Path).
    MailSenderFiles(const QString &settingsFolder, OpenAndWait &opener, QString &lastFolder)
        : settingsFolder(settingsFolder), opener(opener), m_lastFolder(lastFolder)
    {
    }

    QString addressListFile() const;
    QString mailBodyFile() const;
    QString smtpPassCodeFile() const;
    // The folder a file dialog opens in: the last one used, else the settings folder.
    QString dialogFolder() const;
    void rememberFolder(const QString &file);
    // Every file the view writes is told to both watches.
    void wroteFile(const QString &path);

    QString settingsFolder;
    OpenAndWait &opener;   // opens a file with its registered program and waits
    WatchedFile listWatch, bodyWatch;

private:
    QString &m_lastFolder;
};
