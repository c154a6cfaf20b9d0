#pragma once
#include <QDialog>

#include "ProgramInfo.h"
#include "SettingsSwitcher.h"

#include <functional>

class QLabel;
class QProcess;
class QPushButton;

// "製品バージョン": the program, its version and build date, what it runs on
// (GnuPG's version filled in once `gpg --version` has answered), its licence,
// and the switch between individual and common settings.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // What the box acts on: `gpgPath` is the GnuPG setting asked for its
    // version; `switchSettings` moves the settings between the two places;
    // `restart` asks for a new start.
    struct Ties
    {
        QString gpgPath;
        std::function<SettingsSwitcher::Outcome()> switchSettings;
        std::function<void()> restart;
    };
    TAboutBox(QWidget *parent, const Ties &ties);
    ~TAboutBox() override;

    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QLabel *OSLabel = nullptr;
    QLabel *BuildDate = nullptr;
    QLabel *Licence = nullptr;
    ProgramInfo::Components components;
    QPushButton *settingsSwitchButton = nullptr;  // Button1
    QPushButton *OkButton = nullptr;   // the default button: Enter closes the box
    int CNum = 1;

    void switchSettingsFolder();  // Button1Click

private:
    void refreshButton();
    void askGnuPG(const QString &program);
    std::function<SettingsSwitcher::Outcome()> m_switchSettings;
    std::function<void()> m_restart;
    QProcess *m_gpg = nullptr;
};
