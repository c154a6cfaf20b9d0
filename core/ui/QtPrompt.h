/*
 * Declares the Qt form of Prompt, answering messages, yes/no questions, file and folder choosers
 * and print setup through dialogs whose parent is m_owner. The owner may be null and can be
 * swapped with setOwner when another window comes to the front.
 */
#pragma once
#include "Prompt.h"

class QWidget;

// Real dialogs, owned by the window in front.
class QtPrompt : public Prompt
{
public:
    explicit QtPrompt(QWidget *owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget *owner) { m_owner = owner; }

    void message(const QString &text, Kind kind) override;
    Answer question(const QString &text, bool defaultYes) override;
    QStringList openFileNames(const QString &caption, const QString &folder, const QStringList &filters,
                              int *filterIndex, bool multiple) override;
    QStringList openFileNamesAlso(const QString &caption, const QString &folder, const QStringList &filters,
                                  int *filterIndex, bool multiple,
                                  const std::function<bool(const QString &path)> &alsoFirst) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &proposedName,
                         const QStringList &filters, int *filterIndex) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    bool printSetup(QPrinter &printer) override;

private:
    // A plain pointer that QtPrompt never deletes; null gives dialogs without a parent window.
    QWidget *m_owner;
};
