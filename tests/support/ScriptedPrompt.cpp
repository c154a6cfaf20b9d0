/*
 * Implements the prompt interface from queued answers, recording each call in `shown` with its
 * text and whether it was a question.
 */
#include "ScriptedPrompt.h"

#include <QPrinter>

QStringList ScriptedPrompt::texts() const
{
    QStringList l;
    for (const Shown &s : shown)
        l << s.text;
    return l;
}

void ScriptedPrompt::message(const QString &text, Kind)
{
    shown.append({text, false, false});
}

Prompt::Answer ScriptedPrompt::question(const QString &text, bool defaultYes)
{
    shown.append({text, true, defaultYes});
    // An empty queue counts as unexpected and answers Cancel, so a test that scripted too few
    // answers can detect it without blocking.
    if (answers.isEmpty()) {
        ++unexpected;
        return Answer::Cancel;
    }
    return answers.dequeue();
}

QStringList ScriptedPrompt::openFileNames(const QString &caption, const QString &, const QStringList &filters,
                                          int *filterIndex, bool)
{
    shown.append({caption, true, false});
    offeredFilters = filters;
    // The filter index is set even when no file answer follows; with -1 or a null pointer it stays
    // as offered.
    if (filterAnswer >= 0 && filterIndex)
        *filterIndex = filterAnswer;
    if (fileAnswers.isEmpty()) {
        ++unexpected;
        return {};
    }
    return fileAnswers.dequeue();
}

QString ScriptedPrompt::saveFileName(const QString &caption, const QString &, const QString &proposedName,
                                     const QStringList &filters, int *)
{
    shown.append({caption, true, false});
    saveDialogs.append({proposedName, filters});
    if (fileAnswers.isEmpty()) {
        ++unexpected;
        return {};
    }
    // Only the first name of the queued list is used; an empty list gives an empty name.
    return fileAnswers.dequeue().value(0);
}

QString ScriptedPrompt::existingFolder(const QString &caption, const QString &)
{
    shown.append({caption, true, false});
    if (folderAnswers.isEmpty()) {
        ++unexpected;
        return {};
    }
    return folderAnswers.dequeue();
}

bool ScriptedPrompt::printSetup(QPrinter &printer)
{
    // Print dialogs never count as unexpected: an empty queue just cancels, after the document
    // name is recorded.
    printedDocNames << printer.docName();
    if (printFiles.isEmpty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printFiles.dequeue());
    return true;
}
