#include "TFrmQuernal.h"

#include "Delay.h"
#include "GpgDecryption.h"
#include "GpgRunner.h"
#include "TFileAssociationDetails.h"
#include "WorkFolders.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>

// Decrypting attachments with GnuPG, and the second list it fills.

QString TFrmQuernal::saveTarget(const QString &proposedName)
{
    // The shared dialog, its file-type list as the last user left it.
    int filter = 0;
    QString path = saveDialog1(QStringLiteral("名前をつけて保存"), cfg.mlStorePath, proposedName, std::nullopt, &filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");   // the default extension
    return path;
}

void TFrmQuernal::runDecryption(const std::function<void(GpgDecryption &)> &command)
{
    // The output is read into the second reader while the wait runs the
    // event loop: no message may be taken in meanwhile.
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    decrypt(command);
}

void TFrmQuernal::decrypt(const std::function<void(GpgDecryption &)> &command)
{
    parametersFromTable();
    if (!Gpg)
        Gpg = new GpgRunner(this);
    GpgDecryption::Context ctx{&cfg.parameters, WorkFolders::mailDat(MyAppDataPath), &TerminateState, Gpg,
                               &MessageReader, &DecryptReader, TnefFlg, {}};
    if (LMItem)   // an Outlook item: its ".asc" part is written through it
        ctx.writeFirstListEntry = [this](const QString &caption, const QString &path) {
            return writeFirstListEntry(caption, path);
        };
    GpgDecryption decryption(*this, ctx);
    command(decryption);
    parametersToTable();
}

namespace {
QString selected(const QTreeWidget *list)
{
    const QTreeWidgetItem *i = list->currentItem();
    return i && i->isSelected() ? i->text(0) : QString();
}
} // namespace

void TFrmQuernal::DecryptGpgExecute()
{
    if (PageControl1->currentWidget() == TabSheet2)
        action("DecryptGpgA1")->trigger();
}

void TFrmQuernal::DecryptGpgA1Execute()
{
    const QString caption = selected(ListView1);
    runDecryption([&caption](GpgDecryption &d) { d.DecryptGpgA1(caption); });
}

void TFrmQuernal::SaveToDiskDGpgExecute()
{
    if (PageControl1->currentWidget() == TabSheet2)
        action("SaveToDiskD1Gpg")->trigger();
    else if (PageControl1->currentWidget() == TabSheet5)
        action("SaveToDiskD2Gpg")->trigger();
}

void TFrmQuernal::SaveToDiskD1GpgExecute()
{
    const QString caption = selected(ListView1);
    runDecryption([&caption](GpgDecryption &d) { d.SaveToDiskD1Gpg(caption); });
}

void TFrmQuernal::SaveToDiskD2GpgExecute()
{
    const QString caption = selected(ListView2);
    runDecryption([&caption](GpgDecryption &d) { d.SaveToDiskD2Gpg(caption); });
}
