#include "BodyIndexFollower.h"
#include "BodyIndexSync.h"
#include "StoreCommits.h"
#include "StartUp.h"

#include "Delay.h"
#include "HtmlView.h"
#include "IniFile.h"
#include "Prompt.h"
#include "QuitSignals.h"
#include "SettingsLocation.h"
#include "QtPrompt.h"
#include "SingleInstance.h"
#include "TFrmQuernal.h"
#include "IntakeController.h"
#include "RecordsController.h"
#include "TFrmSplush.h"
#include "Themes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

namespace {
// Set for a start made by an ending instance: it waits for that one to let go.
const char *kRestartEnv = "QUERNAL_RESTARTED";
const int kRestartWaitMs = 10000;
const int kSplashMinMs = 1000;
} // namespace

int RunQuernal(QApplication &app, const QStringList &arguments)
{
    QtPrompt prompt;
    Prompt::install(&prompt);

    SingleInstance instance;
    const bool restarted = qEnvironmentVariableIsSet(kRestartEnv);
    qunsetenv(kRestartEnv);
    if (!instance.claim(restarted ? kRestartWaitMs : 0)) {
        // Another instance holds the claim: bring it forward, hand it the files to open, and end.
        if (instance.handOver(CommandLine::parse(arguments).files))
            return 0;
        Prompt::current().message(QStringLiteral("プログラムを起動できません。"), Prompt::Kind::Error);
        return 1;
    }

    // From the claim on, a quit signal (logout, a service manager's SIGTERM)
    // closes the program the normal way: one that comes before the window
    // exists is remembered and closes it once it is made.
    QuitSignals quitSignals;
    bool quitAsked = false;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&quitAsked] { quitAsked = true; });

    // Every write this program commits brings the store's body index along.
    StoreCommits::setHook(&BodyIndexSync::afterCommit);
    Themes::installFontSubstitutes();
    InstallDesktopLook(app);
    // The menu entry's name and icon: Wayland compositors and task bars match windows by them.
    QGuiApplication::setDesktopFileName(QStringLiteral("jp.brivane.Quernal"));
    if (QIcon::hasThemeIcon(QStringLiteral("jp.brivane.Quernal")))
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("jp.brivane.Quernal")));
    const QString programDir = SettingsLocation::programDir();
    PrepareUserSettings(programDir);
    auto *splash = new TFrmSplush(programDir + QStringLiteral("Quernal.jpg"), QStringLiteral("Quernal管理"));
    // The stored look from the first window on; a number outside 0 … 4 keeps the default.
    IniFile ini;
    ini.load(SettingsLocation::choose(programDir).iniFile);
    Themes::apply(ini.readInteger(QStringLiteral("Condition"), QStringLiteral("Theme"), 0));
    splash->show();
    app.processEvents();

    auto *main = new TFrmQuernal(arguments, programDir);
    prompt.setOwner(main);
    QObject::connect(&instance, &SingleInstance::activationRequested, main, &TFrmQuernal::comeForward);
    QObject::connect(&instance, &SingleInstance::filesRequested, &main->intake(), &IntakeController::openMessageFiles);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, main, &TFrmQuernal::closeStoppingWork);
    main->records().createDataModule();
    if (quitAsked && !main->closed())
        main->closeStoppingWork();
    QElapsedTimer created;
    created.start();
    while (created.elapsed() <= kSplashMinMs)
        Delay(int(kSplashMinMs + 1 - created.elapsed()));
    delete splash;

    // A quit signal during the splash has already closed the window.
    int rc = 0;
    if (!main->closed()) {
        main->show();
        // This start's files, then those a second start sent during the splash.
        const QStringList files = main->commandLine().files + instance.takePendingFiles();
        if (!files.isEmpty())
            QTimer::singleShot(0, main, [main, files] { main->intake().openMessageFiles(files); });
        rc = app.exec();
    }
    const bool restart = main->restartRequested();
    delete main;
    // The index takes in the last commits before the program ends.
    BodyIndexFollower::drain();
    Prompt::install(nullptr);
    instance.release();
    if (restart)
        StartAgain(kRestartEnv);
    return rc;
}

void PrepareWebEngine()
{
    HtmlView::registerSchemes();
    // Chromium's sandbox refuses to run as root; only then is it switched off.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
