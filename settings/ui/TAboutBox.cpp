/*
 * Builds the about dialog: labels filled from ProgramInfo, a settings-switch button and OK. It
 * also starts gpg --version in the background to fill the GnuPG part of OSLabel. components
 * collects the version texts, and OSLabel is rendered again from it whenever one arrives. The
 * switch button asks for confirmation and calls the switchSettings tie. It then refreshes its
 * caption, or closes the dialog and calls the restart tie. The destructor stops a gpg still
 * running so that its signals never reach labels already deleted.
 */
#include "TAboutBox.h"

#include "EngineVersion.h"
#include "GpgRunner.h"
#include "MimeLibrary.h"
#include "ProgramInfo.h"
#include "Prompt.h"
#include "SettingsSwitcher.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget *parent, const Ties &ties)
    : QDialog(parent), m_switchSettings(ties.switchSettings), m_restart(ties.restart)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("製品バージョン"));
    auto *l = new QVBoxLayout(this);
    ProductName = new QLabel(ProgramInfo::productName(), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    // The product name is 1.5 times the default size and bold.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    ProductName->setFont(big);
    Version = new QLabel(ProgramInfo::versionText(), this);
    Version->setObjectName(QStringLiteral("Version"));
    BuildDate = new QLabel(ProgramInfo::buildDateText(), this);
    BuildDate->setObjectName(QStringLiteral("BuildDate"));
    Comments = new QLabel(ProgramInfo::commentText(), this);
    Comments->setObjectName(QStringLiteral("Comments"));
    components.qt = QString::fromLatin1(qVersion());
    components.firebird = EngineVersion::number(EngineVersion::clientText());
    if (components.firebird.isNull())
        components.firebird = QStringLiteral("");
    components.gmime = MimeLibrary::version();
    OSLabel = new QLabel(ProgramInfo::systemText(components), this);
    OSLabel->setObjectName(QStringLiteral("OSLabel"));
    OSLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Licence = new QLabel(ProgramInfo::licenceText(), this);
    Licence->setObjectName(QStringLiteral("Licence"));
    settingsSwitchButton = new QPushButton(this);
    settingsSwitchButton->setObjectName(QStringLiteral("Button1"));
    // Enter closes the box: the switch moves the settings folder and is
    // never what a key press meant, so it is no default even with the focus.
    settingsSwitchButton->setAutoDefault(false);
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    OkButton = ok->button(QDialogButtonBox::Ok);
    OkButton->setObjectName(QStringLiteral("OKButton"));
    OkButton->setDefault(true);
    for (QLabel *w : {ProductName, Version, BuildDate, Comments, OSLabel, Licence})
        l->addWidget(w);
    l->addWidget(settingsSwitchButton, 0, Qt::AlignLeft);
    l->addWidget(ok);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(settingsSwitchButton, &QPushButton::clicked, this, &TAboutBox::switchSettingsFolder);
    // The caption is set from the folders as they stand before the box shows.
    refreshButton();
    OkButton->setFocus();
    // The program comes from the gpgPath setting; an empty result starts no process.
    askGnuPG(GpgRunner::program(ties.gpgPath));
}

TAboutBox::~TAboutBox()
{
    // Closed before gpg answered: its end must not reach the labels, which go first.
    if (m_gpg) {
        // Disconnecting first keeps the finished and error signals caused by kill from running
        // done during destruction.
        m_gpg->disconnect(this);
        m_gpg->kill();
        // Waits up to one second for the process to end, so it is reaped before the QProcess, a
        // child of this dialog, is deleted.
        m_gpg->waitForFinished(1000);
    }
}

void TAboutBox::askGnuPG(const QString &program)
{
    if (program.isEmpty()) {
        components.gnupg = QStringLiteral("");
        OSLabel->setText(ProgramInfo::systemText(components));
        return;
    }
    // Asked in the background: the box shows at once and fills the line in.
    auto *gpg = m_gpg = new QProcess(this);
    auto done = [this, gpg](const QString &version) {
        components.gnupg = version.isEmpty() ? QStringLiteral("") : version;
        OSLabel->setText(ProgramInfo::systemText(components));
        m_gpg = nullptr;
        // deleteLater, because done runs inside one of the process's own signals.
        gpg->deleteLater();
    };
    connect(gpg, &QProcess::finished, this, [gpg, done](int code, QProcess::ExitStatus status) {
        // Only a normal exit with code 0 is parsed for a version; anything else fills in the empty
        // text.
        done(status == QProcess::NormalExit && code == 0 ? ProgramInfo::gpgVersion(gpg->readAllStandardOutput())
                                                         : QString());
    });
    connect(gpg, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        // A crash is followed by finished, which calls done. A failed start emits no finished, so
        // it is handled here.
        if (e == QProcess::FailedToStart)
            done(QString());
    });
    // ReadOnly, since gpg is given no input.
    gpg->start(program, {QStringLiteral("--version")}, QIODevice::ReadOnly);
}

void TAboutBox::refreshButton()
{
    // Read again from the folders, so after a switch the caption names the other place.
    CNum = SettingsSwitcher::cNum();
    settingsSwitchButton->setText(SettingsSwitcher::buttonCaption(CNum));
}

void TAboutBox::switchSettingsFolder()
{
    // The switch moves the settings and working folders (and may restart
    // the program): it goes ahead only on a yes.
    const QString where = CNum == 2 ? QStringLiteral("共通設定") : QStringLiteral("個別設定");
    if (Prompt::current().question(QStringLiteral("設定フォルダーを") + where +
                                       QStringLiteral("に切り替えますか？"),
                                   false) != Prompt::Answer::Yes)
        return;
    const auto outcome = m_switchSettings();
    // Unchanged leaves the box and its caption as they were.
    if (outcome == SettingsSwitcher::Outcome::Unchanged)
        return;
    if (outcome == SettingsSwitcher::Outcome::RestartNeeded) {
        // The dialog closes before the restart is asked for.
        accept();
        m_restart();
        return;
    }
    // Switched: the caption flips to offer the way back.
    refreshButton();
}
