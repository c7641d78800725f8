// A panel's project file on any bytes: "SETUP" reads as the file's numbers
// (defaults for what is missing, counts cut to their limits) and written
// back reads the same and counts as unchanged, leaving the captions as they
// were; every item lands on a tab that exists, in a row inside its column;
// every control's rectangle stays inside what a widget can take; and a
// slot's name never leads out of the panel's folders.
#include "fuzz_support.h"

#include "platform/app_error.h"
#include "platform/ini_file.h"
#include "stands/panel/panel_layout.h"

#include <QRect>

namespace
{

// Equal to Qt's QWIDGETSIZE_MAX, (1 << 24) - 1, the largest width or height a widget takes.
// checkRect applies it to positions as well, in both directions.
constexpr int kLimit = 16777215;

// Empty rectangles pass, since a width or height of 0 is allowed; a negative size or a far-off
// corner fails, and `what` then names the control in the message.
void checkRect(const QRect& r, const char* what)
{
    FUZZ_CHECK(r.left() >= -kLimit && r.left() <= kLimit && r.top() >= -kLimit && r.top() <= kLimit &&
                   r.width() >= 0 && r.width() <= kLimit && r.height() >= 0 && r.height() <= kLimit,
               QStringLiteral("%1 %2,%3 %4x%5")
                   .arg(QLatin1String(what))
                   .arg(r.left())
                   .arg(r.top())
                   .arg(r.width())
                   .arg(r.height()));
}

// Walks the places in caption order, so the tab may stay or grow but not fall back. With perColumn
// 8, row 7 passes and row 8 fails; with perColumn 0 or less the row has no upper limit here.
void checkPlaces(const QStringList& caps, int capacity, int perColumn)
{
    const std::vector<ItemPlace> places = PlaceGroup(caps, capacity, perColumn);
    FUZZ_CHECK(places.size() == size_t(caps.size()), QString::number(places.size()));
    // Starting from 0 also makes a negative tab on the first item fail.
    int prevTab = 0;
    for (const ItemPlace& p : places) {
        FUZZ_CHECK(p.tab >= prevTab && p.tab < kPanelTabs, QString::number(p.tab));
        FUZZ_CHECK(p.row >= 0 && (perColumn <= 0 || p.row < perColumn) && p.column >= 0,
                   QStringLiteral("row %1 column %2 of %3").arg(p.row).arg(p.column).arg(perColumn));
        prevTab = p.tab;
    }
}

// Reads captions 1 to count, and an empty one fails even where the file has no such key. It runs
// before and after WritePanelSetup, so that the two lists can be compared.
QStringList captions(const TIniFile& ini, const char* section, QString (*key)(int), int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n) {
        const QString c = ReadPanelCaption(ini, section, key(n));
        FUZZ_CHECK(!c.isEmpty(), key(n));
        out << c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static because setDialogs keeps being used over many calls in one process; its answers are
    // No, Cancel or nothing, so no dialog can hold up a run.
    static fuzzsupport::CountingDialogs quiet;
    setDialogs(&quiet);
    FuzzedDataProvider in(data, size);
    // Taken before the file's bytes, because ConsumeRemainingBytes empties the provider.
    const std::string slotName = in.ConsumeRandomLengthString(40);
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    // The name is the same for each input; writeBytes truncates the file, so nothing of the
    // previous input is left in it.
    const QString path = fuzzsupport::scratchDir() + QStringLiteral("project.ini");
    FUZZ_CHECK(fuzzsupport::writeBytes(path, QByteArray(rest.data(), qsizetype(rest.size()))), path);

    TIniFile ini(path);
    const PanelSetup s = ReadPanelSetup(ini);
    for (size_t i = 0; i < s.v.size(); ++i) {
        // The expected number is worked out from the key table and the raw file, independently of
        // ReadPanelSetup.
        int32_t expected = ini.readInteger(QLatin1String(kSetupSection),
                                           QLatin1String(kPanelSetupKeys[i].key), kPanelSetupKeys[i].def);
        // Only the upper side is cut, and a limit of 0 or less means no cut: with a limit of 300,
        // 500 becomes 300 while -5 stays -5.
        if (kPanelSetupKeys[i].limit > 0)
            expected = std::min(expected, kPanelSetupKeys[i].limit);
        FUZZ_CHECK(s.v[i] == expected, QLatin1String(kPanelSetupKeys[i].key));
    }
    // These counts drive the caption loops below, so they have to be bounded before any caption is
    // read.
    FUZZ_CHECK(s.lights() <= kMaxLightWords && s.analogIn() <= kMaxAnalogInWords &&
                   s.analogOut() <= kMaxAnalogOutWords && s.checkBoxOut() <= kMaxCheckBoxOutWords,
               QString());

    // The four lists are taken before SETUP is written and serve as the reference for the
    // comparison at the end.
    const QStringList lights = captions(ini, kLightCapSection, LightCaptionKey, s.lights());
    const QStringList ain = captions(ini, kAnalogInSection, AnalogInCaptionKey, s.analogIn());
    const QStringList aout = captions(ini, kAnalogOutSection, AnalogOutCaptionKey, s.analogOut());
    const QStringList boxes = captions(ini, kCheckBoxOutSection, CheckBoxCaptionKey, s.checkBoxOut());
    // The box and row settings come straight from the file and may be zero or negative, which
    // PlaceGroup has to cope with.
    checkPlaces(lights, s[psDigitalINBox], s[psDigitalINRow]);
    checkPlaces(ain, s[psAnalogINBox], s[psAnalogINRow]);
    checkPlaces(aout, s[psAnalogOUTBox], s[psAnalogOUTRow]);
    checkPlaces(boxes, s[psDigitalOutBox], s[psDigitalOutRow]);

    // The rectangles, at the far corners of what the file allows.
    const int rows[] = {0, 1, 7, 8, std::max(0, s[psAnalogINRow] - 1), 299};
    // Each row is tried with each column, 6 x 4 = 24 positions, and the largest index is 299 in
    // both directions.
    const int cols[] = {0, 1, 32, 299};
    for (int w : rows)
        for (int A : cols) {
            const QRect lamp = LampRect(w, A, s[psDigitalINBetweenPx], s[psDigitalINHeight]);
            checkRect(lamp, "lamp");
            // The rectangles form chains, label from lamp or field from label and button from
            // field, so an extreme value in the first carries into the later ones.
            checkRect(LampLabelRect(lamp, s[psDigitalINBetweenPx], s[psDigitalINHeight]), "lamp label");
            const QRect ail = AnalogInLabelRect(w, A, s[psAnalogINBetweenPx], s[psAnalogINHeight],
                                                s[psAnalogINHeightValue]);
            checkRect(ail, "analog in label");
            const QRect aif =
                AnalogInFieldRect(ail, s[psAnalogINBetweenPx], s[psAnalogINHeight], s[psAnalogINHeightValue]);
            checkRect(aif, "analog in field");
            checkRect(AnalogInCheckRect(aif, s[psAnalogINHeight]), "analog in check");
            const QRect aol = AnalogOutLabelRect(w, A, s[psAnalogOUTBetweenPx], s[psAnalogOUTHeight],
                                                 s[psAnalogOUTHeightValue]);
            checkRect(aol, "analog out label");
            const QRect aof = AnalogOutFieldRect(aol, s[psAnalogOUTBetweenPx], s[psAnalogOUTHeightValue]);
            checkRect(aof, "analog out field");
            checkRect(AnalogOutButtonRect(aof, s[psAnalogOUTHeightValue]), "analog out button");
            checkRect(CheckBoxOutRect(w, A, s[psDigitalOutBetweenPx], s[psDigitalOutHeight]), "check box");
        }
    // A difference of 1 leaves the rounding direction open: for 7 both 3 and 4 pass. The 64-bit
    // product matters at the top, where 1073741824 doubled no longer fits 32 bits.
    for (int32_t h : s.v) {
        const int half = HalfOf(h);
        FUZZ_CHECK(std::abs(int64_t(half) * 2 - h) <= 1, QString::number(h));
    }

    // Written back, "SETUP" reads the same, and the captions stay.
    try {
        // The file was written by this process a moment ago, so a refusal to store into it counts
        // as a failure.
        WritePanelSetup(ini, s);
    } catch (const AppError& e) {
        FUZZ_CHECK(false, e.message());
    }
    // A second object opened on the path does the reading, not the one that did the writing.
    const TIniFile again(path);
    FUZZ_CHECK(ReadPanelSetup(again) == s, QString());
    FUZZ_CHECK(!PanelSetupChanged(again, s), QString());
    FUZZ_CHECK(captions(again, kLightCapSection, LightCaptionKey, s.lights()) == lights &&
                   captions(again, kAnalogInSection, AnalogInCaptionKey, s.analogIn()) == ain &&
                   captions(again, kAnalogOutSection, AnalogOutCaptionKey, s.analogOut()) == aout &&
                   captions(again, kCheckBoxOutSection, CheckBoxCaptionKey, s.checkBoxOut()) == boxes,
               QStringLiteral("a caption changed when SETUP was written"));

    // A slot's name from a settings file.
    const QString name = QString::fromUtf8(slotName.data(), qsizetype(slotName.size()));
    // The name is arbitrary text, so separators and the two dot names must be gone from the
    // result. An empty result passes.
    const QString bare = SlotBareName(name);
    FUZZ_CHECK(!bare.contains('/') && !bare.contains('\\') && bare != QLatin1String(".") &&
                   bare != QLatin1String(".."),
               bare);
    const QString app = QStringLiteral("/app/");
    // Tied to the bare name checked above, so the project file cannot leave projects_ini/.
    FUZZ_CHECK(SlotProjectFile(app, name) == app + QStringLiteral("projects_ini/") + bare,
               SlotProjectFile(app, name));
    // The values file sits directly in the application folder; mid() drops the folder's own
    // slashes before looking for others.
    const QString values = SlotValuesFile(app, name);
    FUZZ_CHECK(values.startsWith(app) && values.endsWith(QLatin1String("_values.ini")) &&
                   !values.mid(app.size()).contains('/'),
               values);
    const int number = in.ConsumeIntegralInRange<int>(0, 999999999);
    FUZZ_CHECK(ControlNumber(QStringLiteral("ApdStatusLight") + QString::number(number),
                             QStringLiteral("ApdStatusLight")) == number,
               QString::number(number));
    // Most names give no number, which is fine; one that does must begin with the prefix and be
    // non-negative.
    if (const auto n = ControlNumber(name, QStringLiteral("Label")))
        FUZZ_CHECK(*n >= 0 && name.startsWith(QLatin1String("Label")), name);
    return 0;
}
