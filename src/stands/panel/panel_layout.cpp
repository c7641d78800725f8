/*
 * Turns the project file's settings into a panel's geometry and file names. ReadPanelSetup yields
 * limited counts and sizes, PlaceGroup turns captions into tab, row and column, and the rectangle
 * functions turn those into pixels. Field, check and button rectangles are derived from the
 * rectangle of the control before them, so they have to be computed in that order. The remaining
 * functions take numbers out of control names and build the paths and command code of a slot.
 */
#include "panel_layout.h"

#include "platform/ini_file.h"

#include <algorithm>

// Indexed in step with PanelSetupItem: a row moved here without its enumerator would load one
// setting into another. Only the four word counts have an upper limit.
const std::array<PanelSetupKey, kPanelSetupCount> kPanelSetupKeys = {{
    {"MaxWordsLights", 1, kMaxLightWords},
    {"MaxWordsAnalogIN", 1, kMaxAnalogInWords},
    {"MaxWordsAnalogOUT", 1, kMaxAnalogOutWords},
    {"MaxWordsCheckBoxOUT", 1, kMaxCheckBoxOutWords},
    {"CountDigitalINRow", 32, 0},
    {"CountDigitalINBox", 160, 0},
    {"CountDigitalINBetweenPx", 190, 0},
    {"CountDigitalINHeight", 18, 0},
    {"CountDigitalOutRow", 32, 0},
    {"CountDigitalOutBox", 64, 0},
    {"CountDigitalOUTBetweenPx", 160, 0},
    {"CountDigitalOUTHeight", 18, 0},
    {"CountAnalogINRow", 16, 0},
    {"CountAnalogINBox", 64, 0},
    {"CountAnalogINBetweenPx", 160, 0},
    {"CountAnalogINHeight", 18, 0},
    {"CountAnalogINHeightValue", 18, 0},
    {"CountAnalogOUTRow", 32, 0},
    {"CountAnalogOUTBox", 128, 0},
    {"CountAnalogOUTBetweenPx", 160, 0},
    {"CountAnalogOUTHeight", 18, 0},
    {"CountAnalogOUTHeightValue", 18, 0},
}};

// Cuts from above only. Zero and negative counts stay as they are in v, and the accessors of
// PanelSetup turn them into 0.
void LimitPanelCounts(PanelSetup& s)
{
    for (size_t i = 0; i < s.v.size(); ++i)
        if (kPanelSetupKeys[i].limit > 0 && s.v[i] > kPanelSetupKeys[i].limit)
            s.v[i] = kPanelSetupKeys[i].limit;
}

PanelSetup ReadPanelSetup(const TIniFile& ini)
{
    PanelSetup s;
    const QString section = QLatin1String(kSetupSection);
    for (size_t i = 0; i < s.v.size(); ++i)
        s.v[i] = ini.readInteger(section, QLatin1String(kPanelSetupKeys[i].key), kPanelSetupKeys[i].def);
    LimitPanelCounts(s);
    return s;
}

void WritePanelSetup(TIniFile& ini, const PanelSetup& s)
{
    const QString section = QLatin1String(kSetupSection);
    for (size_t i = 0; i < s.v.size(); ++i)
        ini.writeInteger(section, QLatin1String(kPanelSetupKeys[i].key), s.v[i]);
}

bool PanelSetupChanged(const TIniFile& ini, const PanelSetup& built)
{
    const QString section = QLatin1String(kSetupSection);
    for (size_t i = 0; i < built.v.size(); ++i)
        if (ini.readInteger(section, QLatin1String(kPanelSetupKeys[i].key), 1) != built.v[i])
            return true;
    return false;
}

QString LightCaptionKey(int n)
{
    return QStringLiteral("LabelLight%1_Caption").arg(n);
}
QString LightColorKey(int n)
{
    return QStringLiteral("LabelLight%1_LitColor").arg(n);
}
QString AnalogInCaptionKey(int n)
{
    return QStringLiteral("LabelCu%1_Caption").arg(n);
}
QString AnalogOutCaptionKey(int n)
{
    return QStringLiteral("LabelAnalogOUT%1_Caption").arg(n);
}
QString CheckBoxCaptionKey(int n)
{
    return QStringLiteral("CheckBoxOUT%1_Caption").arg(n);
}
QString OutTabCaptionKey(int k)
{
    return QStringLiteral("CheckBoxOUT%1_PanelCaption").arg(k);
}

QString ReadPanelCaption(const TIniFile& ini, const char* section, const QString& key)
{
    const QString s = ini.readString(QLatin1String(section), key, QStringLiteral("-"));
    // The default covers a missing key; this covers a key that is present with an empty value.
    return s.isEmpty() ? QStringLiteral("-") : s;
}

// One pass with running state: k is the tab, B the item's index in it, A the column and w the row.
// T and L remember a marker until it is used. The marked item itself opens the new tab or column.
// With capacity 64 and perColumn 32, item 32 (from 0) goes to row 0 of column 1 and item 64 to row
// 0 of the next tab.
std::vector<ItemPlace> PlaceGroup(const QStringList& captions, int capacity, int perColumn)
{
    std::vector<ItemPlace> out;
    out.reserve(size_t(captions.size()));
    int k = 0, prev = -1, B = 0, T = 0, L = 0, A = 0, w = -1;
    for (const QString& cap : captions) {
        if (cap.contains(QLatin1String("_new_panel")))
            ++T;
        if (cap.contains(QLatin1String("_new_line")))
            ++L;
        // B is still the index of the previous item here, so capacity - 1 means the tab is full.
        // The widening keeps the subtraction from overflowing for the most negative capacity.
        if (int64_t(B) >= int64_t(capacity) - 1 || T > 0) {
            ++k;
            T = 0;
        }
        // Must come before the comparison with prev: on the last tab k would otherwise differ from
        // prev, and the rows would restart on top of items already placed there.
        k = std::min(k, kPanelTabs - 1);
        if (k == prev) {
            ++B;
        } else {
            B = 0;
            // A new tab starts at column 0 anyway, so a "_new_line" in the same caption is dropped
            // instead of leaving an empty first column.
            L = 0;
            A = 0;
            w = -1;
        }
        prev = k;
        ++w;
        if (w >= perColumn || L > 0) {
            w = 0;
            ++A;
            L = 0;
        }
        out.push_back({k, w, A});
    }
    return out;
}

namespace
{

// What a widget can take: Qt's own limit on sizes, for positions as well.
constexpr int64_t kCoordLimit = 16777215;

int fit(int64_t v)
{
    return int(std::clamp<int64_t>(v, -kCoordLimit, kCoordLimit));
}

// Positions may be negative but sizes may not: a column step smaller than the margin taken from it
// gives width 0. The arguments are 64-bit so that the callers' products are clamped before they
// are narrowed to int.
QRect rect(int64_t left, int64_t top, int64_t width, int64_t height)
{
    return {fit(left), fit(top), int(std::clamp<int64_t>(width, 0, kCoordLimit)),
            int(std::clamp<int64_t>(height, 0, kCoordLimit))};
}

int64_t half(int64_t h)
{
    return HalfOf(int(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX)));
}

} // namespace

// Each block of eight rows is followed by a gap of half a line. With P = 190 and H = 18, row 9 of
// column 1 has left 190 + 10 = 200 and top 9 + 162 + 10 = 181.
QRect LampRect(int w, int A, int P, int H)
{
    return rect(int64_t(A) * P + 10, int64_t(w / 8) * half(H) + int64_t(w) * H + 10, int64_t(H) - 1,
                int64_t(H) - 1);
}

QRect LampLabelRect(const QRect& anchor, int P, int H)
{
    return rect(int64_t(anchor.left()) + anchor.width(), anchor.top(), int64_t(P) - 32, int64_t(H) - 2);
}

// A row holds a label and a value field, so its step is H + V + 4: with both heights 18, row 8
// starts at 9 + 320 + 10 = 339.
QRect AnalogInLabelRect(int w, int A, int P, int H, int V)
{
    return rect(int64_t(A) * P + 10, int64_t(w / 8) * half(H) + int64_t(w) * (int64_t(H) + V + 4) + 10,
                int64_t(P) - 10, int64_t(H) - 2);
}

// The 60 pixels left free in the column step make room for the check box that AnalogInCheckRect
// puts to the right.
QRect AnalogInFieldRect(const QRect& label, int P, int H, int V)
{
    return rect(label.left(), int64_t(label.top()) + H, int64_t(P) - 60, int64_t(V) - 2);
}

QRect AnalogInCheckRect(const QRect& field, int H)
{
    return rect(int64_t(field.left()) + field.width() + 2, field.top(), int64_t(H) - 3, int64_t(H) - 3);
}

// Unlike the inputs, the gap after eight rows is a full H: with H = V = 18, row 8 starts at 320 +
// 18 + 12 = 350.
QRect AnalogOutLabelRect(int w, int A, int P, int H, int V)
{
    return rect(int64_t(A) * P + 10, int64_t(w) * (int64_t(H) + V + 4) + int64_t(w / 8) * H + 12,
                int64_t(P) - 5, int64_t(H) - 2);
}

// The field lies a fixed 18 pixels below the label's top, whatever H is.
QRect AnalogOutFieldRect(const QRect& label, int P, int V)
{
    return rect(label.left(), int64_t(label.top()) + 18, int64_t(P) - 40, int64_t(V) - 2);
}

QRect AnalogOutButtonRect(const QRect& field, int V)
{
    return rect(int64_t(field.left()) + field.width() + 2, field.top(), int64_t(V) + 5, int64_t(V) + 5);
}

// The row step is a fixed 17 pixels plus 10 after each eight rows, so row 8 starts at 136 + 10 +
// 10 = 156. H changes only the height of the box.
QRect CheckBoxOutRect(int w, int A, int P, int H)
{
    return rect(int64_t(A) * P + 5, 17 * int64_t(w) + 10 * int64_t(w / 8) + 10, int64_t(P) - 10,
                int64_t(H) - 2);
}

std::optional<int> TrailingNumber(const QString& name)
{
    int i = int(name.size());
    // isDigit also accepts digits of other scripts, so the code is held below 128 as well.
    while (i > 0 && name.at(i - 1).isDigit() && name.at(i - 1).unicode() < 128)
        --i;
    const QString digits = name.mid(i);
    // Nine digits always fit an int; ten may not, so longer numbers are refused.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    return digits.toInt();
}

std::optional<int> ControlNumber(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QString rest = name.mid(prefix.size());
    // TrailingNumber alone would accept "a12" after the prefix, so the whole rest is checked
    // first. An empty rest passes this loop and is refused there.
    for (QChar c : rest)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return TrailingNumber(rest);
}

QString SlotBareName(const QString& labelText)
{
    const QString t = labelText.trimmed();
    // Both separators count on any platform: "a/b\c.ini" gives "c.ini". With neither present cut
    // is -1 and the whole text is kept.
    const int cut = std::max(t.lastIndexOf('/'), t.lastIndexOf('\\'));
    QString bare = t.mid(cut + 1);
    if (bare == QLatin1String(".") || bare == QLatin1String(".."))
        bare.clear();
    return bare;
}

// The parts are joined without adding a separator, so appDir must already end with one;
// SlotValuesFile needs the same.
QString SlotProjectFile(const QString& appDir, const QString& name)
{
    return appDir + QStringLiteral("projects_ini/") + SlotBareName(name);
}

QString SlotValuesFile(const QString& appDir, const QString& name)
{
    QString base = SlotBareName(name);
    const int dot = base.lastIndexOf('.');
    // Only the last extension goes: "stand.v2.ini" gives "stand.v2_values.ini". A dot in first
    // place is kept, as cutting there would leave an empty base.
    if (dot > 0)
        base.truncate(dot);
    return appDir + base + QStringLiteral("_values.ini");
}

QString SlotSettingsFile(int slot)
{
    switch (slot) {
    case 0:
        return QStringLiteral("./remoute2.ini");
    case 1:
        return QStringLiteral("./test2.ini");
    default:
        return QStringLiteral("./Duveda.ini");
    }
}

uint8_t SlotCommandCode(int slot)
{
    // Slot 0 is the remote-control panel; the others are test panels, which
    // speak the test request, rather than whatever code an earlier request
    // of another window left in the buffer.
    return slot == 0 ? uint8_t('A') : uint8_t('B');
}
