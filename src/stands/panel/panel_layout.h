#pragma once
// The layout of a configurable panel as its project file describes it: the
// "SETUP" counts and geometry, where each item lands (tab, column, row), the
// pixel rectangles of its controls, and the files a panel slot works with.
// No widgets here, so the rules are tested without a display.
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class TIniFile;

// The 22 values of section "SETUP", in the order the panel reads them.
enum PanelSetupItem {
    psMaxWordsLights,
    psMaxWordsAnalogIN,
    psMaxWordsAnalogOUT,
    psMaxWordsCheckBoxOUT,
    psDigitalINRow,
    psDigitalINBox,
    psDigitalINBetweenPx,
    psDigitalINHeight,
    psDigitalOutRow,
    psDigitalOutBox,
    psDigitalOutBetweenPx,
    psDigitalOutHeight,
    psAnalogINRow,
    psAnalogINBox,
    psAnalogINBetweenPx,
    psAnalogINHeight,
    psAnalogINHeightValue,
    psAnalogOUTRow,
    psAnalogOUTBox,
    psAnalogOUTBetweenPx,
    psAnalogOUTHeight,
    psAnalogOUTHeightValue,
    kPanelSetupCount
};

struct PanelSetupKey {
    const char* key;
    int32_t def;
    int32_t limit; // the largest value in force; 0 when there is none
};
extern const std::array<PanelSetupKey, kPanelSetupCount> kPanelSetupKeys;

inline constexpr char kSetupSection[] = "SETUP";
constexpr int kMaxLightWords = 100;
constexpr int kMaxAnalogInWords = 300;
constexpr int kMaxAnalogOutWords = 100;
constexpr int kMaxCheckBoxOutWords = 32;
constexpr int kPanelTabs = 33; // per item group

struct PanelSetup {
    std::array<int32_t, kPanelSetupCount> v{};
    int32_t operator[](PanelSetupItem i) const { return v[size_t(i)]; }
    int32_t& operator[](PanelSetupItem i) { return v[size_t(i)]; }
    bool operator==(const PanelSetup&) const = default;
    // The counts as the panel builds them: 0 or below builds nothing.
    int lights() const { return v[psMaxWordsLights] > 0 ? v[psMaxWordsLights] : 0; }
    int analogIn() const { return v[psMaxWordsAnalogIN] > 0 ? v[psMaxWordsAnalogIN] : 0; }
    int analogOut() const { return v[psMaxWordsAnalogOUT] > 0 ? v[psMaxWordsAnalogOUT] : 0; }
    int checkBoxOut() const { return v[psMaxWordsCheckBoxOUT] > 0 ? v[psMaxWordsCheckBoxOUT] : 0; }
};

// The counts cut to their limits.
void LimitPanelCounts(PanelSetup& s);
// Reads "SETUP" with the defaults and the limits applied.
PanelSetup ReadPanelSetup(const TIniFile& ini);
// Writes all 22 values (throws AppError when the file cannot be written).
void WritePanelSetup(TIniFile& ini, const PanelSetup& s);
// Whether the file's "SETUP" no longer matches what a panel was built with
// (a missing key reads as 1 here, so a file the build never wrote counts as changed).
bool PanelSetupChanged(const TIniFile& ini, const PanelSetup& built);

// Caption sections and keys of the project file.
inline constexpr char kLightCapSection[] = "LABEL_LIGHT_CAP";
inline constexpr char kLightColorSection[] = "LABEL_LIGHT_COLOR";
inline constexpr char kAnalogInSection[] = "LABEL_ANALOG_IN";
inline constexpr char kAnalogOutSection[] = "LABEL_ANALOG_OUT";
inline constexpr char kCheckBoxOutSection[] = "CHECK_BOX_OUT";
QString LightCaptionKey(int n);     // "LabelLight<n>_Caption"
QString LightColorKey(int n);       // "LabelLight<n>_LitColor"
QString AnalogInCaptionKey(int n);  // "LabelCu<n>_Caption"
QString AnalogOutCaptionKey(int n); // "LabelAnalogOUT<n>_Caption"
QString CheckBoxCaptionKey(int n);  // "CheckBoxOUT<n>_Caption"
QString OutTabCaptionKey(int k);    // "CheckBoxOUT<k>_PanelCaption", k from 1
// A caption as read: a missing or empty value is "-".
QString ReadPanelCaption(const TIniFile& ini, const char* section, const QString& key);

// Where one item of a group lands.
struct ItemPlace {
    int tab = 0;
    int row = 0;
    int column = 0;
    bool operator==(const ItemPlace&) const = default;
};
// Places the items in order: a caption holding "_new_panel" starts a new tab,
// one holding "_new_line" a new column; capacity items a tab, perColumn a column;
// past the last tab everything goes on the last one, in further columns.
std::vector<ItemPlace> PlaceGroup(const QStringList& captions, int capacity, int perColumn);

// Pixel rectangles of an item at row w, column A of its tab (P column step,
// H line height, V value field height). Coordinates are kept inside what a
// widget can take, whatever a hand-edited file holds.
QRect LampRect(int w, int A, int P, int H);
QRect LampLabelRect(const QRect& anchor, int P, int H); // spacer and name label size
QRect AnalogInLabelRect(int w, int A, int P, int H, int V);
QRect AnalogInFieldRect(const QRect& label, int P, int H, int V);
QRect AnalogInCheckRect(const QRect& field, int H);
QRect AnalogOutLabelRect(int w, int A, int P, int H, int V);
QRect AnalogOutFieldRect(const QRect& label, int P, int V);
QRect AnalogOutButtonRect(const QRect& field, int V);
QRect CheckBoxOutRect(int w, int A, int P, int H);
// Half a line height, as the fonts of the run-time controls take it; 0 or below means "keep the font".
inline int HalfOf(int h)
{
    // Widened first: a file may hold the most negative int, whose negation does not fit.
    return h >= 0 ? h / 2 : int(-((-int64_t(h) + 1) / 2));
}

// The number a run-time control carries at the end of its name after prefix
// ("ApdStatusLight12" -> 12); nothing when the name is not prefix + digits.
std::optional<int> ControlNumber(const QString& name, const QString& prefix);
// The number from the trailing digits of any name.
std::optional<int> TrailingNumber(const QString& name);

// The files of a panel slot. A slot's name is reduced to its bare file name,
// so a settings file cannot make the panel write outside its folders.
QString SlotBareName(const QString& labelText);
QString SlotProjectFile(const QString& appDir, const QString& name); // appDir + "projects_ini/" + name
QString SlotValuesFile(const QString& appDir, const QString& name);  // appDir + base + "_values.ini"
QString SlotSettingsFile(int slot); // the stored settings of the slot's window, in the current folder
// The command letter of the slot's serial request.
uint8_t SlotCommandCode(int slot);
