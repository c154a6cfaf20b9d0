#pragma once
#include <QDialog>

#include "ProgramInfo.h"

class QLabel;
class QProcess;
class QPushButton;
class TFrmQuernal;

// "製品バージョン": the program, its version and build date, what it runs on
// (GnuPG's version filled in once `gpg --version` has answered), its licence,
// and the switch between individual and common settings.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(TFrmQuernal *main);
    ~TAboutBox() override;

    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QLabel *OSLabel = nullptr;
    QLabel *BuildDate = nullptr;
    QLabel *Licence = nullptr;
    ProgramInfo::Components components;
    QPushButton *Button1 = nullptr;
    QPushButton *OkButton = nullptr;   // the default button: Enter closes the box
    int CNum = 1;

    void Button1Click();

private:
    void refreshButton();
    void askGnuPG(const QString &program);
    TFrmQuernal *m_main;
    QProcess *m_gpg = nullptr;
};
