#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// What the file backup tool keeps between runs of the program: the folder
// browser's look and home, the file mask, and the naming options.
// A value owned by the settings; one thread at a time; cannot fail.
struct BackupToolState
{
    // folder browser
    bool treeShown = true;
    int treeWidth = 160;
    int vStyleNum = 0;
    bool homeShowFlg = true;
    QString homeHolderPath;
    int sColumnNum = 16;
    QList<int> sColumnWidth;
    // file mask
    bool mskFlg = false;
    QStringList mskList;
    // naming
    bool chkBx8 = false, chkBx9 = false;
    int rGroup4 = 0;
    QStringList rnkNames;
    bool rnkNamesRead = false;
};
