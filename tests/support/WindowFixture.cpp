/*
 * Gives each window test a fresh TestEnv, a reset ScriptedPrompt installed as the program's
 * prompt, and, on request, the individual settings folder or a store. Windows made here are told
 * the home's program folder.
 */
#include "WindowFixture.h"

#include "StoreFixture.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"

#include <QDir>

QString WindowFixture::setUpWindowHome(Home home)
{
    env = std::make_unique<TestEnv>();
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
    if (home == Home::WithFolder)
        QDir().mkpath(env->individual());
    return home == Home::WithStore ? StoreFixture::createForHome(*env) : QString();
}

WindowFixture::~WindowFixture()
{
    // A home set up is torn down once. After cleanup() has already called tearDownWindowHome(),
    // `env` is empty and the destructor does nothing.
    if (env)
        tearDownWindowHome();
}

void WindowFixture::tearDownWindowHome()
{
    Prompt::install(nullptr);
    env.reset();
}

std::unique_ptr<TFrmQuernal> WindowFixture::newWindow(const QStringList &args) const
{
    return std::make_unique<TFrmQuernal>(args, env->programDir());
}

std::unique_ptr<TFrmQuernal> WindowFixture::newConnectedWindow(const QStringList &args) const
{
    auto w = newWindow(args);
    w->records().createDataModule();
    return w;
}
