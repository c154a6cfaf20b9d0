#include "TFrmQuernal.h"

#include "AtomicFile.h"
#include "OpenAndWait.h"
#include "OutlookAutomation.h"
#include "Prompt.h"
#include "SafeName.h"
#include "TFileAssociationDetails.h"
#include "TnefUnpacker.h"
#include "WindowStacking.h"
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
bool refusedForOpening(const QString &caption)
{
    if (caption.compare(QLatin1String("PGP_MIME version identification.dat"), Qt::CaseInsensitive) == 0)
        return true;
    const QString ext = u'.' + QFileInfo(caption).suffix().toUpper();
    return ext == QLatin1String(".PGP") || ext == QLatin1String(".GPG") || ext == QLatin1String(".ASC");
}

QString selectedCaption(const QTreeWidget *list)
{
    const QTreeWidgetItem *i = list->currentItem();
    return (i && i->isSelected()) ? i->text(0) : QString();
}
} // namespace

void TFrmQuernal::buildAttachmentMenus()
{
    auto menuFor = [this](QTreeWidget *list, bool first) {
        auto *m = new QMenu(list);
        m->setObjectName(list->objectName() + QStringLiteral("Menu"));
        m->addAction(action("SavetoDisk"));
        m->addSeparator();
        m->addAction(action("OpenWith"));
        m->addSeparator();
        if (first) {
            m->addAction(action("DecryptGpg"));
            m->addAction(action("SaveToDiskDGpg"));
        } else {
            // The same command under the second list's own caption.
            QAction *dgpg = m->addAction(QStringLiteral("GnuPG復号して保存 (&E)"), action("SaveToDiskDGpg"), &QAction::trigger);
            auto follow = [this, dgpg] { dgpg->setEnabled(action("SaveToDiskDGpg")->isEnabled()); };
            connect(action("SaveToDiskDGpg"), &QAction::changed, dgpg, follow);
            follow();
        }
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, m,
                [m, list](const QPoint &p) { m->popup(list->viewport()->mapToGlobal(p)); });
        list->viewport()->installEventFilter(this);
        // Clearing a list removes the file last written out for opening.
        connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &TFrmQuernal::ListViewDeletion);
        connect(list->model(), &QAbstractItemModel::modelAboutToBeReset, this, &TFrmQuernal::ListViewDeletion);
    };
    menuFor(ListView1, true);
    menuFor(ListView2, false);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TFrmQuernal::ListView1DblClick);
    connect(action("SavetoDisk"), &QAction::triggered, this, &TFrmQuernal::SavetoDiskExecute);
    connect(action("OpenWith"), &QAction::triggered, this, &TFrmQuernal::OpenWithExecute);
    connect(action("SaveToDiskA1"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskA1Execute);
    connect(action("SaveToDiskA2"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskA2Execute);
    connect(action("OpenWithA1"), &QAction::triggered, this, &TFrmQuernal::OpenWithA1Execute);
    connect(action("OpenWithA2"), &QAction::triggered, this, &TFrmQuernal::OpenWithA2Execute);
    connect(action("DecryptTnefA1"), &QAction::triggered, this, &TFrmQuernal::DecryptTnefA1Execute);
    connect(action("DecryptGpg"), &QAction::triggered, this, &TFrmQuernal::DecryptGpgExecute);
    connect(action("DecryptGpgA1"), &QAction::triggered, this, &TFrmQuernal::DecryptGpgA1Execute);
    connect(action("SaveToDiskDGpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskDGpgExecute);
    connect(action("SaveToDiskD1Gpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskD1GpgExecute);
    connect(action("SaveToDiskD2Gpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskD2GpgExecute);
    action("SavetoDisk")->setEnabled(false);
    action("OpenWith")->setEnabled(false);
}

void TFrmQuernal::ListViewDeletion()
{
    if (!ExecuteFile.isEmpty() && QFileInfo(ExecuteFile).isFile())
        QFile::remove(ExecuteFile);
}

void TFrmQuernal::ListViewMouseLeave(QTreeWidget *list)
{
    if (!selectedCaption(list).isEmpty())
        return;
    if (list == ListView1) {
        for (const char *a : {"SavetoDisk", "OpenWith", "DecryptGpg", "SaveToDiskDGpg"})
            action(QString::fromLatin1(a))->setEnabled(false);
    } else {
        for (const char *a : {"SavetoDisk", "SaveToDiskA2", "OpenWith", "OpenWithA2"})
            action(QString::fromLatin1(a))->setEnabled(false);
    }
}

void TFrmQuernal::SavetoDiskExecute()
{
    if (PageControl1->currentWidget() == TabSheet2) {
        if (LMItem && QFileInfo(selectedCaption(ListView1)).suffix().toLower() == QLatin1String("asc")) {
            Prompt::current().message(QStringLiteral("ascファイルは未対応です"), Prompt::Kind::Warning);
            return;
        }
        SaveToDiskA1Execute();
    } else if (PageControl1->currentWidget() == TabSheet5) {
        SaveToDiskA2Execute();
    }
}

void TFrmQuernal::OpenWithExecute()
{
    SetStaysOnTop(this, false);
    if (PageControl1->currentWidget() == TabSheet2)
        OpenWithA1Execute();
    else if (PageControl1->currentWidget() == TabSheet5)
        OpenWithA2Execute();
}

QString TFrmQuernal::askSaveTarget(const QString &caption)
{
    // The dialog gets no file-type list; the caption is offered under a safe name.
    int filter = 0;
    return saveDialog1(QStringLiteral("名前をつけて保存"), cfg.mlStorePath, SafeFileName(caption), QStringList(), &filter);
}

void TFrmQuernal::SaveToDiskA1Execute()
{
    const QString caption = selectedCaption(ListView1);
    if (caption.isEmpty())
        return;
    const QString target = askSaveTarget(caption);
    if (target.isEmpty())
        return;
    writeFirstListEntry(caption, target);
}

bool TFrmQuernal::writeFirstListEntry(const QString &caption, const QString &path)
{
    // An Outlook item writes its attachments itself: the first whose text value is the caption.
    if (LMItem) {
        const Outlook::Attachments atts = LMItem->attachments();
        for (int i = 1; i <= atts.Count(); ++i)
            if (atts.Item(i).text() == caption) {
                QString error;
                if (!atts.Item(i).SaveAsFile(path, &error))
                    Prompt::current().message(error, Prompt::Kind::Error);
                return true;
            }
        return false;
    }
    if (const MimePart *p = MessageReader.attachmentFor(caption))
        return p->writeTo(path);
    return false;
}

void TFrmQuernal::SaveToDiskA2Execute()
{
    const QString caption = selectedCaption(ListView2);
    if (caption.isEmpty())
        return;
    const QString target = askSaveTarget(caption);
    if (target.isEmpty())
        return;
    if (const MimePart *p = DecryptReader.attachmentFor(caption)) {
        p->writeTo(target);
    } else {
        const QString source = SafePathIn(WorkFolders::mailDat(MyAppDataPath) + QStringLiteral("/2nd"), caption);
        if (QFileInfo(source).isFile()) {
            QString error;
            if (!AtomicFile::sameFile(source, target) && !AtomicFile::copy(source, target, &error))
                Prompt::current().message(QStringLiteral("保存できませんでした\r\n") + error, Prompt::Kind::Error);
        } else {
            Prompt::current().message(QStringLiteral("Save Data がみつかりません\r\nプログラムの修正が必要です"),
                                      Prompt::Kind::Error);
        }
    }
    SaveDialog1Filters = {QStringLiteral("Mail Box ファイル(*.mbox)"), QStringLiteral("Inport用 テキストファイル(*.txt)"),
                          QStringLiteral("リッチテキスト ファイル(*.rtf)")};
}

void TFrmQuernal::OpenWithA1Execute()
{
    openAttachment(ListView1, WorkFolders::mailDat(MyAppDataPath), MessageReader);
}

void TFrmQuernal::OpenWithA2Execute()
{
    // Unpacked TNEF files are already in place in the second-level folder.
    openAttachment(ListView2, WorkFolders::mailDat(MyAppDataPath) + (TnefFlg ? QStringLiteral("/2nd") : QString()),
                   DecryptReader);
}

void TFrmQuernal::openAttachment(QTreeWidget *list, const QString &folder, const MimeReader &reader)
{
    const QString caption = selectedCaption(list);
    if (caption.isEmpty())
        return;
    ExecuteFile = SafePathIn(folder, caption);
    if (refusedForOpening(caption)) {
        Prompt::current().message(QStringLiteral("このファイルは起動できる規定のプログラムがありません"),
                                  Prompt::Kind::Warning);
        return;
    }
    if (list == ListView1)
        writeFirstListEntry(caption, ExecuteFile);
    else if (const MimePart *p = reader.attachmentFor(caption))
        p->writeTo(ExecuteFile);
    Opener.run(ExecuteFile);
}

void TFrmQuernal::ListView1DblClick()
{
    const QString caption = selectedCaption(ListView1);
    if (caption.isEmpty())
        return;
    setStatusText(2, caption);
    const QString ext = QFileInfo(caption).suffix();
    if (ext.contains(QLatin1String("asc"), Qt::CaseInsensitive) ||
        caption.contains(QLatin1String("encrypted"), Qt::CaseInsensitive) ||
        ext.contains(QLatin1String("gpg"), Qt::CaseInsensitive) || ext.contains(QLatin1String("pgp"), Qt::CaseInsensitive))
        action("DecryptGpgA1")->trigger();
    else
        OpenWithA1Execute();
}

void TFrmQuernal::DecryptTnefA1Execute()
{
    const TnefUnpacker unpacker(WorkFolders::mailDat(MyAppDataPath));
    // 1-2.
    unpacker.reset();
    ListView2->clear();
    setPageVisible(TabSheet2, true);
    action("SavetoDisk")->setEnabled(false);
    action("OpenWith")->setEnabled(false);
    // 3. Only the entries that are TNEF streams, decided before anything is written.
    QStringList streams;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QString caption = ListView1->topLevelItem(i)->text(0);
        if (const MimePart *p = MessageReader.attachmentFor(caption); p && TnefUnpacker::isTnef(p->contentType))
            streams << caption;
    }
    if (!streams.isEmpty())
        TnefFlg = true;   // "2nd" is where ListView2's files are
    for (const QString &caption : std::as_const(streams)) {
        const MimeReader &reader = MessageReader;
        const TnefUnpacker::Pass pass = unpacker.unpack(caption, [&reader, &caption](const QString &path) {
            const MimePart *p = reader.attachmentFor(caption);
            return p && p->writeTo(path);
        });
        // 3.4: what this pass added, each with its type's icon.
        FFileDetails = std::make_unique<TFileAssociationDetails>(CDpi);
        ListView2->setIconSize(FFileDetails->iconSize);
        for (const QString &name : pass.added) {
            setPageVisible(TabSheet5, true);
            PageControl1->setCurrentWidget(TabSheet5);
            FFileDetails->AddFile(name);
            FFileDetails->GetFileIconsAndDescriptions();
            auto *item = new QTreeWidgetItem(ListView2, {name});
            const qsizetype index = FFileDetails->Images.size() - 1;
            item->setIcon(0, FFileDetails->Images.value(index));
            item->setToolTip(0, FFileDetails->Descriptions.value(index));
            Delay(0);
        }
        // The reader's error goes to the user; what came before it stays listed.
        if (pass.error) {
            Prompt::current().message(*pass.error, Prompt::Kind::Error);
            break;
        }
    }
}
