// The intake's GnuPG part: decrypting an attachment of either list, shown
// or saved as text, one at a time with the messages taken in.
#include "IntakeController.h"

#include "AppSettings.h"
#include "GpgDecryption.h"
#include "SharedSaveDialog.h"
#include "ShownMessage.h"
#include "TMessagePage.h"
#include "WorkFolders.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>

void IntakeController::runDecryption(const std::function<void(GpgDecryption &)> &command)
{
    // The output is read into the second reader while the wait runs the
    // event loop: no message may be taken in meanwhile.
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    decrypt(command);
}

void IntakeController::decrypt(const std::function<void(GpgDecryption &)> &command)
{
    GpgDecryption::Context ctx{&m_p.cfg.parameters, WorkFolders::mailDat(m_p.appDataPath), &m_p.terminateState, gpg(),
                               &m_shown.MessageReader, &m_shown.DecryptReader, m_shown.TnefFlg, {},
                               [this](const QString &proposedName) {
                                   // The shared dialog, its file-type list as the last user left it.
                                   return m_p.saveDialog.ask(QStringLiteral("名前をつけて保存"), m_p.cfg.mlStorePath,
                                                             proposedName, std::nullopt, nullptr);
                               }};
    if (m_shown.LMItem)   // an Outlook item: its ".asc" part is written through it
        ctx.writeFirstListEntry = m_s.writeFirstListEntry;
    GpgDecryption decryption(m_p.view, ctx);
    command(decryption);
}

namespace {
QString selected(const QTreeWidget *list)
{
    const QTreeWidgetItem *i = list->currentItem();
    return i && i->isSelected() ? i->text(0) : QString();
}
} // namespace

void IntakeController::DecryptGpgExecute()
{
    if (m_page->messagePages->currentWidget() == m_page->firstAttachmentsPage)
        action("DecryptGpgA1")->trigger();
}

void IntakeController::decryptGpgEntry()
{
    const QString caption = selected(m_page->firstAttachmentList);
    runDecryption([&caption](GpgDecryption &d) { d.decryptAndShow(caption); });
}

void IntakeController::SaveToDiskDGpgExecute()
{
    if (m_page->messagePages->currentWidget() == m_page->firstAttachmentsPage)
        action("SaveToDiskD1Gpg")->trigger();
    else if (m_page->messagePages->currentWidget() == m_page->secondAttachmentsPage)
        action("SaveToDiskD2Gpg")->trigger();
}

void IntakeController::saveDecryptedFirstListEntry()
{
    const QString caption = selected(m_page->firstAttachmentList);
    runDecryption([&caption](GpgDecryption &d) { d.decryptAndSaveFirstListEntry(caption); });
}

void IntakeController::saveDecryptedSecondListEntry()
{
    const QString caption = selected(m_page->secondAttachmentList);
    runDecryption([&caption](GpgDecryption &d) { d.decryptAndSaveSecondListEntry(caption); });
}
