/*
 * Turns a profile name into the paths of the two settings files and supplies the ordered table of
 * properties kept in the first. It works on strings only and opens no file. SettingsFilesFor
 * checks the name before building a path, so a refused profile gives just the flag and two empty
 * paths, and ProfileRefusedText words the refusal for the user.
 */
#include "main_settings.h"

const char* const kMainFormSection = "MainForm";
const char* const kMainForm2Section = "MainForm2";

// The empty name passes, as it stands for no profile. Dots are refused only as the whole name:
// "a..b" is accepted, "a/b" is not.
bool IsUsableProfileName(const QString& profile)
{
    if (profile == QLatin1String(".") || profile == QLatin1String(".."))
        return false;
    for (QChar c : profile)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return false;
    return true;
}

QString ProfileRefusedText(const QString& profile)
{
    QString shown = profile;
    // A raw NUL could cut the message short or stay invisible, so it is spelled out as a backslash
    // and a zero.
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return QStringLiteral("Недопустимое имя профиля настроек \"%1\": имя не может содержать \"/\", \"\\\" "
                          "или символ NUL и не может быть \".\" или \"..\". Программа завершается, "
                          "файлы настроек не тронуты.")
        .arg(shown);
}

// The folder is joined without adding a separator: "/app/" with profile "bench" gives
// "/app/2812_bench.ini" and "/app/tarvolin_bench.ini".
MainSettingsFiles SettingsFilesFor(const QString& appDir, const QString& profile)
{
    MainSettingsFiles f;
    if (!IsUsableProfileName(profile)) {
        f.refused = true;
        return f;
    }
    if (profile.isEmpty()) {
        f.storage1 = appDir + QStringLiteral("2812.ini");
        f.storage2 = appDir + QStringLiteral("tarvolin.ini");
    } else {
        f.storage1 = appDir + QStringLiteral("2812_") + profile + QStringLiteral(".ini");
        f.storage2 = appDir + QStringLiteral("tarvolin_") + profile + QStringLiteral(".ini");
    }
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
