#pragma once
// The main window's two settings files and the properties the first one keeps.
#include <QString>

#include <vector>

struct MainSettingsFiles {
    QString storage1;     // "2812.ini" or "2812_<profile>.ini"
    QString storage2;     // "tarvolin.ini" or "tarvolin_<profile>.ini"
    bool refused = false; // a profile was given but is not a bare name
};

// A profile goes into the names of files the program writes, so only a bare
// name is taken: letters, digits, '_', '-', '.', not beginning with '.'.
bool IsBareProfileName(const QString& profile);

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
