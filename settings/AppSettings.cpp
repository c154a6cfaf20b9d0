/*
 * Maps AppSettings to and from the settings folder. readKeys and writeKeys move each member
 * through an IniFile under one of the eight section names below. readSideFiles and writeSideFiles
 * move the list and byte members through separate files, whose paths inFolder builds. readKeys
 * also reads the address list file itself, because the number of ADRS check keys it reads depends
 * on that list's length. A missing key or file leaves the member's default. writeKeys changes
 * homeShowFlg as it writes, so it takes AppSettings non-const.
 */
#include "AppSettings.h"

#include "IniFile.h"
#include "SideFile.h"

#include <QDir>
#include <QFile>

namespace SettingsStore {

namespace {

// Section names; IniFile matches them without regard to letter case, so a file using other
// capitalisation still finds them.
const QString W = QStringLiteral("Window");
const QString LW = QStringLiteral("LWindow");
const QString C = QStringLiteral("Condition");
const QString DB = QStringLiteral("MailDB");
const QString G = QStringLiteral("DBGrid");
const QString LV = QStringLiteral("sListView");
const QString CN = QStringLiteral("Connection");
const QString AD = QStringLiteral("ADCondition");

// Joins with a forward slash, which QFile accepts on every platform; for example "C:/cfg" and
// kRnkName give "C:/cfg/$RNK_Name.Txt".
QString inFolder(const QString &folder, const char *name)
{
    return folder + u'/' + QString::fromUtf8(name);
}

// A missing or unreadable list becomes an empty list, and then readKeys reads no ADRS check keys
// at all.
void readAddressList(const QString &folder, AppSettings &s)
{
    auto r = SideFile::readLines(inFolder(folder, kMailAddressList), SideFile::Encoding::Utf8Bom);
    s.mailAddressList = r ? r->lines : QStringList();
}

} // namespace

void readKeys(const IniFile &ini, const QString &folder, bool themeFromCommandLine, AppSettings &s)
{
    s.left = ini.readInteger(W, "Left", 50);
    s.top = ini.readInteger(W, "Top", 50);
    s.width = ini.readInteger(W, "Width", 640);
    s.height = ini.readInteger(W, "Height", 480);
    // Left and Top play no part here: only a stored Width and Height count as a remembered
    // placement, even though the defaults 640 and 480 fill the members either way.
    s.placementStored = ini.hasKey(W, "Width") && ini.hasKey(W, "Height");
    // Clamped from below, so a stored 0 or negative height becomes 10, while a missing key gives
    // 300.
    s.panel1Height = qMax(10, ini.readInteger(W, "Panel1Height", 300));
    s.lstWidth = ini.readInteger(LW, "Width", 640);
    s.lstHeight = ini.readInteger(LW, "Height", 240);
    s.mlFilterIdx = ini.readInteger(C, "MLFilter_Index", 0);
    s.mlReadPath = ini.readString(C, "MLRead_Path", QString());
    s.mlStorePath = ini.readString(C, "MLStore_Path", QString());
    s.tab1Visible = ini.readBool(C, "TAB1_Visible", false);
    s.tab3Visible = ini.readBool(C, "TAB3_Visible", false);
    s.ldbHost = ini.readString(DB, "Server", QStringLiteral("localhost"));
    s.ldbPath = ini.readString(DB, "DBPath", QString());
    // Each key's default is ParameterTable::marker(), so a key absent from the file is stored as
    // that marker rather than as an empty string.
    for (const QString &key : ParameterTable::keys())
        s.parameters.setValue(key, ini.readString(C, key, ParameterTable::marker()));
    // Keys are numbered from 0, "Visible_0" to "Visible_9"; a missing FieldName key leaves that
    // position's field name empty.
    for (int i = 0; i < GridColumnLayout::kColumns; ++i) {
        GridColumn &col = s.grid.columns[i];
        col.visible = ini.readBool(G, QStringLiteral("Visible_%1").arg(i), true);
        col.width = ini.readInteger(G, QStringLiteral("Columns_%1").arg(i), 200);
        col.fieldName = ini.readString(G, QStringLiteral("FieldName_%1").arg(i), QString());
        col.title = ini.readString(G, QStringLiteral("TitelCaption_%1").arg(i), QString());
    }
    // Runs only after all ten positions are read, because one empty field name anywhere resets
    // every field name and title.
    s.grid.restoreDefaultIfIncomplete();
    // With a theme from the command line, styleNum keeps whatever value it already held.
    if (!themeFromCommandLine)
        s.styleNum = ini.readInteger(C, "Theme", 0);
    s.fontName = ini.readString(C, "FontName", QStringLiteral("Meiryo UI"));
    s.fontSize = ini.readInteger(C, "FontSize", 9);
    s.fontColor = ini.readInteger(C, "FontColor", 0);
    s.treeViewSW = ini.readBool(W, "TreeViewSW", true);
    s.treeViewWidth = ini.readInteger(W, "TreeViewWidth", 160);
    // Any width under 10, zero and negatives included, returns to the 160 default, unlike
    // panel1Height, which is clamped to 10.
    if (s.treeViewWidth < 10)
        s.treeViewWidth = 160;
    s.vStyleNum = ini.readInteger(C, "ViewStyleNum", 0);
    s.mskFlg = ini.readBool(C, "MSKFlg", false);
    s.homeShowFlg = ini.readBool(C, "HomeFlg", true);
    s.homeHolderPath = ini.readString(C, "HomePath", QString());
    s.backupHolderPath = ini.readString(C, "BUPath", QString());
    s.lDataPath = ini.readString(C, "LDPath", QString());
    s.chkBx8 = ini.readBool(C, "ChkBx8", false);
    s.chkBx9 = ini.readBool(C, "ChkBx9", false);
    s.rGroup4 = ini.readInteger(C, "RGroup4", 0);
    s.sColumnNum = ini.readInteger(LV, "ColumnNum", 16);
    // 0 (and, as nonsense, a negative count) means the usual 16 columns.
    if (s.sColumnNum <= 0)
        s.sColumnNum = 16;
    // Rebuilt at all 17 entries of 80 before reading, so entries past sColumnNum keep 80; with
    // sColumnNum 20 only ColumnW1 to ColumnW17 are read, with 5 only ColumnW1 to ColumnW5.
    s.columnWidths = QList<int>(AppSettings::kMaxColumnWidths, 80);
    for (int k = 1; k <= qMin(s.sColumnNum, AppSettings::kMaxColumnWidths); ++k)
        s.columnWidths[k - 1] = ini.readInteger(LV, QStringLiteral("ColumnW%1").arg(k), 80);
    s.dSelRGIdx = ini.readInteger(C, "DSelctRGroup1", 0);
    s.dbLstFrmFontSize = ini.readInteger(C, "DLstFrmFntSize", 8);
    s.mailerIndx = ini.readInteger(CN, "MailerIndx", 0);
    s.exchangerAccount = ini.readString(CN, "ExchangerAccount", QString());
    s.mailTabIndx = ini.readInteger(CN, "Mail_Tabindx", 0);
    s.myMailAddress = ini.readString(CN, "MyMailAddress", QString());
    s.fromName = ini.readString(CN, "FromName", QString());
    s.smtpHost = ini.readString(CN, "SMTP_Host", QStringLiteral("localhost"));
    s.smtpPort = ini.readString(CN, "SMTP_Port", QStringLiteral("25"));
    s.smtpUser = ini.readString(CN, "SMTP_User", QString());
    s.smtpCaFile = ini.readString(CN, "SMTP_CAFile", QString());
    // The IMAP keys are read with their defaults even when absent; writeKeys adds them to the file
    // only once a host is set or the key already exists.
    s.imapHost = ini.readString(CN, "IMAP_Host", QString());
    s.imapPort = ini.readString(CN, "IMAP_Port", QStringLiteral("993"));
    s.imapTls = ini.readString(CN, "IMAP_TLS", QStringLiteral("implicit"));
    s.imapUser = ini.readString(CN, "IMAP_User", QString());
    s.imapCaFile = ini.readString(CN, "IMAP_CAFile", QString());
    // Must come before the loop, which reads one ADRS key per list entry numbered from 0: a list
    // of 3 lines reads ADRS0 to ADRS2, and addressChecks ends with exactly 3 entries.
    readAddressList(folder, s);
    s.addressChecks.clear();
    for (int i = 0; i < s.mailAddressList.size(); ++i)
        s.addressChecks.append(ini.readBool(AD, QStringLiteral("ADRS%1").arg(i), false));
    s.myMailSubject = ini.readString(CN, "MyMailSubject", QString());
}

// Writes in the same section order readKeys uses. IniFile replaces an existing key on its own line
// and places a new one at its section's end, so keys already in the file keep their places.
void writeKeys(IniFile &ini, AppSettings &s)
{
    ini.writeInteger(W, "Left", s.left);
    ini.writeInteger(W, "Top", s.top);
    ini.writeInteger(W, "Width", s.width);
    ini.writeInteger(W, "Height", s.height);
    ini.writeInteger(W, "Panel1Height", s.panel1Height);
    ini.writeInteger(LW, "Width", s.lstWidth);
    ini.writeInteger(LW, "Height", s.lstHeight);
    ini.writeInteger(C, "MLFilter_Index", s.mlFilterIdx);
    ini.writeString(C, "MLRead_Path", s.mlReadPath);
    ini.writeString(C, "MLStore_Path", s.mlStorePath);
    ini.writeBool(C, "TAB1_Visible", s.tab1Visible);
    ini.writeBool(C, "TAB3_Visible", s.tab3Visible);
    ini.writeString(DB, "Server", s.ldbHost);
    ini.writeString(DB, "DBPath", s.ldbPath);
    // Writes whatever rows the table yields, under the same Condition section the parameter keys
    // were read from.
    for (const auto &row : s.parameters.rows())
        ini.writeString(C, row.first, row.second);
    for (int i = 0; i < GridColumnLayout::kColumns; ++i) {
        const GridColumn &col = s.grid.columns[i];
        ini.writeBool(G, QStringLiteral("Visible_%1").arg(i), col.visible);
        ini.writeInteger(G, QStringLiteral("Columns_%1").arg(i), col.width);
        ini.writeString(G, QStringLiteral("FieldName_%1").arg(i), col.fieldName);
        ini.writeString(G, QStringLiteral("TitelCaption_%1").arg(i), col.title);
    }
    // "HomePATH" replaces the "HomePath" line read at start, because IniFile matches keys without
    // regard to case. It is written only while homeShowFlg still holds the caller's value, before
    // that flag is forced to true below.
    if (s.homeShowFlg)
        ini.writeString(C, "HomePATH", s.homeHolderPath);
    ini.writeInteger(C, "Theme", s.styleNum);
    ini.writeString(C, "FontName", s.fontName);
    ini.writeInteger(C, "FontSize", s.fontSize);
    ini.writeInteger(C, "FontColor", s.fontColor);
    ini.writeBool(W, "TreeViewSW", s.treeViewSW);
    ini.writeInteger(W, "TreeViewWidth", s.treeViewWidth);
    ini.writeInteger(C, "ViewStyleNum", s.vStyleNum);
    ini.writeBool(C, "MSKFlg", s.mskFlg);
    // The home folder flag is always stored as set: the next run shows it again.
    s.homeShowFlg = true;
    ini.writeBool(C, "HomeFlg", true);
    ini.writeString(C, "BUPath", s.backupHolderPath);
    ini.writeString(C, "LDPath", s.lDataPath);
    ini.writeBool(C, "ChkBx8", s.chkBx8);
    ini.writeBool(C, "ChkBx9", s.chkBx9);
    ini.writeInteger(C, "RGroup4", s.rGroup4);
    ini.writeInteger(LV, "ColumnNum", s.sColumnNum);
    // Covers at most 17 widths, the same range readKeys reads; value() supplies 80 when
    // columnWidths is shorter than that count.
    for (int k = 1; k <= qMin(s.sColumnNum, AppSettings::kMaxColumnWidths); ++k)
        ini.writeInteger(LV, QStringLiteral("ColumnW%1").arg(k), s.columnWidths.value(k - 1, 80));
    ini.writeInteger(C, "DSelctRGroup1", s.dSelRGIdx);
    ini.writeInteger(C, "DLstFrmFntSize", s.dbLstFrmFontSize);
    ini.writeInteger(CN, "MailerIndx", s.mailerIndx);
    ini.writeString(CN, "ExchangerAccount", s.exchangerAccount);
    ini.writeInteger(CN, "Mail_Tabindx", s.mailTabIndx);
    ini.writeString(CN, "MyMailAddress", s.myMailAddress);
    ini.writeString(CN, "FromName", s.fromName);
    ini.writeString(CN, "SMTP_Host", s.smtpHost);
    ini.writeString(CN, "SMTP_Port", s.smtpPort);
    ini.writeString(CN, "SMTP_User", s.smtpUser);
    // The key is added only once a path is set. Once present it is always rewritten, even with an
    // empty path, so clearing the path in the program also clears it in the file.
    if (!s.smtpCaFile.isEmpty() || ini.hasKey(CN, "SMTP_CAFile"))
        ini.writeString(CN, "SMTP_CAFile", s.smtpCaFile);
    // Written once an account was given, so a settings file of before keeps its keys.
    if (!s.imapHost.isEmpty() || ini.hasKey(CN, "IMAP_Host")) {
        ini.writeString(CN, "IMAP_Host", s.imapHost);
        ini.writeString(CN, "IMAP_Port", s.imapPort);
        ini.writeString(CN, "IMAP_TLS", s.imapTls);
        ini.writeString(CN, "IMAP_User", s.imapUser);
        ini.writeString(CN, "IMAP_CAFile", s.imapCaFile);
    }
    // Checks missing from addressChecks are written as 0. ADRS keys beyond the current list's
    // length, left from an earlier and longer list, stay in the file unchanged.
    if (!s.mailAddressList.isEmpty())
        for (int i = 0; i < s.mailAddressList.size(); ++i)
            ini.writeBool(AD, QStringLiteral("ADRS%1").arg(i), s.addressChecks.value(i, false));
    ini.writeString(CN, "MyMailSubject", s.myMailSubject);
}

// rnkNamesRead keeps apart a file that could not be read and one that was read but empty; both
// leave rnkNames empty.
void readSideFiles(const QString &folder, AppSettings &s)
{
    {
        auto r = SideFile::readLines(inFolder(folder, kRnkName), SideFile::Encoding::Utf8Bom);
        s.rnkNamesRead = r.has_value();
        s.rnkNames = r ? r->lines : QStringList();
    }
    {
        const QString path = inFolder(folder, kSmtpPassCode);
        auto bytes = SideFile::readBytes(path);
        if (!bytes) {
            // A first run has no password yet: keep an empty file for the sender's save.
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.close();
        }
        // The key is inside the file: its mode is all that keeps the password.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // An unreadable file gives an empty password even when the empty file above was just
        // created.
        s.smtpPassCode = bytes.value_or(QByteArray());
    }
    {
        auto r = SideFile::readLines(inFolder(folder, kMskList), SideFile::Encoding::System);
        s.mskList = r ? r->lines : QStringList();
    }
    // A missing body file gives an empty byte array; the bytes are kept as read, without decoding.
    s.mailBodyRtf = SideFile::readBytes(inFolder(folder, kMailBody)).value_or(QByteArray());
}

// The password and form title files are not written here; only the name list, the mask list, the
// address list and the body are.
void writeSideFiles(const QString &folder, const AppSettings &s)
{
    // Each file on its own: one that cannot be written does not stop the others.
    SideFile::writeLines(inFolder(folder, kRnkName), s.rnkNames, SideFile::Encoding::Utf8Bom);
    SideFile::writeLines(inFolder(folder, kMskList), s.mskList, SideFile::Encoding::Utf8Bom);
    if (s.writeMailAddressList)
        SideFile::writeLines(inFolder(folder, kMailAddressList), s.mailAddressList, SideFile::Encoding::Utf8Bom);
    if (s.writeMailBody)
        SideFile::writeBytes(inFolder(folder, kMailBody), s.mailBodyRtf);
}

} // namespace SettingsStore
