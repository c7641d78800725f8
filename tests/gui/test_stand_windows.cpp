// The AIN stand windows and the APS stand offscreen, against the simulator
// in-process on a fake port and a manual clock.
#include "link/varvar.h"
#include "platform/ini_file.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "stand_bench.h"
#include "stands/ain/telega_ain_form.h"
#include "stands/stand_launchers.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{

using Bytes = std::vector<uint8_t>;

// The lookup goes by Qt object name and by type. A miss is reported here with the name wanted, but
// as a non-fatal expectation, so the null pointer still goes back to the caller.
template <class T> T* child(QWidget& w, const QString& name)
{
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

TRxSpinEdit* field(QWidget& w, const QString& name)
{
    return child<TRxSpinEdit>(w, name);
}
QCheckBox* box(QWidget& w, int n)
{
    return child<QCheckBox>(w, QStringLiteral("CheckBox%1").arg(n));
}
// click() runs the connected slot before it returns, so callers can check the request, the log and
// the counters on the very next line.
void fullStart(QWidget& w)
{
    child<QPushButton>(w, QStringLiteral("BitBtn12"))->click();
}
// An exchange first logs "Read..." and then completes that same line, so after an exchange the
// last line holds the whole outcome, such as "Read...Ok.".
QString lastLog(TAinStandForm& w)
{
    return w.log()->lineText(w.log()->lineCount() - 1);
}

// The condition is tested before the clock, so one that already holds succeeds without waiting.
// QTest::qWait keeps the event loop running between tries; a plain sleep would stop the timers and
// focus changes being waited for.
bool waitUntil(const std::function<bool()>& cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Adds or replaces the given keys and leaves the section's other keys alone, so a test can build a
// section over several calls.
void writeIni(const QString& path, const QString& section,
              const std::vector<std::pair<QString, QString>>& keys)
{
    TIniFile ini(path);
    for (const auto& [k, v] : keys)
        ini.writeString(section, k, v);
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(StandWindows, TestAinFullStartSendsTheBenchVectorAndShowsTheReply)
{
    StandBench bench;
    TTestAinForm w;
    w.show();
    // The address is a global shared by the windows. It is set after the showing and still reaches
    // the request, as its first byte.
    AdrCon = 2;
    field(w, "FUst")->setValue(50);
    field(w, "Moment")->setValue(10);
    box(w, 1)->setChecked(true);
    box(w, 3)->setChecked(true);

    fullStart(w);

    ASSERT_EQ(bench.sim.requests().size(), 1u);
    // After the address and the letter come 16-bit words, low byte first: 50 is 32 00, 10 is 0A
    // 00. Boxes 1 and 3 set bits 0 and 2 of command word 1, giving 05 00, and command word 2 stays
    // 00 00.
    EXPECT_EQ(bench.sim.requests().back(),
              (Bytes{0x02, 0x43, 0x32, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x76, 0x55}));
    EXPECT_EQ(lastLog(w), "Read...Ok.");
    EXPECT_EQ(w.goodCount(), 1);
    EXPECT_EQ(child<QLabel>(w, "LabelCount1")->text(), "1");
    EXPECT_EQ(child<QLabel>(w, "LabelCount2")->text(), "0");
    EXPECT_TRUE(child<TApdStatusLight>(w, "LightRS")->lit());

    // The simulator echoes the reference, the torque and command word 1.
    EXPECT_EQ(field(w, "Var11")->value(), 50);
    EXPECT_EQ(field(w, "Var14")->value(), 10);
    // The script gives what the simulator puts into value 2 of its first reply. Values 1 and 4 are
    // echoes, so those are compared with the inputs instead.
    EXPECT_EQ(field(w, "Var12")->value(), BenchSim::StandValueScript(2, 1));
    EXPECT_EQ(field(w, "Var34")->value(), BenchSim::StandValueScript(24, 1));
    // Command word 1 comes back as 0x0005, so lamps 1 and 3 light and lamp 2, whose bit 1 is
    // clear, stays dark.
    EXPECT_TRUE(w.lamp(1)->lit());
    EXPECT_FALSE(w.lamp(2)->lit());
    EXPECT_TRUE(w.lamp(3)->lit());
    // Words 7 to 12 are kept, but light nothing in this window.
    EXPECT_EQ(StandStatusWords[7], BenchSim::StandStatusScript(7, 1));
    // With 16 lamps to a word, word 7 starts at lamp 6 * 16 + 1 = 97 and word 12 ends at lamp 192.
    for (int n = 97; n <= 192; ++n)
        ASSERT_FALSE(w.lamp(n)->lit()) << n;

    w.plot()->updateNow();
    EXPECT_EQ(w.plot()->channelCount(), 24);
    // x is the number of the exchange and y is value 1, the echoed reference.
    EXPECT_EQ(w.plot()->lastPoint(0), QPointF(1, 50));

    fullStart(w);
    // The light changes over with each good exchange: lit after the first, dark after the second.
    EXPECT_FALSE(child<TApdStatusLight>(w, "LightRS")->lit());
    EXPECT_EQ(w.plot()->pointCount(0), 2);
    // The x axis counts exchanges: whole numbers only, however close the points.
    w.plot()->updateNow();
    const QList<QAbstractAxis*> xAxes = w.plot()->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(xAxes.size(), 1);
    const QStringList labels = qobject_cast<QCategoryAxis*>(xAxes[0])->categoriesLabels();
    EXPECT_FALSE(labels.isEmpty());
    for (const QString& l : labels)
        EXPECT_FALSE(l.contains('.')) << l.toStdString();
}

TEST(StandWindows, EveryMemberLightsTheLampsOfItsWordsAndFillsItsFields)
{
    // Each window kind gets its own bench and window, so requests and counters start from zero.
    // The expected sizes come from the window's own configuration, which lets one body serve
    // frames of different length.
    for (StandKind kind : kAllStands) {
        SCOPED_TRACE(StandName(kind));
        StandBench bench;
        auto w = MakeStand(kind);
        w->show();
        AdrCon = 9;
        field(*w, "FUst")->setValue(-5);
        fullStart(*w);

        const auto& cfg = w->config();
        ASSERT_EQ(bench.sim.requests().size(), 1u);
        const Bytes& req = bench.sim.requests().back();
        EXPECT_EQ(int(req.size()), cfg.frame.requestLen);
        EXPECT_EQ(req[0], 9);
        EXPECT_EQ(req[1], uint8_t(cfg.frame.letter));
        EXPECT_EQ(lastLog(*w), "Read...Ok.");

        // -5 travels as the 16-bit word 0xFFFB. Getting -5 back rather than 65531 shows that the
        // sign survives the round trip.
        EXPECT_EQ(w->valueField(1)->value(), -5);
        // Value 4 echoes the torque and does not follow the script, so it is left out, as is value
        // 1, checked just above.
        for (int j = 2; j <= cfg.frame.values; ++j)
            if (j != 4) {
                ASSERT_EQ(w->valueField(j)->value(), BenchSim::StandValueScript(j, 1)) << "value " << j;
            }
        // Asking for a field beyond the last value of the frame yields null.
        EXPECT_EQ(w->valueField(cfg.frame.values + 1), nullptr);

        // Word 1 echoes the command word rather than the script, so the comparison starts after
        // the two command words.
        for (int k = 3; k <= cfg.frame.statusWords; ++k) {
            const uint16_t word = BenchSim::StandStatusScript(k, 1);
            for (int b = 0; b < 16; ++b) {
                TApdStatusLight* l = w->lamp(LampNumber(k, b));
                // A frame may carry more status words than the window shows. For such a word a
                // lamp may be absent, but one that exists must stay dark.
                if (k > cfg.lampWords) {
                    if (l) {
                        ASSERT_FALSE(l->lit()) << "lamp " << LampNumber(k, b);
                    }
                    continue;
                }
                ASSERT_NE(l, nullptr);
                // The shift binds tighter than the mask, so this takes bit b of the word. Word 3,
                // bit 2 belongs to lamp 2 * 16 + 2 + 1 = 35.
                ASSERT_EQ(l->lit(), bool(word >> b & 1)) << "lamp " << LampNumber(k, b);
            }
        }
        EXPECT_EQ(w->lamp(cfg.lampCount + 1), nullptr);
        w->plot()->updateNow();
        EXPECT_EQ(w->plot()->channelCount(), cfg.frame.values);
    }
}

TEST(StandWindows, AFailureKeepsTheDisplayAndCountsOne)
{
    // The wording depends on the window: TestAin and Duveda3 use one text for all three failures,
    // while TestAll and TestAps tell a timeout and a bad checksum apart. A lost device gives the
    // same text in all four.
    struct Case {
        StandKind kind;
        const char* timeout;
        const char* crc;
        const char* lost;
    };
    const Case cases[] = {
        {StandKind::TestAin, "!!! Error !!!", "!!! Error !!!", "!!! Error !!!"},
        {StandKind::Duveda3, "!!! Error !!!", "!!! Error !!!", "!!! Error !!!"},
        {StandKind::TestAll, "!!! Error TO!!!", "!!! Error CRC !!!", "!!! Error !!!"},
        {StandKind::TestAps, "!!! Error TO!!!", "!!! Error CRC !!!", "!!! Error !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StandName(c.kind));
        StandBench bench;
        auto w = MakeStand(c.kind);
        w->show();
        // One good exchange first, so that there is a display to keep. The values noted below are
        // compared again after three failures.
        fullStart(*w);
        ASSERT_EQ(w->goodCount(), 1);
        const double v2 = w->valueField(2)->value();
        const bool lamp35 = w->lamp(35)->lit();
        const bool lightRS = child<TApdStatusLight>(*w, "LightRS")->lit();

        std::string err;
        // With count=1 the fault is used up by a single exchange, so the next one meets only the
        // fault armed for it.
        ASSERT_TRUE(ArmFault(bench.sim.faults(), "silent,count=1", &err)) << err;
        fullStart(*w);
        EXPECT_EQ(lastLog(*w), QStringLiteral("Read...") + c.timeout);
        ASSERT_TRUE(ArmFault(bench.sim.faults(), "badCrc,count=1", &err)) << err;
        fullStart(*w);
        EXPECT_EQ(lastLog(*w), QStringLiteral("Read...") + c.crc);
        // This comes last and is not reset: the bench is built anew for the next window kind.
        bench.loseOnWrite = true;
        fullStart(*w);
        EXPECT_EQ(lastLog(*w), QStringLiteral("Read...") + c.lost);
        // Losing the port also raises a message box, exactly once, besides the line in the log.
        EXPECT_EQ(
            bench.link.dialogs.count(QStringLiteral("Ошибка работы с COM портом! Устройство потеряно!")), 1);

        EXPECT_EQ(w->failCount(), 3);
        EXPECT_EQ(w->goodCount(), 1);
        EXPECT_EQ(child<QLabel>(*w, "LabelCount2")->text(), "3");
        EXPECT_EQ(w->valueField(2)->value(), v2);
        EXPECT_EQ(w->lamp(35)->lit(), lamp35);
        // A failure does not change the light over, so it still shows the state of the last good
        // exchange.
        EXPECT_EQ(child<TApdStatusLight>(*w, "LightRS")->lit(), lightRS);
        w->plot()->updateNow();
        // Failed exchanges add no point; the only one comes from the good exchange.
        EXPECT_EQ(w->plot()->pointCount(0), 1);
    }
}

TEST(StandWindows, ShowingClearsWordsOneAndTwoButNotTheTestWords)
{
    StandBench bench;
    TTestFormAll w;
    w.show();
    // Boxes map to words by blocks of 16, but not in plain order: 1 is bit 0 of word 1, 17 of word
    // 2, 81 of word 3 and 33 of word 4.
    box(w, 1)->setChecked(true);
    box(w, 17)->setChecked(true);
    box(w, 81)->setChecked(true);
    box(w, 33)->setChecked(true);
    EXPECT_EQ(StandCmdWords[1], 0x0001);
    EXPECT_EQ(StandCmdWords[2], 0x0001);
    EXPECT_EQ(StandCmdWords[3], 0x0001);
    w.reject();

    StandCmdWords[1] = StandCmdWords[2] = 0xFFFF; // what a launcher may leave
    // The showing resets words 1 and 2 together with their boxes. Words from 3 on and their boxes
    // keep their state, so box and word agree in both groups.
    w.show();
    EXPECT_EQ(StandCmdWords[1], 0);
    EXPECT_EQ(StandCmdWords[2], 0);
    EXPECT_FALSE(box(w, 1)->isChecked());
    EXPECT_TRUE(box(w, 81)->isChecked());
    EXPECT_TRUE(box(w, 33)->isChecked());
    EXPECT_EQ(StandCmdWords[3], 0x0001);

    // A DigIO box clicked while the exchange waits goes out with the next request.
    bench.link.onPump = [&] { box(w, 80)->setChecked(true); };
    fullStart(w);
    bench.link.onPump = nullptr;
    // A copy, not a reference, because the next exchange adds another request to the simulator's
    // list.
    const Bytes first = bench.sim.requests().back();
    EXPECT_EQ(first[12], 0x01); // word 4: box 33
    EXPECT_EQ(first[17], 0x00); // word 6 not yet
    fullStart(w);
    // Box 80 is bit 15 of word 6, the top bit of its high byte, hence 0x80 at offset 17. The
    // request is built before the exchange waits, so a click made during the wait misses the first
    // one.
    EXPECT_EQ(bench.sim.requests().back()[17], 0x80);
}

TEST(StandWindows, DashCaptionsHideTheirBoxesForTheRest_of_theRun)
{
    StandBench bench;
    TTestAinForm w;
    // Ticked before the first showing, so the dash has both a tick and a command bit to remove.
    box(w, 5)->setChecked(true);
    writeIni(bench.iniPath("TestAin.ini"), "TESTAIN",
             {{"CheckBox5_Caption", "-"}, {"CheckBox21_Caption", "Готовность4"}});
    w.show();
    // isHidden() reads the widget's own hide flag, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_TRUE(box(w, 5)->isHidden());
    EXPECT_FALSE(box(w, 5)->isChecked());
    // Box 5 is bit 4 of word 1, mask 0x0010. A hidden box must not leave its bit set, as nobody
    // could untick it.
    EXPECT_EQ(StandCmdWords[1] & 0x0010, 0);
    EXPECT_FALSE(box(w, 21)->isHidden());
    // These boxes have no entry in the file and are hidden, while 21 has a caption there and
    // shows. Box 20 shows without an entry.
    for (int n = 22; n <= 32; ++n)
        EXPECT_TRUE(box(w, n)->isHidden()) << n;
    EXPECT_FALSE(box(w, 20)->isHidden());
    w.reject();

    writeIni(bench.iniPath("TestAin.ini"), "TESTAIN", {{"CheckBox5_Caption", "БДК1 вкл."}});
    w.show();
    EXPECT_EQ(box(w, 5)->text(), "БДК1 вкл.");
    // The new caption is taken over, yet the box stays hidden: a dash once read holds for as long
    // as the window object lives.
    EXPECT_TRUE(box(w, 5)->isHidden());
}

TEST(StandWindows, TestAinAndDuveda3OnlyReadTheirFiles)
{
    for (StandKind kind : {StandKind::TestAin, StandKind::Duveda3}) {
        SCOPED_TRACE(StandName(kind));
        StandBench bench;
        auto w = MakeStand(kind);
        const QString file = bench.iniPath(w->config().iniName);
        const QString section = w->config().section;
        // The interval proves that the file is really read. The other key lacks the _Caption
        // ending, and must come through the showings untouched.
        writeIni(file, section, {{"LabelLight7", "x"}, {"Timer1_Interval", "250"}});
        // Taken after the setup and before the first showing, so that any write by the window,
        // even a mere reordering of keys, would show as a difference.
        const QByteArray before = fileBytes(file);
        w->show();
        EXPECT_EQ(w->timer()->interval(), 250);
        w->reject();
        w->show();
        w->reject();
        EXPECT_EQ(fileBytes(file), before);

        // A caption edited by hand shows from the next activation on.
        writeIni(file, section, {{"LabelLight7_Caption", "Перегрев"}});
        w->show();
        EXPECT_EQ(child<QLabel>(*w, "LabelLight7")->text(), "Перегрев");
        w->reject();
    }
}

TEST(StandWindows, TestAllAndApsSaveAtClose)
{
    StandBench bench;
    {
        TTestFormAll w;
        w.show();
        w.reject();
        TIniFile ini(bench.iniPath("TestAll.ini"));
        // There was no file before, so what is read here are the window's own defaults, written
        // out by reject().
        EXPECT_EQ(ini.readString("DUVEDA", "Timer1_Interval", ""), "100");
        EXPECT_EQ(ini.readString("DUVEDA", "CheckBox88_Caption", ""), "-");
        EXPECT_EQ(ini.readString("DUVEDA", "LabelAnalogOut2_Caption", ""), "Mzz., Н-м");
        // The fallback "missing" keeps an absent key from passing for a stored caption.
        EXPECT_EQ(ini.readString("DUVEDA", "LabelLight192_Caption", "missing"), "999999");
        EXPECT_EQ(w.windowTitle(), applicationTitle());
    }
    {
        TTestFormAPS w;
        w.show();
        field(w, "rxOut7")->setValue(-1234);
        w.reject();
        TIniFile ini(bench.iniPath("TestAps.ini"));
        EXPECT_EQ(ini.readFloat("DUVEDA", "rxOut7_Value", 0), -1234);
        EXPECT_EQ(ini.readString("DUVEDA.RxCheckListBox1_Items", "Count", ""), "5");
        // List items go into a section of their own and are numbered from 0, so the last of five
        // is Item4.
        EXPECT_EQ(ini.readString("DUVEDA.RxCheckListBox1_Items", "Item4", ""), "5");
    }
}

TEST(StandWindows, ApsSetpointsStayWithinWhatTheRequestCarries)
{
    StandBench bench;
    // The request has 16 bits for a set-point. Unclamped, 70000 would go out as 70000 - 65536 =
    // 4464, and -40000 as 25536.
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA",
             {{"FUst_Value", "70000"}, {"Moment_Value", "-40000"}, {"rxOut3_Value", "12"}});
    TTestFormAPS w;
    w.show();
    // The range -32768..65535 joins the signed and the unsigned reading of a 16-bit word; what
    // lies outside goes to the nearer end.
    EXPECT_EQ(field(w, "FUst")->value(), 65535);
    EXPECT_EQ(field(w, "Moment")->value(), -32768);
    EXPECT_EQ(field(w, "rxOut3")->value(), 12);
    const QStringList log = w.log()->allLines();
    EXPECT_EQ(log.filter("FUst").size(), 1); // once, though restored at the showing and its activation
    EXPECT_EQ(log.filter("Moment").size(), 1);
    EXPECT_TRUE(log.filter("70000").size() > 0);
    // A value within the range is restored without a line in the log.
    EXPECT_EQ(log.filter("rxOut3").size(), 0);

    fullStart(w);
    const Bytes& req = bench.sim.requests().back();
    // 65535 goes out as FF FF, and -32768, the word 0x8000, as 00 80 with the low byte first.
    EXPECT_EQ(req[2], 0xFF);
    EXPECT_EQ(req[3], 0xFF);
    EXPECT_EQ(req[4], 0x00);
    EXPECT_EQ(req[5], 0x80);

    // Nor can an engineer enter what the request would carry as another set-point.
    for (StandKind kind : kAllStands) {
        auto s = MakeStand(kind);
        for (TRxSpinEdit* f : s->findChildren<TRxSpinEdit*>()) {
            // The Var fields show received values and AdrAin holds the address. Neither is a
            // set-point, so the 16-bit limit is not asked of them.
            if (!f->objectName().startsWith("Var") && f->objectName() != "AdrAin") {
                f->setValue(70000);
                EXPECT_EQ(f->value(), 65535) << f->objectName().toStdString();
            }
        }
    }
}

// A set-point goes out as the nearest integer, halves to even, and the
// settings file keeps the real a real field holds when it was not changed.
TEST(StandWindows, SetpointsGoOutRoundedHalvesToEvenAndTheFileKeepsTheReal)
{
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and 1000.5 gives 1000 = 0x03E8
    // while 1001.5 gives 1002 = 0x03EA. Negative values follow the same rule in two's complement:
    // -2.5 gives -2 = 0xFFFE, -3.5 gives -4 = 0xFFFC.
    const struct {
        double value;
        uint8_t lo, hi;
    } cases[] = {{2.5, 0x02, 0x00},    {3.5, 0x04, 0x00},  {1000.5, 0xE8, 0x03},
                 {1001.5, 0xEA, 0x03}, {-2.5, 0xFE, 0xFF}, {-3.5, 0xFC, 0xFF}};
    for (StandKind kind : kAllStands) {
        StandBench bench;
        auto w = MakeStand(kind);
        w->show();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(StandName(kind)) + " " + std::to_string(c.value));
            field(*w, "FUst")->setValue(c.value);
            // FUst is a real field and is rounded only for the request, whereas Moment, an integer
            // field, rounds as soon as it is set. Both must arrive at the same bytes.
            field(*w, "Moment")->setValue(c.value);
            fullStart(*w);
            const Bytes& req = bench.sim.requests().back();
            EXPECT_EQ((Bytes{req[2], req[3], req[4], req[5]}), (Bytes{c.lo, c.hi, c.lo, c.hi}));
        }
        w->reject();
    }

    StandBench bench;
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA", {{"FUst_Value", "2.5"}, {"Moment_Value", "1000.5"}});
    TTestFormAPS w;
    w.show();
    fullStart(w);
    const Bytes& req = bench.sim.requests().back();
    EXPECT_EQ((Bytes{req[2], req[3], req[4], req[5]}), (Bytes{0x02, 0x00, 0xE8, 0x03}));
    w.reject();
    TIniFile ini(bench.iniPath("TestAps.ini"));
    // The request carried 2, but the field still holds 2.5 and the close saves that, so sending
    // does not wear down the stored setting.
    EXPECT_EQ(ini.readString("DUVEDA", "FUst_Value", ""), "2.5");
    EXPECT_EQ(ini.readString("DUVEDA", "Moment_Value", ""), "1000"); // an integer field
}

// Fields of integer kind refuse a typed fraction and take a stored one to the
// nearest integer; the real fields, shown without decimals, keep it.
TEST(StandWindows, IntegerSetpointsTakeWholeNumbersOnly)
{
    // Lists the fields that keep a fraction, by window kind. A set-point field not named here is
    // expected to be of integer kind.
    const std::map<StandKind, QStringList> reals = {
        {StandKind::TestAin, {"FUst"}},
        {StandKind::TestAll, {"FUst"}},
        {StandKind::Duveda3, {"FUst", "RxParametr5"}},
        {StandKind::TestAps, {"FUst", "rxOut6"}},
    };
    for (StandKind kind : kAllStands) {
        SCOPED_TRACE(StandName(kind));
        StandBench bench;
        auto w = MakeStand(kind);
        w->show();
        int integers = 0;
        for (TRxSpinEdit* f : w->findChildren<TRxSpinEdit*>()) {
            const QString name = f->objectName();
            if (name.startsWith("Var") || name == "AdrAin")
                continue;
            SCOPED_TRACE(name.toStdString());
            const bool real = reals.at(kind).contains(name);
            integers += !real;
            f->setFocus();
            // Selecting everything first makes the typed keys replace the old text instead of
            // being inserted into it.
            f->selectAll();
            QTest::keyClicks(f, "-1.5");
            // Turns the typed text into the value at once, without waiting for Enter or a loss of
            // focus.
            f->interpretText();
            // An integer field refuses only the point key and takes the rest, so typing -1.5
            // leaves -15.
            EXPECT_EQ(f->value(), real ? -1.5 : -15);
            f->setValue(2.5);
            // Setting by code rounds instead of refusing: 2.5 becomes 2, the even neighbour.
            EXPECT_EQ(f->value(), real ? 2.5 : 2);
        }
        // Guards the loop itself: if fields were missing or had changed kind, the checks above
        // could pass with too few of them visited.
        EXPECT_EQ(integers, kind == StandKind::Duveda3 ? 8 : kind == StandKind::TestAps ? 12 : 1);
        w->reject();
    }

    // A stored fraction: shown, sent and saved as the integer it rounds to.
    StandBench bench;
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA", {{"Moment_Value", "1.5"}, {"rxOut1_Value", "-2.5"}});
    TTestFormAPS w;
    w.show();
    EXPECT_EQ(field(w, "Moment")->text(), "2");
    fullStart(w);
    const Bytes& req = bench.sim.requests().back();
    // Moment 1.5 rounds to 2 and goes out as 02 00; rxOut1 -2.5 rounds to -2, which is FE FF.
    EXPECT_EQ((Bytes{req[4], req[5], req[6], req[7]}), (Bytes{0x02, 0x00, 0xFE, 0xFF}));
    w.reject();
    TIniFile ini(bench.iniPath("TestAps.ini"));
    EXPECT_EQ(ini.readString("DUVEDA", "Moment_Value", ""), "2");
    EXPECT_EQ(ini.readString("DUVEDA", "rxOut1_Value", ""), "-2");
}

// A stored value that goes out in range is taken without a word; one that
// does not is told of once a showing, however often the window is restored.
TEST(StandWindows, ClampedSetpointsAreToldOnceAShowing)
{
    StandBench bench;
    // The range is judged after rounding. 65535.4 becomes 65535 and -32768.5 becomes the even
    // -32768, both within range, but 65535.5 becomes 65536 and is the only one reported.
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA",
             {{"FUst_Value", "65535.4"},
              {"Moment_Value", "65535.4"},
              {"rxOut2_Value", "-32768.5"},
              {"rxOut3_Value", "65535.5"}});
    TTestFormAPS w;
    // Picks the log lines that carry the out-of-range wording, over all showings so far, since
    // closing the window does not empty the log.
    auto told = [&] { return w.log()->allLines().filter("вне диапазона"); };
    w.show();
    EXPECT_EQ(field(w, "FUst")->value(), 65535);
    EXPECT_EQ(field(w, "Moment")->value(), 65535);
    EXPECT_EQ(field(w, "rxOut2")->value(), -32768);
    EXPECT_EQ(told(), QStringList{"rxOut3: значение 65535.5 из файла настроек вне диапазона -32768..65535, "
                                  "принято 65535"});
    // Called directly, so the settings are restored again without the window being closed; the
    // report must not be repeated.
    w.FormActivate(); // a later activation of the same showing
    EXPECT_EQ(told().size(), 1);
    w.reject();
    // The close saved 65535: the file no longer holds anything out of range.
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA", {{"rxOut3_Value", "70000"}});
    w.show();
    // One line from each showing: closing and showing again allows a new report.
    EXPECT_EQ(told().size(), 2);
    w.reject();
}

TEST(StandWindows, ApsInputsGoOutAndARestoreClearsThem)
{
    StandBench bench;
    // Twenty items, so that the ticks reach past the first 16-bit word of the input block.
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA.RxCheckListBox1_Items", {{"Count", "20"}});
    for (int i = 0; i < 20; ++i)
        writeIni(bench.iniPath("TestAps.ini"), "DUVEDA.RxCheckListBox1_Items",
                 {{QStringLiteral("Item%1").arg(i), QStringLiteral("<b>Вход %1</b>").arg(i)}});
    TTestFormAPS w;
    w.show();
    QListWidget* list = w.inputs();
    ASSERT_EQ(list->count(), 20);
    // The markup is kept as literal text in the item.
    EXPECT_EQ(list->item(3)->text(), "<b>Вход 3</b>");
    list->item(0)->setCheckState(Qt::Checked);
    list->item(17)->setCheckState(Qt::Checked);
    fullStart(w);
    const Bytes& req = bench.sim.requests().back();
    // The inputs start at byte 30, one bit each, low bit first. Item 0 is bit 0 of byte 30; item
    // 17 is bit 17 % 8 = 1 of byte 30 + 17 / 8 = 32, which gives 0x02.
    EXPECT_EQ(Bytes(req.begin() + 30, req.begin() + 42), (Bytes{0x01, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    w.reject();
    w.show();
    // Ticks belong to one showing only. The list widget is the same one, so the pointer taken
    // earlier still serves.
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
}

TEST(StandWindows, OnlyASwitchFromAnotherWindowRestoresTheSettings)
{
    StandBench bench;
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA", {{"FUst_Value", "10"}});
    writeIni(bench.iniPath("TestAps.ini"), "DUVEDA.RxCheckListBox1_Items",
             {{"Count", "3"}, {"Item0", "a"}, {"Item1", "b"}, {"Item2", "c"}});
    TTestFormAPS w;
    w.show();
    w.activateWindow();
    // The window system grants activation asynchronously, so the step is complete only once the
    // focus window has really changed.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 3000));
    // Neither edit is in the file, which still says 10. A restore would therefore overwrite both,
    // and that is how the checks below detect one.
    field(w, "FUst")->setValue(123);
    w.inputs()->item(1)->setCheckState(Qt::Checked);

    // A message box (any modal window) comes and goes.
    {
        QDialog box;
        box.setModal(true);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box.windowHandle(); }, 3000));
        box.hide();
    }
    w.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 3000));
    // Coming back from a modal window is not treated as an activation, so the unsaved edits stay.
    EXPECT_EQ(field(w, "FUst")->value(), 123);
    EXPECT_EQ(w.inputs()->item(1)->checkState(), Qt::Checked);

    // Another window of the program that is not modal: that is an activation.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }, 3000));
    w.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 3000));
    // After a switch from a non-modal window the file's value returns and the tick is gone.
    EXPECT_EQ(field(w, "FUst")->value(), 10);
    EXPECT_EQ(w.inputs()->item(1)->checkState(), Qt::Unchecked);
}

TEST(StandWindows, APollThatCannotOpenThePortStopsAndSaysSo)
{
    StandBench bench;
    bench.link.port.openError = QStringLiteral("Попытка открыть несуществующий COM-порт");
    TTestAinForm w;
    w.show();
    auto* oprosC = child<QCheckBox>(w, "OprosC");
    oprosC->setChecked(true);
    EXPECT_TRUE(w.timer()->isActive());
    // The timer starts with the tick, and the port is only tried when a poll runs. The window then
    // unticks the box by itself, which is the sign awaited here.
    ASSERT_TRUE(waitUntil([&] { return !oprosC->isChecked(); }));
    EXPECT_FALSE(w.timer()->isActive());
    // Exactly one message box: a poll that went on would raise another at every tick.
    EXPECT_EQ(bench.link.dialogs.count(QStringLiteral("Попытка открыть несуществующий COM-порт")), 1);
    EXPECT_EQ(lastLog(w), "Цикл. опрос остановлен: Попытка открыть несуществующий COM-порт");
    // A port that did not open means no exchange took place, so it does not count as a failed one.
    EXPECT_EQ(w.failCount(), 0);
    EXPECT_FALSE(w.busy());
}

TEST(StandWindows, APollGoesOnAfterFailedExchanges)
{
    StandBench bench;
    std::string err;
    // The first two exchanges get no reply and the later ones do. Reaching two good ones therefore
    // shows that the poll survived both failures.
    ASSERT_TRUE(ArmFault(bench.sim.faults(), "silent,count=2", &err));
    TTestFormAll w;
    w.show();
    child<QCheckBox>(w, "OprosC")->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return w.goodCount() >= 2; }));
    EXPECT_EQ(w.failCount(), 2);
    EXPECT_TRUE(w.timer()->isActive());
    child<QCheckBox>(w, "OprosC")->setChecked(false);
    EXPECT_FALSE(w.timer()->isActive());
}

TEST(StandWindows, PollIntervalComesFromTheSettingsAndZeroNeverFires)
{
    StandBench bench;
    writeIni(bench.iniPath("TestAin.ini"), "TESTAIN", {{"Timer1_Interval", "0"}});
    TTestAinForm w;
    w.show();
    child<QCheckBox>(w, "OprosC")->setChecked(true);
    QTest::qWait(150);
    // A QTimer with interval 0 would fire on every pass of the event loop. Here zero means no
    // polling, so the timer must not run even though the box is ticked.
    EXPECT_FALSE(w.timer()->isActive());
    EXPECT_TRUE(bench.sim.requests().empty());
    w.reject();

    writeIni(bench.iniPath("TestAin.ini"), "TESTAIN", {{"Timer1_Interval", "1000"}});
    w.show();
    // The file is read again at each showing, so the new interval replaces the zero.
    EXPECT_EQ(w.timer()->interval(), 1000);
    // Closed and shown again, the poll stays stopped with its box ticked.
    EXPECT_TRUE(child<QCheckBox>(w, "OprosC")->isChecked());
    EXPECT_FALSE(w.timer()->isActive());
}

TEST(StandWindows, ClosingDuringAPolledExchangeLeavesThePollStopped)
{
    StandBench bench;
    TTestAinForm w;
    w.show();
    child<QCheckBox>(w, "OprosC")->setChecked(true);
    bool closed = false;
    bench.link.onPump = [&] {
        // The pump hook runs while the exchange waits for its reply, so this closes the window in
        // the middle of it. The flag makes that happen once.
        if (!closed && w.busy()) {
            closed = true;
            w.reject();
        }
    };
    ASSERT_TRUE(waitUntil([&] { return closed && !w.busy(); }));
    // The exchange under way is still finished and counted; only the polling ends.
    EXPECT_EQ(w.goodCount(), 1);
    EXPECT_FALSE(w.timer()->isActive());
    // Leaves time for a timer restarted at the end of the exchange to show itself as a second
    // request.
    QTest::qWait(250);
    EXPECT_EQ(bench.sim.requests().size(), 1u);
}

TEST(StandWindows, FullStartDuringAnExchangeDoesNothing)
{
    StandBench bench;
    TDuvedaForm3 w;
    w.show();
    // The nested click arrives from inside the wait of the first exchange. It must return at once;
    // otherwise each nested exchange would pump and start another.
    bench.link.onPump = [&] { fullStart(w); };
    fullStart(w);
    bench.link.onPump = nullptr;
    EXPECT_EQ(bench.sim.requests().size(), 1u);
    EXPECT_EQ(w.goodCount(), 1);
    // The ignored clicks must leave the busy state in order, so that it clears when the one real
    // exchange ends.
    EXPECT_FALSE(w.busy());
}

TEST(StandWindows, TheLogLimitNeverLosesTheOutcomeInProgress)
{
    StandBench bench;
    TTestAinForm w;
    w.show();
    for (int i = 0; i < 100; ++i)
        w.log()->addLine(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(w.log()->lineCount(), 100);
    fullStart(w); // its "Read..." is the 101st line
    // Exceeding 100 lines empties the log before the new line goes in, and the outcome is then
    // appended to that line. Clearing between the two steps would lose "Read...".
    EXPECT_EQ(w.log()->allLines(), QStringList{"Read...Ok."});

    w.log()->addLine("x");
    // The event is sent to the viewport because that is the widget inside a scroll area which
    // receives the mouse.
    QTest::mouseDClick(w.log()->viewport(), Qt::LeftButton);
    EXPECT_EQ(w.log()->lineCount(), 0);
}

TEST(StandWindows, ClearGraphKeepsTheCount)
{
    StandBench bench;
    TTestFormAPS w;
    w.show();
    fullStart(w);
    fullStart(w);
    child<QPushButton>(w, "BitBtn2")->click();
    // Only the points go; the channels and the axis are still there for the next exchange.
    EXPECT_EQ(w.plot()->pointCount(0), 0);
    EXPECT_EQ(w.plot()->channelCount(), 24);
    EXPECT_EQ(w.plot()->xAxisCount(), 1);
    fullStart(w);
    w.plot()->updateNow();
    EXPECT_EQ(w.plot()->pointCount(0), 1);
    // The clearing does not restart the exchange count, so the third exchange lands at x = 3
    // although it is the only point.
    EXPECT_EQ(w.plot()->lastPoint(1).x(), 3);
}

TEST(StandWindows, LampsOutsideTheTableAreIgnored)
{
    StandBench bench;
    TTestAinForm w;
    // The call covers 16 lamps from the given number, 185 to 200. Bits 0 to 7 reach lamps 185 to
    // 192 and the rest must be dropped.
    w.on_off_status_light8(185, 0xFFFF); // 193 to 200 do not exist here
    EXPECT_TRUE(w.lamp(192)->lit());
    EXPECT_EQ(w.lamp(193), nullptr);
    w.on_off_status_light8(-10, 0xFFFF); // -10 to 0 do not exist either
    // Starting at -10, lamp 1 belongs to bit 11, so the valid tail of the range is still lit.
    EXPECT_TRUE(w.lamp(1)->lit());
}

TEST(StandWindows, CaptionsFromSettingsAreShownAsPlainText)
{
    StandBench bench;
    writeIni(bench.iniPath("TestAll.ini"), "DUVEDA",
             {{"LabelLight1_Caption", "<b>Ток</b>"}, {"LabelCu1_Caption", "<img src=x>"}});
    TTestFormAll w;
    w.show();
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->objectName().startsWith("Label") && !l->objectName().startsWith("LabelCount")) {
            // QLabel's default format guesses from the content, and would render a caption with
            // tags as rich text.
            ASSERT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
        }
    EXPECT_EQ(child<QLabel>(w, "LabelLight1")->text(), "<b>Ток</b>");
}

TEST(StandWindows, HiddenFamilyControlsAndTheAddressField)
{
    for (StandKind kind : kAllStands) {
        SCOPED_TRACE(StandName(kind));
        StandBench bench;
        auto w = MakeStand(kind);
        w->show();
        const bool hidden = kind == StandKind::Duveda3 || kind == StandKind::TestAps;
        EXPECT_EQ(child<TRxSpinEdit>(*w, "AdrAin")->isHidden(), hidden);
        for (const char* name : {"BtnGet", "BitBtn9", "BitBtn1", "CBOctagon"}) {
            QWidget* c = w->findChild<QWidget*>(name);
            // Two different states: AdrAin exists in every window and is hidden in two, while
            // these four controls exist in those two only, and hidden there.
            EXPECT_EQ(c != nullptr, hidden) << name;
            if (c) {
                EXPECT_TRUE(c->isHidden()) << name;
            }
        }
    }
    // The address field steers the requests only once the engineer changes it.
    StandBench bench;
    TTestAinForm w;
    w.show();
    AdrCon = 5;
    fullStart(w);
    // Until the field is changed the global address is used, whatever the field shows.
    EXPECT_EQ(bench.sim.requests().back()[0], 5);
    field(w, "AdrAin")->setValue(33);
    fullStart(w);
    EXPECT_EQ(bench.sim.requests().back()[0], 33);
}

TEST(StandWindows, LaunchersHandTheMainWindowAddressOverAndBack)
{
    StandBench bench;
    QWidget main;
    auto* adr = new TRxSpinEdit(0, 255, 7, 0, &main);
    // The launcher receives only the main window, so the address field has to be its child and
    // carry this object name.
    adr->setObjectName("AdrConEdit");
    // The launchers take no window argument, so the global pointers must be set before they are
    // called.
    TestAinForm = new TTestAinForm;
    DuvedaForm3 = new TDuvedaForm3;

    uint8_t during = 0;
    // The launcher does not return until its window closes. A zero timer queued beforehand runs
    // inside that wait, which makes it the place to look at and operate the open window.
    QTimer::singleShot(0, [&] {
        during = AdrCon;
        field(*TestAinForm, "AdrAin")->setValue(33);
        fullStart(*TestAinForm);
        TestAinForm->accept();
    });
    LaunchTestAin(&main);
    EXPECT_EQ(during, 7);
    EXPECT_EQ(bench.sim.requests().back()[0], 33);
    // The address 33 chosen in the window served its requests only; after the close the main
    // window's 7 is in force again.
    EXPECT_EQ(AdrCon, 7);

    adr->setValue(12.6);
    // Starts non-zero, so the 0 expected later can only have come from the showing.
    uint16_t word1 = 0xFFFF;
    QTimer::singleShot(0, [&] {
        during = AdrCon;
        word1 = StandCmdWords[1];
        DuvedaForm3->accept();
    });
    LaunchDuvedaForm3(&main);
    // 12.6 is rounded to 13, not cut down to 12.
    EXPECT_EQ(during, 13);
    EXPECT_EQ(word1, 0); // the launcher's copy is cleared by the showing
    EXPECT_EQ(AdrCon, 13);

    // The test owns both windows. The globals are reset afterwards so that no later test finds a
    // pointer to a deleted window.
    delete TestAinForm;
    delete DuvedaForm3;
    TestAinForm = nullptr;
    DuvedaForm3 = nullptr;
}

TEST(StandWindows, TelegaAinIsCreatedQuiet)
{
    StandBench bench;
    TTelegaAINForm w;
    EXPECT_EQ(w.windowTitle(), "Телега АИН");
    EXPECT_EQ(w.storage().iniFileName(), AppDir + "TelegaAIN.ini");
    EXPECT_EQ(w.storage().section(), "TelegaAIN");
    EXPECT_FALSE(child<QCheckBox>(w, "OprosC")->isChecked());
    // Constructing the window neither shows it nor ticks its poll box.
    EXPECT_FALSE(w.isVisible());
}

TEST(StandPlot, KeepsTheNewestPointsOfEachChannel)
{
    TiPlot plot;
    plot.addXAxis();
    plot.addChannel("a");
    plot.addChannel("b");
    plot.setHistoryLimit(5);
    // A limit below the minimum is raised to kMinHistory, not rejected.
    EXPECT_EQ(plot.historyLimit(), TiPlot::kMinHistory);
    for (int i = 1; i <= 25000; ++i)
        plot.addXY(0, i, -i);
    plot.addXY(1, 1, 1);
    // A point for an unknown channel is dropped without touching the existing ones.
    plot.addXY(7, 1, 1); // no such channel
    plot.updateNow();
    EXPECT_EQ(plot.pointCount(0), TiPlot::kMinHistory);
    // Of 25000 points the oldest kept has x = 15001, so 10000 remain and the first 15000 were
    // discarded. The limit holds for each channel apart, so the single point of channel 1 stays.
    EXPECT_EQ(plot.point(0, 0), QPointF(15001, -15001));
    EXPECT_EQ(plot.lastPoint(0), QPointF(25000, -25000));
    EXPECT_EQ(plot.pointCount(1), 1);
    plot.reset();
    EXPECT_EQ(plot.pointCount(0), 0);
    // reset() empties the channels but keeps them; removing channels and axes takes the separate
    // calls below.
    EXPECT_EQ(plot.channelCount(), 2);
    plot.deleteAllChannels();
    plot.deleteAllXAxes();
    EXPECT_EQ(plot.channelCount(), 0);
    EXPECT_EQ(plot.xAxisCount(), 0);
}
