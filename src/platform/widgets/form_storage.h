#pragma once
// Stored window properties in an ini file, the way the bench's windows have
// always kept their settings: one key "<Component>_<Property>" per listed
// property in the storage's section; a string list gets its own section
// "<Section>.<Key>" with "Count" and "Item<n>" entries; booleans "True"/"False"
// (1/0 accepted when reading), integers in decimal, strings as they are.
// A string the file's code page (Windows-1251) cannot hold, such as a file
// name with "ñ", is kept as its UTF-8 bytes in base64 between "=?utf-8?b?"
// and "?=", so that it reads back whole instead of with '?' in it.
//
// restore() sets the properties in the listed order the way a user would, so
// each control's change handler runs; then onRestorePlacement runs.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class TIniFile;

// A string value as it is stored, and back (see above).
QString StoredSettingsText(const QString& text);
QString SettingsTextOf(const QString& stored);

class TFormStorage
{
  public:
    TFormStorage(QWidget* form, const QString& iniPath, const QString& section);

    void setIniFileName(const QString& path) { iniPath_ = path; }
    QString iniFileName() const { return iniPath_; }
    QString section() const { return section_; }

    // component: objectName of a child of the form (widgets, timers, actions) or
    // of the form itself; property: the stored name ("Text", "Checked",
    // "ItemIndex", "Value", "Caption", "FileName", "InitialDir", "ActivePage",
    // "Interval", "Items", "Lines", ...).
    void addProperty(const QString& component, const QString& property);
    // Window position and size ("Left", "Top", "Width", "Height", "WindowState" keys).
    void setStorePlacement(bool on) { placement_ = on; }

    void restore();
    void save();

    std::function<void()> onRestorePlacement;

  private:
    QObject* component(const QString& name) const;
    void savePlacement(TIniFile& ini);
    void restorePlacement(const TIniFile& ini);

    struct Entry {
        QString component;
        QString property;
    };
    QPointer<QWidget> form_;
    QString iniPath_;
    QString section_;
    std::vector<Entry> entries_;
    bool placement_ = false;
};
