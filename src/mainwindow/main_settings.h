#pragma once
// The main window's two settings files and the properties the first one keeps.
#include <QString>

#include <vector>

struct MainSettingsFiles {
    QString storage1;     // "2812.ini" or "2812_<profile>.ini"; empty when refused
    QString storage2;     // "tarvolin.ini" or "tarvolin_<profile>.ini"; empty when refused
    bool refused = false; // the profile could name a file outside the folder, or none at all
};

// A profile is used as given inside the file names (blanks, Cyrillic and all);
// only a name that could lead out of the application folder is refused: one
// holding a path separator ('/', or the '\\' of the bench's Windows habits) or
// a NUL, and "." and ".."; and one too long for a file name ("tarvolin_" +
// profile + ".ini" longer than NAME_MAX bytes on disk), which could never be
// saved.
bool IsUsableProfileName(const QString& profile);

// The message for a refused profile; the program then ends without reading
// or writing any settings file.
QString ProfileRefusedText(const QString& profile);

// The files in appDir (which ends with '/') for a profile (empty: none).
MainSettingsFiles SettingsFilesFor(const QString& appDir, const QString& profile);

struct StoredProperty {
    const char* component;
    const char* property;
};

// The 46 stored properties of section "MainForm", in the order they are
// restored (restoring one runs its control's change handler).
const std::vector<StoredProperty>& MainFormStoredProperties();

extern const char* const kMainFormSection;  // "MainForm"
extern const char* const kMainForm2Section; // "MainForm2"
