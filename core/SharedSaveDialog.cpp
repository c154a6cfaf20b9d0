/*
 * Forwards to the current prompt's save dialog and keeps the filter list between calls.
 */
#include "SharedSaveDialog.h"

#include "Prompt.h"

QString SharedSaveDialog::ask(const QString &caption, const QString &folder, const QString &proposedName,
                              std::optional<QStringList> filters, int *filterIndex)
{
    if (filters)
        this->filters = *filters;
    // Lets a caller pass a null index while the prompt still gets a pointer.
    int ignored = 0;
    return Prompt::current().saveFileName(caption, folder, proposedName, this->filters,
                                          filterIndex ? filterIndex : &ignored);
}
