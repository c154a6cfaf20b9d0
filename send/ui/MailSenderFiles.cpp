#include "MailSenderFiles.h"

#include "AppSettings.h"

#include <QFileInfo>

QString MailSenderFiles::addressListFile() const
{
    return settingsFolder + QStringLiteral("/") + QString::fromUtf8(SettingsStore::kMailAddressList);
}

QString MailSenderFiles::mailBodyFile() const
{
    return settingsFolder + QStringLiteral("/") + QString::fromUtf8(SettingsStore::kMailBody);
}

QString MailSenderFiles::smtpPassCodeFile() const
{
    return settingsFolder + u'/' + QString::fromUtf8(SettingsStore::kSmtpPassCode);
}

QString MailSenderFiles::dialogFolder() const
{
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
        return m_lastFolder;
    return settingsFolder + u'/';
}

void MailSenderFiles::rememberFolder(const QString &file)
{
    m_lastFolder = QFileInfo(file).absolutePath();
}

void MailSenderFiles::wroteFile(const QString &path)
{
    // Our own save onto a watched file is no outside edit: reading it back
    // would drop the check marks or the body's unsaved formatting.
    listWatch.noteWrite(path);
    bodyWatch.noteWrite(path);
}
