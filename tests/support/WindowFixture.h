#pragma once
#include "ScriptedPrompt.h"
#include "TestEnv.h"

#include <QString>
#include <QStringList>
#include <memory>

class TFrmQuernal;

// The set-up the window suites share: a home of each test's own, a prompt
// answering from a script, a store when asked, and the main window made as
// the program makes it. A suite derives from it (after QObject), calls
// setUpWindowHome() in init() and tearDownWindowHome() in cleanup(), and
// reaches `env` and `prompt` by name; a test with a home of its own beside
// the suite's makes one as a local object, set up at once and torn down
// with it.
class WindowFixture
{
public:
    enum class Home {
        Bare,        // the home only: the window's first start makes its folders
        WithFolder,  // the individual settings folder is there
        WithStore,   // an empty store in the home ("Mail.fdb"), named by its settings
    };

    WindowFixture() = default;
    explicit WindowFixture(Home home) { setUpWindowHome(home); }
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // A new home and prompt, the prompt installed; with a store, its path.
    QString setUpWindowHome(Home home = Home::Bare);
    // The prompt taken down and the home gone.
    void tearDownWindowHome();

    // The main window for this home, not yet connected to a store.
    std::unique_ptr<TFrmQuernal> newWindow(const QStringList &args = {}) const;
    // The same, connected to the store its settings name.
    std::unique_ptr<TFrmQuernal> newConnectedWindow(const QStringList &args = {}) const;

    std::unique_ptr<TestEnv> env;
    ScriptedPrompt prompt;
};
