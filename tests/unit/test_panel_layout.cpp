// The configurable panel's data parts: the project file's "SETUP", item
// placement and geometry, control numbers, slot files, the serial request
// and reply, the lamp states, and the simulator's panel request.
#include "fakes/sim_reply.h"
#include "link/crc16.h"
#include "link/varvar.h"
#include "platform/ini_file.h"
#include "stands/panel/panel_exchange.h"
#include "stands/panel/panel_layout.h"
#include "tools/benchsim/benchsim.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QStringList dashes(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("-");
    return l;
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(PanelSetup, EmptyFileGetsDefaultsAndAllKeysWrittenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    {
        TIniFile ini(path);
        const PanelSetup s = ReadPanelSetup(ini);
        for (size_t i = 0; i < s.v.size(); ++i)
            EXPECT_EQ(s.v[i], kPanelSetupKeys[i].def) << kPanelSetupKeys[i].key;
        WritePanelSetup(ini, s);
    }
    TIniFile again(path);
    EXPECT_EQ(again.readSection("SETUP").size(), kPanelSetupCount);
    EXPECT_EQ(again.readInteger("SETUP", "CountDigitalINBox", 0), 160);
    EXPECT_FALSE(PanelSetupChanged(again, ReadPanelSetup(again)));
}

TEST(PanelSetup, LimitsCaseAndBrokenValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    writeFile(path, "[setup]\r\nmaxwordsanalogin=500\r\nMaxWordsLights=1000\r\nMaxWordsCheckBoxOUT=-3\r\n"
                    "CountDigitalOutBetweenPx=77\r\nCountAnalogINRow=abc\r\nCountAnalogOUTBox=\r\n");
    TIniFile ini(path);
    const PanelSetup s = ReadPanelSetup(ini);
    EXPECT_EQ(s[psMaxWordsAnalogIN], 300);
    EXPECT_EQ(s[psMaxWordsLights], 100);
    EXPECT_EQ(s[psMaxWordsCheckBoxOUT], -3);
    EXPECT_EQ(s.checkBoxOut(), 0);
    // Read as "CountDigitalOutBetweenPx", written as "CountDigitalOUTBetweenPx": one key.
    EXPECT_EQ(s[psDigitalOutBetweenPx], 77);
    EXPECT_EQ(s[psAnalogINRow], 16);
    WritePanelSetup(ini, s);
    TIniFile again(path);
    EXPECT_EQ(again.readInteger("SETUP", "MaxWordsAnalogIN", 0), 300);
    EXPECT_EQ(again.readSection("SETUP").size(), kPanelSetupCount);
}

TEST(PanelSetup, ChangeCheckSeesSetupEditsOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    PanelSetup built;
    {
        TIniFile ini(path);
        built = ReadPanelSetup(ini);
        WritePanelSetup(ini, built);
        ini.writeString(kLightCapSection, LightCaptionKey(1), "Pump");
    }
    EXPECT_FALSE(PanelSetupChanged(TIniFile(path), built));
    TIniFile(path).writeInteger("SETUP", "countanalogoutheightvalue", 30);
    EXPECT_TRUE(PanelSetupChanged(TIniFile(path), built));
    // A file the build never wrote counts as changed (its keys read as 1).
    EXPECT_TRUE(PanelSetupChanged(TIniFile(dir.filePath("none.ini")), built));
}

TEST(PanelPlacement, TabsColumnsAndMarkers)
{
    // 16 lamp words with the defaults: 160 a tab, 32 a column.
    const auto lamps = PlaceGroup(dashes(256), 160, 32);
    EXPECT_EQ(lamps[159], (ItemPlace{0, 31, 4}));
    EXPECT_EQ(lamps[160], (ItemPlace{1, 0, 0}));
    EXPECT_EQ(lamps[255].tab, 1);
    EXPECT_EQ(lamps[32], (ItemPlace{0, 0, 1}));

    QStringList caps = dashes(6);
    caps[2] = "Pump_new_panel";
    caps[4] = "Fan_new_line";
    caps[3] = "x";
    const auto marked = PlaceGroup(caps, 64, 32);
    EXPECT_EQ(marked[1], (ItemPlace{0, 1, 0}));
    EXPECT_EQ(marked[2], (ItemPlace{1, 0, 0}));
    EXPECT_EQ(marked[3], (ItemPlace{1, 1, 0}));
    EXPECT_EQ(marked[4], (ItemPlace{1, 0, 1}));

    // "_new_line" on the first item of a tab has no effect.
    const auto first = PlaceGroup(QStringList{"a_new_line", "b"}, 64, 32);
    EXPECT_EQ(first[0], (ItemPlace{0, 0, 0}));

    // Capacity 1: a tab each, from tab 1; the rest pile up on the last tab in further columns.
    const auto single = PlaceGroup(dashes(70), 1, 32);
    EXPECT_EQ(single[0].tab, 1);
    EXPECT_EQ(single[31], (ItemPlace{32, 0, 0}));
    EXPECT_EQ(single[32], (ItemPlace{32, 1, 0}));
    EXPECT_EQ(single[63], (ItemPlace{32, 0, 1}));

    // Nonsense from a hand-edited file still places every item.
    EXPECT_EQ(PlaceGroup(dashes(50), 0, 0).size(), 50u);
    EXPECT_EQ(PlaceGroup(dashes(50), -7, -2).back().tab, 32);
}

TEST(PanelPlacement, Geometry)
{
    // Row 8 of a column sits half a line lower than plain spacing.
    EXPECT_EQ(LampRect(7, 0, 190, 18), QRect(10, 7 * 18 + 10, 17, 17));
    EXPECT_EQ(LampRect(8, 1, 190, 18), QRect(200, 9 + 8 * 18 + 10, 17, 17));
    EXPECT_EQ(CheckBoxOutRect(0, 0, 160, 18), QRect(5, 10, 150, 16));
    EXPECT_EQ(CheckBoxOutRect(9, 2, 160, 18), QRect(325, 17 * 9 + 10 + 10, 150, 16));
    const QRect label = AnalogOutLabelRect(8, 0, 160, 18, 18);
    EXPECT_EQ(label.top(), 8 * 40 + 18 + 12);
    EXPECT_EQ(AnalogOutFieldRect(label, 160, 18), QRect(10, label.top() + 18, 120, 16));
    EXPECT_EQ(AnalogOutButtonRect(QRect(10, 0, 120, 16), 18), QRect(132, 0, 23, 23));
    const QRect in = AnalogInLabelRect(8, 0, 160, 18, 18);
    EXPECT_EQ(in.top(), 9 + 8 * 40 + 10);
    EXPECT_EQ(AnalogInFieldRect(in, 160, 18, 18).top(), in.top() + 18);
    // Huge values stay inside what a widget takes.
    const QRect big = LampRect(2000000, 2000000, 2000000000, 2000000000);
    EXPECT_LE(big.left(), 16777215);
    EXPECT_LE(big.width(), 16777215);
    EXPECT_EQ(LampRect(0, 0, 10, -5).width(), 0);
    // The most negative height a file can hold halves without overflow.
    EXPECT_EQ(HalfOf(INT32_MIN), -1073741824);
    EXPECT_EQ(HalfOf(-5), -3);
    EXPECT_EQ(LampRect(8, 0, 190, INT32_MIN).top(), -16777215);
}

TEST(PanelNames, ControlNumbers)
{
    struct Case {
        const char* name;
        const char* prefix;
        std::optional<int> n;
    } cases[] = {
        {"ApdStatusLight12", "ApdStatusLight", 12},
        {"LabelLightClear5", "LabelLight", std::nullopt},
        {"LabelLight5", "LabelLight", 5},
        {"cbOUT", "cbOUT", std::nullopt},
        {"cbOUTx1", "cbOUT", std::nullopt},
        {"EditAnalogOUT99999999999", "EditAnalogOUT", std::nullopt},
        {"bbOkAnalogOUT3", "EditAnalogOUT", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlNumber(c.name, c.prefix), c.n) << c.name;
    EXPECT_EQ(TrailingNumber("bbOkAnalogOUT3"), 3);
    EXPECT_EQ(TrailingNumber("Ok"), std::nullopt);
}

TEST(PanelSlots, FileNames)
{
    EXPECT_EQ(SlotProjectFile("/app/", "P.ini"), "/app/projects_ini/P.ini");
    EXPECT_EQ(SlotValuesFile("/app/", "P.ini"), "/app/P_values.ini");
    EXPECT_EQ(SlotValuesFile("/app/", "stand.v2.ini"), "/app/stand.v2_values.ini");
    EXPECT_EQ(SlotValuesFile("/app/", "noext"), "/app/noext_values.ini");
    // A name from the settings cannot lead out of the program's folders.
    EXPECT_EQ(SlotProjectFile("/app/", "../../etc/x.ini"), "/app/projects_ini/x.ini");
    EXPECT_EQ(SlotValuesFile("/app/", "..\\..\\x.ini"), "/app/x_values.ini");
    EXPECT_EQ(SlotBareName(".."), "");
    EXPECT_EQ(SlotBareName("dir/"), "");
    EXPECT_EQ(SlotSettingsFile(0), "./remoute2.ini");
    EXPECT_EQ(SlotSettingsFile(1), "./test2.ini");
    EXPECT_EQ(SlotSettingsFile(4), "./Duveda.ini");
    EXPECT_EQ(SlotCommandCode(0), 'A');
    EXPECT_EQ(SlotCommandCode(1), 'B');
    EXPECT_EQ(SlotCommandCode(3), 'B');
}

TEST(PanelFrame, RequestBytes)
{
    PanelValues v;
    v.AnalogOutValues[1] = 1000.5; // halves to even: 1000
    CheckBox2AinCmd(v, 1, true);
    CheckBox2AinCmd(v, 16, true);
    // Room for the longest request: address, code, every analog and digital word, CRC.
    uint8_t buf[4 + 2 * (kAnalogOutEntries - 1) + 2 * kDigitalOutEntries] = {};
    ASSERT_EQ(LayPanelRequest(buf, 5, 'A', v, 1, 1), 8);
    const uint8_t head[] = {0x05, 0x41, 0xE8, 0x03, 0x01, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), std::vector<uint8_t>(head, head + 6));
    const uint16_t crc = CalcCrc16(head, 6);
    EXPECT_EQ(buf[6], uint8_t(crc));
    EXPECT_EQ(buf[7], uint8_t(crc >> 8));
    EXPECT_EQ(PanelReplyLength(1, 1), 8);

    // Counts of 0 (or below): address, code, CRC.
    EXPECT_EQ(LayPanelRequest(buf, 5, 'B', v, 0, -1), 4);
    EXPECT_EQ(PanelReplyLength(0, -5), 4);
    // Counts past the tables are cut to them.
    EXPECT_EQ(LayPanelRequest(buf, 5, 'B', v, 1000, 1000), 4 + 200 + 68);

    v.AnalogOutValues[1] = -2;
    LayPanelRequest(buf, 5, 'A', v, 1, 0);
    EXPECT_EQ(buf[2], 0xFE);
    EXPECT_EQ(buf[3], 0xFF);
}

TEST(PanelFrame, CheckBoxBits)
{
    PanelValues v;
    CheckBox2AinCmd(v, 17, true);
    CheckBox2AinCmd(v, 32, true);
    CheckBox2AinCmd(v, 512, true);
    EXPECT_EQ(v.DigitalOutWords[1], 0x8001u);
    EXPECT_EQ(v.DigitalOutWords[31], 0x8000u);
    CheckBox2AinCmd(v, 17, false);
    EXPECT_EQ(v.DigitalOutWords[1], 0x8000u);
    // Past the table, or no box at all: nothing changes and nothing breaks.
    CheckBox2AinCmd(v, 100000, true);
    CheckBox2AinCmd(v, 0, true);
    CheckBox2AinCmd(v, -5, true);
    EXPECT_EQ(v.DigitalOutWords[0], 0u);
}

TEST(PanelFrame, ReplyAndLamps)
{
    const uint8_t reply[] = {0x05, 0x41, 0xFE, 0xFF, 0xFE, 0xFF, 0, 0};
    PanelValues v;
    DecodePanelReply(reply, 1, 1, v);
    EXPECT_EQ(v.DigitalInWords[0], 0xFFFEu);
    EXPECT_EQ(v.AnalogInValues[0], -2.0);

    // 0 to 1 goes white, aqua, lit; 1 to 0 goes lit, aqua, white; one blip shows aqua only.
    LampState s{false, kLampSilver};
    s = NextLampState(s, false);
    EXPECT_EQ(s, (LampState{false, kLampWhite}));
    s = NextLampState(s, true);
    EXPECT_EQ(s, (LampState{false, kLampAqua}));
    s = NextLampState(s, true);
    EXPECT_EQ(s, (LampState{true, kLampAqua}));
    s = NextLampState(s, true);
    EXPECT_EQ(s, (LampState{true, kLampWhite}));
    s = NextLampState(s, false);
    EXPECT_EQ(s, (LampState{false, kLampAqua}));
    s = NextLampState(s, false);
    EXPECT_EQ(s, (LampState{false, kLampWhite}));
    s = NextLampState(s, true);
    s = NextLampState(s, false);
    EXPECT_EQ(s, (LampState{false, kLampWhite}));
    EXPECT_EQ(NextLampState({true, kLampSilver}, false), (LampState{false, kLampSilver}));

    EXPECT_EQ(ColorNumberToRgb(255), kLampRed);
    EXPECT_EQ(ColorNumberToRgb(32768), kLampGreen);
    EXPECT_EQ(RgbToColorNumber(kLampGreen), 32768);
}

TEST(PanelSim, AnswersThePanelRequestItIsToldOf)
{
    BenchSim sim;
    PanelValues v;
    v.AnalogOutValues[1] = 321;
    v.AnalogOutValues[2] = -7;
    CheckBox2AinCmd(v, 3, true);
    uint8_t buf[64];
    const int len = LayPanelRequest(buf, 1, 'B', v, 2, 1);
    buf[len] = 0;
    EXPECT_TRUE(sim.feed(buf, size_t(len) + 1).empty()); // no panel set up: no such frame

    BenchSim panelSim;
    BenchSim& s2 = panelSim;
    s2.panel().enabled = true;
    s2.panel().analogOut = 2;
    s2.panel().analogIn = 2;
    const std::vector<uint8_t> reply = joined(s2.feed(buf, size_t(len) + 1));
    ASSERT_EQ(int(reply.size()), PanelReplyLength(1, 2));
    PanelValues in;
    DecodePanelReply(reply.data(), 1, 2, in);
    EXPECT_EQ(in.DigitalInWords[0], 4u);
    EXPECT_EQ(in.AnalogInValues[0], 321);
    EXPECT_EQ(in.AnalogInValues[1], -7);
    EXPECT_EQ(s2.panel().replies, 1u);
}
