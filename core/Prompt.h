#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

// Every question, message and file dialog of the program goes through this
// interface: the window installs one that shows real dialogs, tests install
// one with scripted answers, and the command line one that prints.
// Owns nothing; the window's thread (the installed one may show dialogs); never fails: with none installed every question is answered Cancel.
class Prompt
{
public:
    enum class Answer { Yes, No, Cancel };
    enum class Kind { Information, Warning, Error };

    virtual ~Prompt() = default;

    virtual void message(const QString &text, Kind kind = Kind::Information) = 0;
    // A Yes/No question; `defaultYes` picks the preselected button. Closing
    // the question without choosing gives Cancel.
    virtual Answer question(const QString &text, bool defaultYes = true) = 0;
    // File dialogs: an empty result (or list) means the user cancelled.
    virtual QStringList openFileNames(const QString &caption, const QString &folder,
                                      const QStringList &filters, int *filterIndex, bool multiple) = 0;
    // The same, where the first filter also lists the files `alsoFirst`
    // accepts: files no pattern can name (a mailbox without an extension).
    // Answered as above where no list is shown.
    virtual QStringList openFileNamesAlso(const QString &caption, const QString &folder, const QStringList &filters,
                                          int *filterIndex, bool multiple,
                                          const std::function<bool(const QString &path)> &alsoFirst)
    {
        (void)alsoFirst;
        return openFileNames(caption, folder, filters, filterIndex, multiple);
    }
    virtual QString saveFileName(const QString &caption, const QString &folder,
                                 const QString &proposedName, const QStringList &filters,
                                 int *filterIndex) = 0;
    virtual QString existingFolder(const QString &caption, const QString &folder) = 0;
    // The print dialog: true when the user chose to print with `printer` as set up.
    virtual bool printSetup(QPrinter &) { return false; }

    // The prompt in force; never null (a silent one until someone installs another).
    static Prompt &current();
    static void install(Prompt *prompt);
};

// Says nothing and answers Cancel: for code that runs without anyone to ask.
// Owns nothing; any thread; cannot fail.
class SilentPrompt : public Prompt
{
public:
    void message(const QString &, Kind) override {}
    Answer question(const QString &, bool) override { return Answer::Cancel; }
    QStringList openFileNames(const QString &, const QString &, const QStringList &, int *, bool) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, const QStringList &, int *) override { return {}; }
    QString existingFolder(const QString &, const QString &) override { return {}; }
};
