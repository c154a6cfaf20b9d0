/*
 * Carries out Prompt's message, question, file, folder and print dialogs with modal Qt widgets,
 * each parented to m_owner or, when that is null, to the active window. Message boxes share one
 * title and show CRLF as LF. The file dialogs use filterIndex both ways: an out-of-range value on
 * input is ignored, and an accepted dialog writes back the chosen filter's index.
 * openFileNamesAlso puts in a proxy model that replaces the dialog's own name filtering, so a
 * caller's predicate can admit extra files under the first filter.
 */
#include "QtPrompt.h"

#include <QPrintDialog>
#include <QPrinter>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kTitle = QStringLiteral("Quernal管理");

QString toDisplay(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QWidget *ownerOr(QWidget *w)
{
    return w ? w : QApplication::activeWindow();
}

// The globs of a filter "Caption (*.a *.b)".
QList<QRegularExpression> globsOf(const QString &filter)
{
    // Uses the last pair of parentheses: "Text (*.txt *.log)" gives *.txt and *.log. With no
    // parentheses, the whole string is split on spaces.
    const qsizetype open = filter.lastIndexOf(u'('), close = filter.lastIndexOf(u')');
    const QString inside = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    QList<QRegularExpression> out;
    for (const QString &g : inside.split(u' ', Qt::SkipEmptyParts))
        out << QRegularExpression(QRegularExpression::wildcardToRegularExpression(g),
                                  QRegularExpression::CaseInsensitiveOption);
    return out;
}

// Lists what the chosen filter's globs name and, on the first filter, the
// files the caller also accepts (each asked once).
class AlsoListed : public QSortFilterProxyModel
{
public:
    AlsoListed(const std::function<bool(const QString &)> &also, QObject *parent)
        : QSortFilterProxyModel(parent), m_also(also)
    {
    }
    void choose(const QString &filter, bool first)
    {
        m_globs = globsOf(filter);
        m_first = first;
        // The dialog's own model lists every file; the choice is made here.
        if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel()))
            files->setNameFilters({});
        // Reruns filterAcceptsRow over the loaded rows with the new globs.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QModelIndex i = files->index(row, 0, parent);
        // Folders always pass, so the user can still navigate.
        if (files->isDir(i))
            return true;
        const QString name = files->fileName(i);
        for (const QRegularExpression &g : m_globs)
            if (g.match(name).hasMatch())
                return true;
        // A file that matches no glob passes only under the first filter, and only if the
        // predicate accepts it.
        if (!m_first || !m_also)
            return false;
        const QString path = files->filePath(i);
        // Answers are cached per path for the proxy's lifetime, so the predicate runs at most once
        // per file, even across filter changes. m_asked is mutable because filterAcceptsRow is
        // const.
        auto known = m_asked.constFind(path);
        if (known == m_asked.constEnd())
            known = m_asked.insert(path, m_also(path));
        return known.value();
    }

private:
    std::function<bool(const QString &)> m_also;
    QList<QRegularExpression> m_globs;
    bool m_first = false;
    mutable QHash<QString, bool> m_asked;
};

} // namespace

void QtPrompt::message(const QString &text, Kind kind)
{
    QMessageBox box(ownerOr(m_owner));
    box.setWindowTitle(kTitle);
    box.setText(toDisplay(text));
    box.setIcon(kind == Kind::Error     ? QMessageBox::Critical
                : kind == Kind::Warning ? QMessageBox::Warning
                                        : QMessageBox::Information);
    box.exec();
}

Prompt::Answer QtPrompt::question(const QString &text, bool defaultYes)
{
    QMessageBox box(ownerOr(m_owner));
    box.setWindowTitle(kTitle);
    box.setIcon(QMessageBox::Question);
    box.setText(toDisplay(text));
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    QPushButton *no = box.addButton(QMessageBox::No);
    box.setDefaultButton(defaultYes ? yes : no);
    box.exec();
    // Any way of closing the box other than these two buttons returns Cancel.
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
        return Answer::No;
    return Answer::Cancel;
}

QStringList QtPrompt::openFileNames(const QString &caption, const QString &folder, const QStringList &filters,
                                    int *filterIndex, bool multiple)
{
    QFileDialog dlg(ownerOr(m_owner), caption, folder);
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 0 && *filterIndex < filters.size())
        dlg.selectNameFilter(filters.at(*filterIndex));
    if (dlg.exec() != QDialog::Accepted)
        return {};
    // On acceptance, writes back the chosen filter's index, or -1 if it is not in filters. A
    // cancelled dialog leaves *filterIndex as it was.
    if (filterIndex)
        *filterIndex = int(filters.indexOf(dlg.selectedNameFilter()));
    return dlg.selectedFiles();
}

QStringList QtPrompt::openFileNamesAlso(const QString &caption, const QString &folder, const QStringList &filters,
                                        int *filterIndex, bool multiple,
                                        const std::function<bool(const QString &path)> &alsoFirst)
{
    QFileDialog dlg(ownerOr(m_owner), caption, folder);
    // A list of its own needs the dialog Qt draws (a platform's dialog takes no proxy).
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    auto *listed = new AlsoListed(alsoFirst, &dlg);
    dlg.setProxyModel(listed);
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 0 && *filterIndex < filters.size())
        dlg.selectNameFilter(filters.at(*filterIndex));
    // Only filter index 0 turns the predicate on. The lambda captures listed and filters by
    // reference; both live as long as dlg.
    const auto choose = [&](const QString &filter) { listed->choose(filter, filters.indexOf(filter) == 0); };
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, choose);
    // The connection is made after selectNameFilter, so the starting filter is applied here by
    // hand.
    choose(dlg.selectedNameFilter());
    if (dlg.exec() != QDialog::Accepted)
        return {};
    if (filterIndex)
        *filterIndex = int(filters.indexOf(dlg.selectedNameFilter()));
    return dlg.selectedFiles();
}

QString QtPrompt::saveFileName(const QString &caption, const QString &folder, const QString &proposedName,
                               const QStringList &filters, int *filterIndex)
{
    QFileDialog dlg(ownerOr(m_owner), caption, folder);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 0 && *filterIndex < filters.size())
        dlg.selectNameFilter(filters.at(*filterIndex));
    dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    if (filterIndex)
        *filterIndex = int(filters.indexOf(dlg.selectedNameFilter()));
    // value(0) gives an empty string when nothing is selected.
    return dlg.selectedFiles().value(0);
}

QString QtPrompt::existingFolder(const QString &caption, const QString &folder)
{
    // Returns an empty string when the user cancels.
    return QFileDialog::getExistingDirectory(ownerOr(m_owner), caption, folder);
}

bool QtPrompt::printSetup(QPrinter &printer)
{
    QPrintDialog dialog(&printer, ownerOr(m_owner));
    // True only when the user accepts; the dialog writes the chosen settings into printer.
    return dialog.exec() == QDialog::Accepted;
}
