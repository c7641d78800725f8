#include "main_settings.h"

const char* const kMainFormSection = "MainForm";
const char* const kMainForm2Section = "MainForm2";

bool IsBareProfileName(const QString& profile)
{
    if (profile.isEmpty() || profile.startsWith('.') || profile.size() > 100)
        return false;
    for (QChar c : profile)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

MainSettingsFiles SettingsFilesFor(const QString& appDir, const QString& profile)
{
    MainSettingsFiles f;
    if (!profile.isEmpty() && IsBareProfileName(profile)) {
        f.storage1 = appDir + QStringLiteral("2812_") + profile + QStringLiteral(".ini");
        f.storage2 = appDir + QStringLiteral("tarvolin_") + profile + QStringLiteral(".ini");
        return f;
    }
    f.refused = !profile.isEmpty();
    f.storage1 = appDir + QStringLiteral("2812.ini");
    f.storage2 = appDir + QStringLiteral("tarvolin.ini");
    return f;
}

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
