#pragma once
#include "AttachmentActions.h"
#include "BackupViewSwitch.h"
#include "BulkMailSwitch.h"
#include "IntakeController.h"
#include "RecordsController.h"
#include "ResultListController.h"
#include "TFontBar.h"
#include "TMessagePage.h"
#include "WindowLooks.h"

#include <QLabel>
#include <QObject>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QtGlobal>

// A widget of the main window found by its object name: exactly one must
// answer to it, or the suite stops there.
template <class T>
T *part(const QObject &window, const char *name)
{
    const QList<T *> found = window.findChildren<T *>(QString::fromLatin1(name));
    if (found.size() != 1)
        qFatal("%lld widgets named %s in the window", qlonglong(found.size()), name);
    return found.first();
}
