/*
 * Saves and opens the shown message's attachments from two tree lists, and unpacks TNEF entries of
 * the first list onto the second. The constructor builds both lists' context menus and connects
 * the shared actions to the slots, while SavetoDiskExecute and OpenWithExecute pick the first or
 * second list by the current tab page. First-list entries are written through the Outlook item
 * when one is shown, otherwise through the message's MIME reader. Second-list entries come from
 * the decrypted reader or from the "2nd" work folder. ExecuteFile holds the path last written for
 * opening, and that file is deleted whenever a list's rows are removed or its model is reset.
 */
#include "AttachmentActions.h"

#include "SharedSaveDialog.h"

#include "AppSettings.h"
#include "AtomicFile.h"
#include "Delay.h"
#include "MessagePresentation.h"
#include "OpenAndWait.h"
#include "OutlookAutomation.h"
#include "Prompt.h"
#include "SafeName.h"
#include "TFileAssociationDetails.h"
#include "TnefUnpacker.h"
#include "ShownMessage.h"
#include "WorkFolders.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

// Saving and opening attachments from the two lists.

namespace {
// True for the PGP/MIME version file name in any case, and for .pgp, .gpg and .asc suffixes in any
// case; e.g. "key.Asc" becomes ".ASC" and is refused.
bool refusedForOpening(const QString &caption)
{
    if (caption.compare(QLatin1String("PGP_MIME version identification.dat"), Qt::CaseInsensitive) == 0)
        return true;
    // A caption without a dot gives just ".", which matches none of the three.
    const QString ext = u'.' + QFileInfo(caption).suffix().toUpper();
    return ext == QLatin1String(".PGP") || ext == QLatin1String(".GPG") || ext == QLatin1String(".ASC");
}

// Empty when the list has no current item or that item is not selected; every caller treats empty
// as nothing to do.
QString selectedCaption(const QTreeWidget *list)
{
    const QTreeWidgetItem *i = list->currentItem();
    return (i && i->isSelected()) ? i->text(0) : QString();
}
} // namespace

AttachmentActions::AttachmentActions(const Context &context, QObject *parent) : QObject(parent), c(context)
{
    buildMenus();
}

QAction *AttachmentActions::act(const char *name) const
{
    return c.actions.value(QString::fromLatin1(name));
}

void AttachmentActions::setPageVisible(QWidget *page, bool visible)
{
    c.pages->setTabVisible(c.pages->indexOf(page), visible);
}

// Only the two viewports' Leave events are acted on; returning false lets every event still reach
// its viewport.
bool AttachmentActions::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Leave && (watched == c.list1->viewport() || watched == c.list2->viewport()))
        ListViewMouseLeave(watched == c.list1->viewport() ? c.list1 : c.list2);
    return false;
}

void AttachmentActions::buildMenus()
{
    // Builds one list's popup menu; first selects the first list's decrypt entries, otherwise the
    // second list's own captioned copy.
    auto menuFor = [this](QTreeWidget *list, bool first) {
        auto *m = new QMenu(list);
        m->setObjectName(list->objectName() + QStringLiteral("Menu"));
        m->addAction(act("SavetoDisk"));
        m->addSeparator();
        m->addAction(act("OpenWith"));
        m->addSeparator();
        if (first) {
            m->addAction(act("DecryptGpg"));
            m->addAction(act("SaveToDiskDGpg"));
        } else {
            // The same command under the second list's own caption.
            QAction *dgpg = m->addAction(QStringLiteral("GnuPG復号して保存 (&E)"), act("SaveToDiskDGpg"), &QAction::trigger);
            // Mirrors the shared action's enabled state onto the second menu's entry, once now and
            // again on every change.
            auto follow = [this, dgpg] { dgpg->setEnabled(act("SaveToDiskDGpg")->isEnabled()); };
            connect(act("SaveToDiskDGpg"), &QAction::changed, dgpg, follow);
            follow();
        }
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a scroll area the requested position is in viewport coordinates, so it is mapped
        // from the viewport; the menu is the connection's context, so it ends with the menu.
        connect(list, &QWidget::customContextMenuRequested, m,
                [m, list](const QPoint &p) { m->popup(list->viewport()->mapToGlobal(p)); });
        // Lets the viewport's Leave events reach eventFilter.
        list->viewport()->installEventFilter(this);
        // Clearing a list removes the file last written out for opening.
        connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &AttachmentActions::ListViewDeletion);
        connect(list->model(), &QAbstractItemModel::modelAboutToBeReset, this, &AttachmentActions::ListViewDeletion);
    };
    menuFor(c.list1, true);
    menuFor(c.list2, false);
    connect(c.list1, &QTreeWidget::itemDoubleClicked, this, &AttachmentActions::firstListDoubleClicked);
    connect(act("SavetoDisk"), &QAction::triggered, this, &AttachmentActions::SavetoDiskExecute);
    connect(act("OpenWith"), &QAction::triggered, this, &AttachmentActions::OpenWithExecute);
    connect(act("SaveToDiskA1"), &QAction::triggered, this, &AttachmentActions::saveFirstListEntry);
    connect(act("SaveToDiskA2"), &QAction::triggered, this, &AttachmentActions::saveSecondListEntry);
    connect(act("OpenWithA1"), &QAction::triggered, this, &AttachmentActions::openFirstListEntry);
    connect(act("OpenWithA2"), &QAction::triggered, this, &AttachmentActions::openSecondListEntry);
    connect(act("DecryptTnefA1"), &QAction::triggered, this, &AttachmentActions::unpackTnefEntry);
    // The two generic actions start disabled.
    act("SavetoDisk")->setEnabled(false);
    act("OpenWith")->setEnabled(false);
}

void AttachmentActions::ListViewDeletion()
{
    // Removes the file only while it still names a regular file; any row removal in either list
    // triggers this.
    if (!ExecuteFile.isEmpty() && QFileInfo(ExecuteFile).isFile())
        QFile::remove(ExecuteFile);
}

void AttachmentActions::ListViewMouseLeave(QTreeWidget *list)
{
    // While an entry is still selected the actions keep their state.
    if (!selectedCaption(list).isEmpty())
        return;
    if (list == c.list1) {
        for (const char *a : {"SavetoDisk", "OpenWith", "DecryptGpg", "SaveToDiskDGpg"})
            act(a)->setEnabled(false);
    } else {
        for (const char *a : {"SavetoDisk", "SaveToDiskA2", "OpenWith", "OpenWithA2"})
            act(a)->setEnabled(false);
    }
}

// On the first page an .asc caption is refused only when an Outlook item is shown; a page other
// than the two does nothing.
void AttachmentActions::SavetoDiskExecute()
{
    if (c.pages->currentWidget() == c.page1) {
        if (c.shown.LMItem && QFileInfo(selectedCaption(c.list1)).suffix().toLower() == QLatin1String("asc")) {
            Prompt::current().message(QStringLiteral("ascファイルは未対応です"), Prompt::Kind::Warning);
            return;
        }
        saveFirstListEntry();
    } else if (c.pages->currentWidget() == c.page2) {
        saveSecondListEntry();
    }
}

void AttachmentActions::OpenWithExecute()
{
    // Optional; called before either open path, so the window stops staying above others first.
    if (c.leaveTop)
        c.leaveTop();
    if (c.pages->currentWidget() == c.page1)
        openFirstListEntry();
    else if (c.pages->currentWidget() == c.page2)
        openSecondListEntry();
}

QString AttachmentActions::askSaveTarget(const QString &caption)
{
    // The dialog gets no file-type list; the caption is offered under a safe name.
    int filter = 0;
    // The filter index starts at 0; callers treat an empty result as a cancelled dialog.
    return c.saveDialog.ask(QStringLiteral("名前をつけて保存"), c.cfg.mlStorePath, SafeFileName(caption), QStringList(), &filter);
}

void AttachmentActions::saveFirstListEntry()
{
    const QString caption = selectedCaption(c.list1);
    if (caption.isEmpty())
        return;
    const QString target = askSaveTarget(caption);
    if (target.isEmpty())
        return;
    writeFirstListEntry(caption, target);
}

// Returns true once an Outlook attachment with the caption is found, even if saving it failed (the
// error is shown then); false when none matches. The Outlook collection is indexed from 1 to
// Count().
bool AttachmentActions::writeFirstListEntry(const QString &caption, const QString &path)
{
    // An Outlook item writes its attachments itself: the first whose text value is the caption.
    if (c.shown.LMItem) {
        const Outlook::Attachments atts = c.shown.LMItem->attachments();
        for (int i = 1; i <= atts.Count(); ++i)
            if (atts.Item(i).text() == caption) {
                QString error;
                if (!atts.Item(i).SaveAsFile(path, &error))
                    Prompt::current().message(error, Prompt::Kind::Error);
                return true;
            }
        return false;
    }
    // Without an Outlook item the result is the MIME part's write result, or false when no part
    // has the caption.
    if (const MimePart *p = c.shown.MessageReader.attachmentFor(caption))
        return p->writeTo(path);
    return false;
}

void AttachmentActions::saveSecondListEntry()
{
    const QString caption = selectedCaption(c.list2);
    if (caption.isEmpty())
        return;
    const QString target = askSaveTarget(caption);
    if (target.isEmpty())
        return;
    // The decrypted reader is tried first; otherwise the file is copied from the "2nd" folder, and
    // the copy is skipped when source and target are already the same file.
    if (const MimePart *p = c.shown.DecryptReader.attachmentFor(caption)) {
        p->writeTo(target);
    } else {
        const QString source = SafePathIn(WorkFolders::mailDat(c.appDataPath) + QStringLiteral("/2nd"), caption);
        if (QFileInfo(source).isFile()) {
            QString error;
            if (!AtomicFile::sameFile(source, target) && !AtomicFile::copy(source, target, &error))
                Prompt::current().message(QStringLiteral("保存できませんでした\r\n") + error, Prompt::Kind::Error);
        } else {
            Prompt::current().message(QStringLiteral("Save Data がみつかりません\r\nプログラムの修正が必要です"),
                                      Prompt::Kind::Error);
        }
    }
    // After every save that got a target, the shared dialog is left holding these three file
    // types.
    c.saveDialog.filters = {QStringLiteral("Mail Box ファイル(*.mbox)"), QStringLiteral("Inport用 テキストファイル(*.txt)"),
                            QStringLiteral("リッチテキスト ファイル(*.rtf)")};
}

void AttachmentActions::openFirstListEntry()
{
    openAttachment(c.list1, WorkFolders::mailDat(c.appDataPath), c.shown.MessageReader);
}

void AttachmentActions::openSecondListEntry()
{
    // Unpacked TNEF files are already in place in the second-level folder.
    openAttachment(c.list2, WorkFolders::mailDat(c.appDataPath) + (c.shown.TnefFlg ? QStringLiteral("/2nd") : QString()),
                   c.shown.DecryptReader);
}

void AttachmentActions::openAttachment(QTreeWidget *list, const QString &folder, const MimeReader &reader)
{
    const QString caption = selectedCaption(list);
    if (caption.isEmpty())
        return;
    // Set before the refusal check, so even a refused caption replaces the path that
    // ListViewDeletion later removes.
    ExecuteFile = SafePathIn(folder, caption);
    if (refusedForOpening(caption)) {
        Prompt::current().message(QStringLiteral("このファイルは起動できる規定のプログラムがありません"),
                                  Prompt::Kind::Warning);
        return;
    }
    // Write results are not checked: the opener runs on the path whether or not a file was
    // written.
    if (list == c.list1)
        writeFirstListEntry(caption, ExecuteFile);
    else if (const MimePart *p = reader.attachmentFor(caption))
        p->writeTo(ExecuteFile);
    c.opener.run(ExecuteFile);
}

void AttachmentActions::firstListDoubleClicked()
{
    const QString caption = selectedCaption(c.list1);
    if (caption.isEmpty())
        return;
    c.view.setStatusText(2, caption);
    const QString ext = QFileInfo(caption).suffix();
    // Substring tests: a suffix containing asc, gpg or pgp, or a caption containing "encrypted",
    // triggers decryption instead of opening; e.g. "x.gpg2" decrypts.
    if (ext.contains(QLatin1String("asc"), Qt::CaseInsensitive) ||
        caption.contains(QLatin1String("encrypted"), Qt::CaseInsensitive) ||
        ext.contains(QLatin1String("gpg"), Qt::CaseInsensitive) || ext.contains(QLatin1String("pgp"), Qt::CaseInsensitive))
        act("DecryptGpgA1")->trigger();
    else
        openFirstListEntry();
}

void AttachmentActions::unpackTnefEntry()
{
    const TnefUnpacker unpacker(WorkFolders::mailDat(c.appDataPath));
    // 1-2.
    unpacker.reset();
    c.list2->clear();
    setPageVisible(c.page1, true);
    act("SavetoDisk")->setEnabled(false);
    act("OpenWith")->setEnabled(false);
    // 3. Only the entries that are TNEF streams, decided before anything is written.
    QStringList streams;
    // Streams are chosen by their MIME content type before any unpacking starts.
    for (int i = 0; i < c.list1->topLevelItemCount(); ++i) {
        const QString caption = c.list1->topLevelItem(i)->text(0);
        if (const MimePart *p = c.shown.MessageReader.attachmentFor(caption); p && TnefUnpacker::isTnef(p->contentType))
            streams << caption;
    }
    // Set only when at least one stream exists; nothing here clears it.
    if (!streams.isEmpty())
        c.shown.TnefFlg = true;   // "2nd" is where c.list2's files are
    for (const QString &caption : std::as_const(streams)) {
        const MimeReader &reader = c.shown.MessageReader;
        // The callback writes the stream's MIME part to the path the unpacker gives and reports
        // whether that succeeded.
        const TnefUnpacker::Pass pass = unpacker.unpack(caption, [&reader, &caption](const QString &path) {
            const MimePart *p = reader.attachmentFor(caption);
            return p && p->writeTo(path);
        });
        // 3.4: what this pass added, each with its type's icon.
        c.details = std::make_unique<TFileAssociationDetails>(c.dpi);
        c.list2->setIconSize(c.details->iconSize);
        for (const QString &name : pass.added) {
            setPageVisible(c.page2, true);
            c.pages->setCurrentWidget(c.page2);
            c.details->AddFile(name);
            c.details->GetFileIconsAndDescriptions();
            auto *item = new QTreeWidgetItem(c.list2, {name});
            // The last appended icon belongs to the file just added; value() yields an empty icon
            // or text when the index is out of range, such as -1 when nothing was appended.
            const qsizetype index = c.details->Images.size() - 1;
            item->setIcon(0, c.details->Images.value(index));
            item->setToolTip(0, c.details->Descriptions.value(index));
            ::Delay(0);
        }
        // The reader's error goes to the user; what came before it stays listed.
        if (pass.error) {
            Prompt::current().message(*pass.error, Prompt::Kind::Error);
            break;
        }
    }
}
