// The about box's switch between individual and common settings.
#include "ScriptedPrompt.h"
#include "SettingsLocation.h"
#include "SettingsSwitcher.h"
#include "TestEnv.h"
#include "WorkFolders.h"

#include <QtTest>

// Tests how SettingsSwitcher::run moves the program between individual and common settings
// folders, with every question answered from a ScriptedPrompt queue and every shown text recorded
// for checking. Each test gets a fresh TestEnv holding initial, individual and common folders, and
// the prompt is installed before the test runs. The table test checks five things after each run:
// the outcome, the one question and its default, the restart notice, the folder and ini path left
// in State, and each ini file's content. Other tests cover copyFolderFiles, a copy that fails, and
// the mail working folder moving along with the settings.
Q_DECLARE_METATYPE(Prompt::Answer)
Q_DECLARE_METATYPE(SettingsSwitcher::Outcome)

namespace {
// These two questions are compared word for word with what the prompt shows, so any change to the
// wording in SettingsSwitcher must be made here too.
const QString kAskCopyFromCommon = "共通設定からコピーしますか？「No」のときは初期設定になります";
const QString kAskCopyToCommon = "現在の設定を共通設定にコピーしますか？「No」のときは、すでにある共通設定になります";
}

class TstSettingsSwitch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void switchFolders_data();
    void switchFolders();
    void copyReportsWhetherTheSourceHadEntries();
    void failedCopyKeepsTheIndividualFolder();
    void workingFolderMovesWithTheSettings_data();
    void workingFolderMovesWithTheSettings();

private:
    // Made in init and reset in cleanup, so every test starts from empty folders.
    std::unique_ptr<TestEnv> env;
    ScriptedPrompt prompt;
};

void TstSettingsSwitch::init()
{
    env = std::make_unique<TestEnv>();
    // Reset so that answers and shown texts left by the previous test cannot carry over into this
    // one.
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
}

void TstSettingsSwitch::cleanup()
{
    // Undoes init in reverse order: the prompt is uninstalled first, then the folders go.
    Prompt::install(nullptr);
    env.reset();
}

void TstSettingsSwitch::switchFolders_data()
{
    QTest::addColumn<bool>("haveIndividual");
    QTest::addColumn<bool>("haveCommon");
    QTest::addColumn<QList<Prompt::Answer>>("answers");
    QTest::addColumn<QString>("question");      // empty: none expected
    QTest::addColumn<bool>("defaultYes");
    QTest::addColumn<SettingsSwitcher::Outcome>("outcome");
    QTest::addColumn<QString>("folderAfter");   // which folder the program then uses
    QTest::addColumn<QString>("individualIni"); // content of the individual settings file afterwards, "-" none
    QTest::addColumn<QString>("commonIni");
    using A = Prompt::Answer;
    using O = SettingsSwitcher::Outcome;
    // When no individual folder exists, the switch goes to individual and asks whether to copy
    // from common, with No as the default. Cancel leaves the outcome Unchanged, keeps the previous
    // folder, and writes no individual ini.
    QTest::newRow("to individual, copy common")
        << false << true << QList<A>{A::Yes} << kAskCopyFromCommon << false << O::Switched << "individual"
        << "common" << "common";
    QTest::newRow("to individual, initial instead")
        << false << true << QList<A>{A::No} << kAskCopyFromCommon << false << O::Switched << "individual"
        << "initial" << "common";
    QTest::newRow("to individual, question closed")
        << false << true << QList<A>{A::Cancel} << kAskCopyFromCommon << false << O::Unchanged << "before"
        << "-" << "common";
    // With no common folder to copy from, no question is asked and the individual folder starts
    // from the initial settings.
    QTest::newRow("to individual, no common folder")
        << false << false << QList<A>{} << QString() << false << O::Switched << "individual" << "initial" << "-";
    // Going to common asks whether to copy the current settings there, with Yes as the default.
    QTest::newRow("to common, copy current")
        << true << true << QList<A>{A::Yes} << kAskCopyToCommon << true << O::Switched << "common" << "-"
        << "individual";
    // Keeping the existing common settings needs a restart, and that is the only case where
    // commonConfigFlg ends up false.
    QTest::newRow("to common, keep existing, restart")
        << true << true << QList<A>{A::No} << kAskCopyToCommon << true << O::RestartNeeded << "common" << "-"
        << "common";
    QTest::newRow("to common, question closed")
        << true << true << QList<A>{A::Cancel} << kAskCopyToCommon << true << O::Unchanged << "before"
        << "individual" << "common";
    // With no common folder, the program falls back to the initial folder, and no ini is written
    // anywhere.
    QTest::newRow("to common, none there: initial")
        << true << false << QList<A>{} << QString() << false << O::Switched << "initial" << "-" << "-";
}

void TstSettingsSwitch::switchFolders()
{
    QFETCH(bool, haveIndividual);
    QFETCH(bool, haveCommon);
    QFETCH(QList<Prompt::Answer>, answers);
    QFETCH(QString, question);
    QFETCH(bool, defaultYes);
    QFETCH(SettingsSwitcher::Outcome, outcome);
    QFETCH(QString, folderAfter);
    QFETCH(QString, individualIni);
    QFETCH(QString, commonIni);

    // The initial ini is written in every case, and the check further down confirms that no switch
    // ever changes it.
    TestEnv::writeFile(env->initial() + "/Quernal.ini", "initial");
    if (haveCommon)
        TestEnv::writeFile(env->common() + "/Quernal.ini", "common");
    if (haveIndividual)
        TestEnv::writeFile(env->individual() + "/Quernal.ini", "individual");
    for (auto a : answers)
        prompt.answers.enqueue(a);

    // Whatever folder SettingsLocation picks from the files just written. It is the expected
    // folder when the outcome is Unchanged.
    const QString before = SettingsLocation::choose(env->programDir()).folder;
    // The last field starts true. As checked below, run leaves it true unless the outcome is
    // RestartNeeded.
    SettingsSwitcher::State st{before, before + "/Quernal.ini", true};
    // cNum reports 2 while an individual folder exists and 1 otherwise.
    QCOMPARE(SettingsSwitcher::cNum(), haveIndividual ? 2 : 1);
    const auto got = SettingsSwitcher(env->programDir()).run(st);
    QCOMPARE(got, outcome);

    // Only questions are counted here. Plain notices, such as the restart notice, are checked
    // through texts() instead.
    QList<ScriptedPrompt::Shown> questions;
    for (const auto &s : prompt.shown)
        if (s.isQuestion)
            questions << s;
    if (question.isEmpty()) {
        QVERIFY(questions.isEmpty());
    } else {
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].text, question);
        QCOMPARE(questions[0].defaultYes, defaultYes);
    }
    QCOMPARE(prompt.texts().contains("プログラムを再起動します"), outcome == SettingsSwitcher::Outcome::RestartNeeded);
    QCOMPARE(st.commonConfigFlg, outcome != SettingsSwitcher::Outcome::RestartNeeded);

    // Maps the table's label to a folder. "before" and any other label fall through to the folder
    // chosen at the start.
    const QString expectFolder = folderAfter == "individual" ? env->individual()
                                 : folderAfter == "common"   ? env->common()
                                 : folderAfter == "initial"  ? env->initial()
                                                             : before;
    QCOMPARE(st.myAppDataPath, expectFolder);
    QCOMPARE(st.iniFilePath, expectFolder + "/Quernal.ini");

    auto content = [](const QString &folder) {
        const QString p = folder + "/Quernal.ini";
        // A missing file reads as "-", the table's mark for no file.
        return QFileInfo::exists(p) ? QString::fromUtf8(TestEnv::readFile(p)) : QString("-");
    };
    QCOMPARE(content(env->individual()), individualIni);
    QCOMPARE(content(env->common()), commonIni);
    QCOMPARE(content(env->initial()), QString("initial"));
    // The caption depends on whether an individual folder exists after the run: while it does, the
    // button offers to switch to common.
    QCOMPARE(SettingsSwitcher::buttonCaption(SettingsSwitcher::cNum()),
             QString(QFileInfo(env->individual()).isDir() ? "共通設定にする" : "個別設定にする"));
}

void TstSettingsSwitch::copyReportsWhetherTheSourceHadEntries()
{
    // The last argument decides whether files already in the target are overwritten. The return
    // value says whether the source had any entries at all.
    const QString from = env->root() + "/from", to = env->root() + "/to";
    QDir().mkpath(from + "/sub");
    QDir().mkpath(to);
    // Only a folder inside: an entry was found, nothing is copied.
    QVERIFY(SettingsSwitcher::copyFolderFiles(from, to, false));
    QVERIFY(QDir(to).isEmpty());
    TestEnv::writeFile(from + "/a", "new");
    TestEnv::writeFile(to + "/a", "old");
    // Without overwrite, the target's existing file is kept.
    SettingsSwitcher::copyFolderFiles(from, to, false);
    QCOMPARE(TestEnv::readFile(to + "/a"), QByteArray("old"));
    SettingsSwitcher::copyFolderFiles(from, to, true);
    QCOMPARE(TestEnv::readFile(to + "/a"), QByteArray("new"));
    // A source folder that does not exist returns false.
    QVERIFY(!SettingsSwitcher::copyFolderFiles(env->root() + "/none", to, true));
}

void TstSettingsSwitch::failedCopyKeepsTheIndividualFolder()
{
    TestEnv::writeFile(env->individual() + "/Quernal.ini", "individual");
    TestEnv::writeFile(env->individual() + "/$MailAddressList.txt", "list");
    QDir().mkpath(env->common() + "/$MailAddressList.txt");   // in the way: that copy fails
    prompt.answers.enqueue(Prompt::Answer::Yes);
    const QString before = env->individual();
    // The fourth member is left empty, so no working-folder move is attempted.
    SettingsSwitcher::State st{before, before + "/Quernal.ini", true, {}};
    QCOMPARE(SettingsSwitcher(env->programDir()).run(st), SettingsSwitcher::Outcome::Unchanged);
    QCOMPARE(st.myAppDataPath, before);
    QCOMPARE(TestEnv::readFile(before + "/$MailAddressList.txt"), QByteArray("list"));
    QCOMPARE(TestEnv::readFile(before + "/Quernal.ini"), QByteArray("individual"));
    // The last text shown is the failure report. It must say that the copy into the common folder
    // failed and that the settings were not switched.
    const QString said = prompt.texts().last();
    QVERIFY2(said.startsWith("共通設定のフォルダーにコピーできません") && said.endsWith("設定は切り替えていません"),
             qPrintable(said));
}

void TstSettingsSwitch::workingFolderMovesWithTheSettings_data()
{
    QTest::addColumn<bool>("toCommon");
    QTest::newRow("individual to common") << true;
    QTest::newRow("common to individual") << false;
}

void TstSettingsSwitch::workingFolderMovesWithTheSettings()
{
    QFETCH(bool, toCommon);
    TestEnv::writeFile(env->initial() + "/Quernal.ini", "initial");
    TestEnv::writeFile(env->common() + "/Quernal.ini", "common");
    if (toCommon)
        TestEnv::writeFile(env->individual() + "/Quernal.ini", "individual");
    const QString from = toCommon ? env->individual() : env->common();
    const QString to = toCommon ? env->common() : env->individual();
    // A dropped message's working copy, in use while the switch happens.
    TestEnv::writeFile(WorkFolders::mailDat(from) + "/shown.eml", "message");
    prompt.answers.enqueue(Prompt::Answer::Yes);
    // run calls moveMailDat as part of the switch. Afterwards the working copy must be under the
    // new folder and the old working folder must be gone.
    SettingsSwitcher::State st{from, from + "/Quernal.ini", true, WorkFolders::moveMailDat};
    QCOMPARE(SettingsSwitcher(env->programDir()).run(st), SettingsSwitcher::Outcome::Switched);
    QCOMPARE(st.myAppDataPath, to);
    QCOMPARE(TestEnv::readFile(WorkFolders::mailDat(to) + "/shown.eml"), QByteArray("message"));
    QVERIFY(!QFileInfo::exists(WorkFolders::mailDat(from)));
    // rebased maps a path under the old settings folder to the same place under the new one, so a
    // message that is open keeps a valid path.
    QCOMPARE(WorkFolders::rebased(WorkFolders::mailDat(from) + "/shown.eml", from, to),
             WorkFolders::mailDat(to) + "/shown.eml");
}

QTEST_GUILESS_MAIN(TstSettingsSwitch)
#include "tst_settingsswitch.moc"
