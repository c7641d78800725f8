#include "main_settings.h"

#include <QFile>

#include <climits>

const char* const kMainFormSection = "MainForm";
const char* const kMainForm2Section = "MainForm2";

namespace
{

QString settingsFileName(const char* stem, const QString& profile)
{
    return profile.isEmpty() ? QLatin1String(stem) + QStringLiteral(".ini")
                             : QLatin1String(stem) + '_' + profile + QStringLiteral(".ini");
}

bool leavesTheFolder(const QString& profile)
{
    if (profile == QLatin1String(".") || profile == QLatin1String(".."))
        return true;
    for (QChar c : profile)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return true;
    return false;
}

// "tarvolin_<profile>.ini" is the longest name made from a profile; it must be
// a name the file system takes, counted in the bytes it is stored in, or the
// settings could be read at start and never saved.
bool tooLongForAFileName(const QString& profile)
{
    return QFile::encodeName(settingsFileName("tarvolin", profile)).size() > NAME_MAX;
}

} // namespace

bool IsUsableProfileName(const QString& profile)
{
    return !leavesTheFolder(profile) && !tooLongForAFileName(profile);
}

QString ProfileRefusedText(const QString& profile)
{
    QString shown = profile;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    if (!leavesTheFolder(profile) && tooLongForAFileName(profile))
        return QStringLiteral("Недопустимое имя профиля настроек \"%1\": имя слишком длинное, файл настроек "
                              "\"%2\" не может называться длиннее %3 байт. Программа завершается, файлы "
                              "настроек не тронуты.")
            .arg(shown, settingsFileName("tarvolin", profile))
            .arg(NAME_MAX);
    return QStringLiteral("Недопустимое имя профиля настроек \"%1\": имя не может содержать \"/\", \"\\\" "
                          "или символ NUL и не может быть \".\" или \"..\". Программа завершается, "
                          "файлы настроек не тронуты.")
        .arg(shown);
}

MainSettingsFiles SettingsFilesFor(const QString& appDir, const QString& profile)
{
    MainSettingsFiles f;
    if (!IsUsableProfileName(profile)) {
        f.refused = true;
        return f;
    }
    f.storage1 = appDir + settingsFileName("2812", profile);
    f.storage2 = appDir + settingsFileName("tarvolin", profile);
    return f;
}

// The list is built on the first call and lives until the program ends, so the reference may be
// kept. A component can appear several times with different properties, as Filename2812 does.
// Moving an entry changes which controls already hold their saved values when a handler runs: RCom
// comes before CBLockRS, cbPort after both.
const std::vector<StoredProperty>& MainFormStoredProperties()
{
    static const std::vector<StoredProperty> list = {
        {"rg_select_api", "ItemIndex"},
        {"Filename2812", "Text"},
        {"FilenameXilinx", "Text"},
        {"AdrLoad", "Text"},
        {"AdrOut", "Text"},
        {"AdrIn", "Text"},
        {"Start1", "Text"},
        {"Length1", "Text"},
        {"ByteIn", "Text"},
        {"ByteOut", "Text"},
        {"RGBaud", "ItemIndex"},
        {"AdrConEdit", "Value"},
        {"Filename2812", "FileName"},
        {"FilenameXilinx", "FileName"},
        {"Filename2812", "InitialDir"},
        {"FilenameXilinx", "InitialDir"},
        {"PageControl1", "ActivePage"},
        {"RCom", "Value"},
        {"DirectoryEdit1", "InitialDir"},
        {"DirectoryEdit1", "Text"},
        {"CBLockRS", "Checked"},
        {"Filename6713", "InitialDir"},
        {"Filename6713", "Text"},
        {"AdrRamEEPROM", "Text"},
        {"AdrREprom", "Value"},
        {"AdrStartEEPROM", "Text"},
        {"FilenameREprom", "Text"},
        {"AdrFlash2812", "Text"},
        {"TimeWait", "Value"},
        {"ESizeBlock", "Text"},
        {"AdrFlashXilinx", "Text"},
        {"cbPort", "Text"},
        {"cbXilinxTMS3", "Checked"},
        {"cbDisableAutoScan", "Checked"},
        {"lbAddCaption", "Caption"},
        {"rgBaudCAN", "ItemIndex"},
        {"LabelFilterCANID", "Caption"},
        {"LabelSelectCanPort", "Caption"},
        {"cbAddFlashInfoTMS", "Checked"},
        {"cbAddFlashInfoXILINX", "Checked"},
        {"LRemouteIni", "Caption"},
        {"LTestIni", "Caption"},
        {"ESizeBlock2", "Text"},
        {"LRemouteIni3", "Caption"},
        {"LRemouteIni4", "Caption"},
        {"LRemouteIni5", "Caption"},
    };
    return list;
}
