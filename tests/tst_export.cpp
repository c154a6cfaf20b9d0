// Exporting stored messages under a name built from a template: the name
// rules, the dialog's file types, the window's export beside a shown message
// of the same stored name, and quernal-cli export over a store.
#include "AtomicFile.h"
#include "MessageExport.h"
#include "ParameterTable.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QSqlDatabase>
#include <QTableView>
#include <QtTest>

class TstExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void proposedNames_data();
    void proposedNames();
    void fileTypes_data();
    void fileTypes();
    void windowExport();
    void failedCopyKeepsTheOldFile();
    void cliExport();

private:
    std::unique_ptr<TestEnv> env;
    ScriptedPrompt prompt;
    QString db;
};

void TstExport::init()
{
    env = std::make_unique<TestEnv>();
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
    db = StoreFixture::createForHome(*env);
}

void TstExport::cleanup()
{
    Prompt::install(nullptr);
    env.reset();
}

void TstExport::proposedNames_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << "[Subject]_[DateTime]" << "見積" << "見積_202612100930.eml";
    QTest::newRow("lower-case date and subject") << "[date]-[subject]" << "件名" << "20261210-件名.eml";
    QTest::newRow("lower-case datetime is left") << "[datetime]" << "x" << "[datetime].eml";
    QTest::newRow("empty subject") << "[Subject]" << "" << "msg.eml";
    QTest::newRow("a subject holding [Date]") << "[Date]_[Subject]" << "about [Date]" << "20261210_about [Date].eml";
    QTest::newRow("separators in the subject") << "[Subject]" << "Re: a/b\\c" << "Re_ a_b_c.eml";
}

void TstExport::proposedNames()
{
    QFETCH(QString, tmpl);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    const QDateTime date(QDate(2026, 12, 10), QTime(9, 30, 15));
    QCOMPARE(MessageExport::proposedName(tmpl, subject, date, "msg.eml"), expected);
    ParameterTable params;
    QCOMPARE(MessageExport::ensureTemplate(params), QString("[Subject]_[DateTime]"));
    QCOMPARE(params.value("ExpFileName"), QString("[Subject]_[DateTime]"));   // stored so
}

void TstExport::fileTypes_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("defaultExt");
    QTest::newRow(".eml") << ".eml" << "emlファイル (*.eml)" << "eml";
    QTest::newRow(".MSG") << ".MSG" << "msgファイル (*.msg)" << "MSG";
    QTest::newRow(".txt") << ".txt" << "textファイル (*.txt)" << "txt";
}

void TstExport::fileTypes()
{
    QFETCH(QString, ext);
    QFETCH(QString, types);
    QFETCH(QString, defaultExt);
    QCOMPARE(MessageExport::fileTypes(ext), QStringList{types});
    QCOMPARE(MessageExport::defaultExtension(ext), defaultExt);
}

void TstExport::windowExport()
{
    const QByteArray stored = "Message-Id: <s@x>\r\nSubject: stored\r\n\r\nthe stored bytes\r\n";
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QVERIFY(StoreFixture::addMessage(c, "<s@x>", QDateTime(QDate(2026, 12, 10), QTime(9, 30)), "Re: 見積/依頼",
                                         "b", stored));
    }
    TFrmQuernal w({}, env->programDir());
    w.createDataModule();
    // A shown message whose working copy has the stored file's name.
    const QString working = w.MyAppDataPath + "/mail_dat/msg.eml";
    TestEnv::writeFile(working, "the shown message");
    w.cfg.mlStorePath = env->root() + "/out/";
    QDir().mkpath(env->root() + "/out");
    w.action("DBConnect")->trigger();
    w.DBListFrm->DBGrid1->setCurrentIndex(w.DBListFrm->DBGrid1->model()->index(0, 1));
    const QString target = env->root() + "/out/exported.eml";
    TestEnv::writeFile(target, "old file, replaced after the dialog's yes");
    prompt.fileAnswers.enqueue({target});
    w.action("ExprtMsgFile")->trigger();
    QCOMPARE(prompt.saveDialogs.last().proposedName, QString("Re_ 見積_依頼_202612100930.eml"));
    QCOMPARE(prompt.saveDialogs.last().filters, QStringList{"emlファイル (*.eml)"});
    QCOMPARE(TestEnv::readFile(target), stored);
    QCOMPARE(w.statusText(2), QString("保存完了"));
    QCOMPARE(TestEnv::readFile(working), QByteArray("the shown message"));   // untouched
    QVERIFY(QDir(w.MyAppDataPath + "/mail_dat/export").entryList(QDir::Files).isEmpty());
    QCOMPARE(w.cfg.mlStorePath, env->root() + "/out/");   // the export does not change it
    // In stored-message mode "メールを保存する" exports too.
    w.pmode |= 0x01;
    prompt.fileAnswers.enqueue({QString()});
    w.MessageSaveExecute();
    QCOMPARE(prompt.saveDialogs.last().proposedName, QString("Re_ 見積_依頼_202612100930.eml"));
    w.close();
}

void TstExport::failedCopyKeepsTheOldFile()
{
    const QString target = env->root() + "/old.eml";
    TestEnv::writeFile(target, "old");
    QString error;
    QVERIFY(!AtomicFile::copy(env->root() + "/missing.eml", target, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestEnv::readFile(target), QByteArray("old"));
}

void TstExport::cliExport()
{
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        const QDate d(2026, 12, 10);
        // Two of one subject and minute, and one whose subject would leave the folder.
        QVERIFY(StoreFixture::addMessage(c, "<1@x>", QDateTime(d, QTime(9, 30, 1)), "same", "", "first"));
        QVERIFY(StoreFixture::addMessage(c, "<2@x>", QDateTime(d, QTime(9, 30, 2)), "same", "", "second"));
        QVERIFY(StoreFixture::addMessage(c, "<3@x>", QDateTime(d, QTime(8, 0)), "../../escape", "", "third"));
    }
    const QString dir = env->root() + "/export";
    QProcess p;
    p.setEnvironment(env->environment());
    p.start(QString(QUERNAL_BIN_DIR) + "/quernal-cli",
            {"--db", db, "--host", "", "export", "--from", "2026/12/01", "--to", "2026/12/31", dir});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
    if (p.exitCode() != 0)
        qWarning().noquote() << said;
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(said.contains("3 written, 0 failed"));
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(files, (QStringList{".._.._escape_202612100800.eml", "same_202612100930 (2).eml", "same_202612100930.eml"}));
    // Newest first: the later of the two keeps the plain name.
    QCOMPARE(TestEnv::readFile(dir + "/same_202612100930.eml"), QByteArray("second"));
    QCOMPARE(TestEnv::readFile(dir + "/same_202612100930 (2).eml"), QByteArray("first"));
    QCOMPARE(QDir(env->root()).entryList({"*.eml"}, QDir::Files), QStringList());   // nothing outside
}

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstExport t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_export.moc"
