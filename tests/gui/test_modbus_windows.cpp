// The MODBUS windows offscreen, on a manual clock and a fake port answered by
// a small in-memory MODBUS slave, with scripted dialogs.
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "stands/modbus/lamp_button.h"
#include "stands/modbus/modbus_frames.h"
#include "stands/modbus/test_klimat_form.h"
#include "stands/modbus/velmor_form.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Answers functions 3, 6 and 16 from a register map; can stay silent, spoil
// its CRC, refuse with an exception, answer as another station or spoil the
// echo of a write.
struct MemorySlave {
    uint8_t address = 1;
    // Reading a register nobody has set creates it as 0, so tests set only the registers they care
    // about.
    std::map<uint16_t, uint16_t> regs;
    std::vector<Bytes> requests; // each as it left the port
    bool silent = false;
    bool badCrc = false;
    // 0 means no refusal; any other value is sent as the exception code.
    uint8_t exception = 0;
    bool otherStation = false;
    bool badEcho = false;

    // Builds the reply as address, function and body, then appends the CRC. It reads up to req[5]
    // unchecked, so the caller must pass a whole request; the port callback in ModbusBench ensures
    // this by its length test.
    Bytes answer(const Bytes& req)
    {
        const auto word = [&](size_t i) { return uint16_t(req[i] << 8 | req[i + 1]); };
        Bytes r{uint8_t(otherStation ? req[0] + 1 : req[0]), req[1]};
        // The refusal comes before the function branches, so a refused write leaves regs
        // unchanged. For function 3 and code 2 the body is 0x83, 0x02.
        if (exception) {
            r[1] |= 0x80;
            r.push_back(exception);
        } else if (req[1] == 0x03) {
            const uint16_t first = word(2), n = word(4);
            r.push_back(uint8_t(2 * n));
            for (uint16_t k = 0; k < n; ++k) {
                // The cast wraps the address at 16 bits, so a block that runs past 0xFFFF goes on
                // at register 0.
                const uint16_t v = regs[uint16_t(first + k)];
                r.push_back(uint8_t(v >> 8));
                r.push_back(uint8_t(v));
            }
        } else if (req[1] == 0x06) {
            regs[word(2)] = word(4);
            // The reply to function 6 repeats the request without its CRC. The assign replaces the
            // header made above, so otherStation shows only in reads and refusals.
            r.assign(req.begin(), req.begin() + 6);
        } else if (req[1] == 0x10) {
            const uint16_t first = word(2), n = word(4);
            // The values start at byte 7, after address, function, first register, count and the
            // byte count. Register first + 1 therefore comes from bytes 9 and 10.
            for (uint16_t k = 0; k < n; ++k)
                regs[uint16_t(first + k)] = word(7 + 2 * k);
            r.assign(req.begin(), req.begin() + 6);
        }
        // The flip comes before the CRC is computed, so the frame itself is valid and only
        // comparing the echo with the request can reveal it. Byte 5 is the low byte of the value
        // for function 6 and of the count for function 16. A refusal has three bytes here, so it
        // must be left out.
        if (badEcho && !exception && req[1] != 0x03)
            r[5] ^= 1;
        const uint16_t crc = CalcCrc16(r.data(), r.size());
        // The CRC goes out low byte first. The XOR with 0x55 changes that byte but keeps the frame
        // length, so the receiver gets a complete reply with a wrong checksum.
        r.push_back(uint8_t(crc ^ (badCrc ? 0x55 : 0)));
        r.push_back(uint8_t(crc >> 8));
        return r;
    }
};

// Gives each test a port, an empty application directory and a slave at station 1. The port
// callback refers to the member slave, so a test may assign a new MemorySlave to it in mid-run and
// the next request meets the new one.
struct ModbusBench : ::testing::Test {
    LinkFixture link;
    QTemporaryDir dir;
    MemorySlave slave;

    ModbusBench()
    {
        AppDir = dir.path() + QLatin1Char('/');
        // The register ranges are globals that the windows change, so they are reset here to keep
        // one test's block from reaching the next.
        ResetModbusRanges();
        // Must equal MemorySlave::address, or the callback below would leave each request
        // unanswered.
        AdrCon = 1;
        // Each write is one whole frame: the slave answers 2 ms after it has
        // left the port (11 bits a byte).
        link.port.onWrite = [this](const Bytes& req) {
            // Recorded before the silence check, so tests also see requests that got no reply.
            slave.requests.push_back(req);
            // The division rounds down and the 1 makes up for it. At 9600 baud, for example, 8
            // bytes take 8 * 11 * 1000 / 9600 = 9, plus 1, so 10 ms.
            const int lineMs = int(req.size() * 11 * 1000 / size_t(link.port.baudRate())) + 1;
            if (!slave.silent && req.size() >= 8 && req[0] == slave.address)
                link.port.deliver(lineMs + 2, slave.answer(req));
        };
    }
    ~ModbusBench() override { AppDir.clear(); }
    QString ini(const QString& name) const { return AppDir + name; }
};

// Appends the CRC, low byte first, to the bytes of an expected request. It uses the same CalcCrc16
// as the slave, so a few tests spell out the CRC bytes instead and check the calculation
// independently.
Bytes frame(std::initializer_list<uint8_t> head)
{
    Bytes b(head);
    const uint16_t crc = CalcCrc16(b.data(), b.size());
    b.push_back(uint8_t(crc));
    b.push_back(uint8_t(crc >> 8));
    return b;
}

// Runs the event loop in 5 ms steps until the condition holds, so Qt timers keep firing meanwhile.
// A condition that already holds returns true at once; the limit is real time, not the fake port's
// clock.
bool waitUntil(const std::function<bool()>& cond, int ms)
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

// Reads the colour from the palette, so nothing has to be painted first.
QColor background(QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

} // namespace

// ---- the master window

TEST_F(ModbusBench, MasterWithoutSettingsFileShowsDefaultsAndCreatesItOnDeactivation)
{
    TVelmorForm w;
    w.show();
    // With no file, the analog block is 21 registers from 16 and the digital block 9 registers
    // from 0. The edges checked below follow: word panels 0 to 20, and bit panels 0 to 9 * 16 - 1
    // = 143.
    EXPECT_EQ(w.Anaspin->value(), 21);
    EXPECT_EQ(w.Digispin->value(), 9);
    EXPECT_EQ(AnalogStart, 16);
    EXPECT_EQ(DigitalStart, 0);
    for (int n : {0, 143, 255})
        EXPECT_EQ(w.bitPanel(n)->toolTip(), QStringLiteral("не важно"));
    for (int i : {0, 15}) {
        EXPECT_EQ(w.digiBox(i)->text(), QStringLiteral("не важно"));
        EXPECT_EQ(w.digiBox(i)->toolTip(), QStringLiteral("не важно"));
    }
    EXPECT_EQ(w.wordPanel(20)->text(), "0");
    EXPECT_EQ(background(w.wordPanel(20)), QColor(Qt::white));
    EXPECT_TRUE(w.wordPanel(21)->text().isEmpty());
    EXPECT_EQ(background(w.wordPanel(21)), TVelmorForm::kButtonFace);
    EXPECT_EQ(w.bitState(143), TVelmorForm::BitState::NotRead);
    EXPECT_EQ(w.bitState(144), TVelmorForm::BitState::Outside);
    // Both captions agree with the panel number modulo 32: 47 gives 15 and 48 gives 16.
    EXPECT_EQ(w.bitPanel(47)->text(), "15");
    EXPECT_EQ(w.bitPanel(48)->text(), "16");
    // Showing the window must not create the file, otherwise the values read below would not prove
    // that closing it wrote them.
    ASSERT_FALSE(QFile::exists(ini("modbus.ini")));
    w.reject();
    TIniFile f(ini("modbus.ini"));
    EXPECT_EQ(f.readString("Adr", "AnalogStart", "-"), "16");
    EXPECT_EQ(f.readString("Adr", "AnalogLength", "-"), "21");
    EXPECT_EQ(f.readString("Adr", "Digitalstart", "-"), "0");
    EXPECT_EQ(f.readString("Adr", "DigitalLength", "-"), "9");
    EXPECT_TRUE(QFile::exists(ini("modbusform.ini")));
}

TEST_F(ModbusBench, MasterHoldsFileLengthsToWhatARequestCarries)
{
    {
        // The inner scope ends the test's use of the file before the window is built and reads it.
        TIniFile f(ini("modbus.ini"));
        f.writeInteger("Adr", "AnalogLength", 40);
        f.writeInteger("Adr", "DigitalLength", -3);
        f.writeString("Digit", "DigiPan_7", "Авария");
        f.writeString("Digit", "DigiBox_3", "Пуск");
    }
    TVelmorForm w;
    w.show();
    // 40 is cut to 32 and -3 is raised to 0. With a digital length of 0, even bit 0 lies outside
    // the block.
    EXPECT_EQ(AnalogLength, 32);
    EXPECT_EQ(DigitalLength, 0);
    EXPECT_EQ(w.bitPanel(7)->toolTip(), QStringLiteral("Авария"));
    EXPECT_EQ(w.digiBox(3)->text(), QStringLiteral("Пуск"));
    EXPECT_EQ(w.bitState(0), TVelmorForm::BitState::Outside);
    w.digiBox(3)->setChecked(true);
    w.digiBox(15)->setChecked(true);
    // Box i stands for bit i of the value: box 3 adds 8 and box 15 adds 32768.
    EXPECT_EQ(w.DiggValueEdit->value(), 8 + 32768);
}

TEST_F(ModbusBench, MasterAnalogReadShowsSignedValues)
{
    TVelmorForm w;
    w.show();
    w.Anaspin->setValue(10);
    // 0xFFFE is -2 as a signed 16-bit value. Word panel k shows register 16 + k, so register 25
    // lands on panel 9.
    slave.regs[16] = 0xFFFE;
    slave.regs[25] = 1234;
    slave.regs[26] = 999; // outside the block
    // The counters are static and run on from window to window, so tests compare with a starting
    // value and never with a fixed number.
    const int good = TVelmorForm::goodCount();
    const bool lamp = w.LightRSAnalog->lit();
    // The click returns only after the whole exchange, so the results can be checked without
    // waiting.
    w.btnAnalog->click();
    ASSERT_EQ(slave.requests.size(), 1u);
    // The CRC bytes are written out, so this line checks the checksum and its byte order without
    // help from frame().
    EXPECT_EQ(slave.requests[0], (Bytes{0x01, 0x03, 0x00, 0x10, 0x00, 0x0A, 0xC4, 0x08}));
    EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), "Read analog...Ok.");
    EXPECT_EQ(w.wordPanel(0)->text(), "-2");
    EXPECT_EQ(w.wordPanel(1)->text(), "0");
    EXPECT_EQ(w.wordPanel(9)->text(), "1234");
    EXPECT_TRUE(w.wordPanel(10)->text().isEmpty());
    EXPECT_EQ(TVelmorForm::goodCount(), good + 1);
    EXPECT_EQ(w.LabelCount1->text(), QString::number(good + 1));
    EXPECT_NE(w.LightRSAnalog->lit(), lamp);
    EXPECT_TRUE(w.WordSetButton->isEnabled());
    EXPECT_TRUE(w.DiggSetButton->isEnabled());

    // A count of 0 asks for nothing and decodes nothing.
    w.Anaspin->setValue(0);
    w.btnAnalog->click();
    ASSERT_EQ(slave.requests.size(), 2u);
    // The request still goes out. The slave answers with a byte count of 0, a frame of five bytes
    // with its CRC, and that counts as a good read.
    EXPECT_EQ(slave.requests[1], frame({0x01, 0x03, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), "Read analog...Ok.");
    EXPECT_EQ(TVelmorForm::goodCount(), good + 2);
}

TEST_F(ModbusBench, MasterDigitalReadPaintsBitsLowByteFirst)
{
    TVelmorForm w;
    w.show();
    // Register 2 fills panels 32 to 47, lowest bit first, so 0x8001 sets the two ends. In register
    // 8, 0x00FF sets panels 128 to 135 and leaves 136 at zero.
    slave.regs[2] = 0x8001;
    slave.regs[8] = 0x00FF;
    w.btnDigital->click();
    ASSERT_EQ(slave.requests.size(), 1u);
    EXPECT_EQ(slave.requests[0], frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x09}));
    using S = TVelmorForm::BitState;
    EXPECT_EQ(w.bitState(32), S::One);
    EXPECT_EQ(w.bitState(47), S::One);
    for (int n = 33; n <= 46; ++n)
        EXPECT_EQ(w.bitState(n), S::Zero) << n;
    EXPECT_EQ(w.bitState(128), S::One);
    EXPECT_EQ(w.bitState(136), S::Zero);
    EXPECT_EQ(w.bitState(144), S::Outside);
    EXPECT_EQ(background(w.bitPanel(32)), QColor(Qt::red));
    EXPECT_EQ(background(w.bitPanel(33)), QColor(Qt::green));

    // Growing the block marks the new panels unread and keeps the read ones.
    w.Digispin->setValue(10);
    EXPECT_EQ(w.bitState(144), S::NotRead);
    EXPECT_EQ(background(w.bitPanel(144)), QColor(Qt::yellow));
    EXPECT_EQ(w.bitState(32), S::One);
    // Two registers leave panels 0 to 31; panel 31 keeps the zero it was read with.
    w.Digispin->setValue(2);
    EXPECT_EQ(w.bitState(32), S::Outside);
    EXPECT_EQ(w.bitState(31), S::Zero);
}

TEST_F(ModbusBench, MasterReadOutcomes)
{
    TVelmorForm w;
    w.show();
    w.Anaspin->setValue(2);
    slave.regs[16] = 77;
    w.btnAnalog->click();
    ASSERT_EQ(w.wordPanel(0)->text(), "77");
    // The slave now holds another value than the panel, so a panel that still shows 77 proves that
    // a failed read changed nothing.
    slave.regs[16] = 5;

    // Whatever does not answer the request is a failed read: nothing of it is
    // shown, the writes stay off and the poll stopped.
    struct Case {
        const char* name;
        std::function<void(MemorySlave&)> fault;
        const char* analog;  // the outcome on the read's line
        const char* digital; // a wrong CRC gets a line of its own after the read's
    } cases[] = {
        {"no reply", [](MemorySlave& s) { s.silent = true; }, "Read analog...!!! Error !!!",
         "Read digital...!!! Error 1 !!!"},
        {"wrong CRC", [](MemorySlave& s) { s.badCrc = true; }, "Well...!!! Error !!!",
         "Well...!!! Error 2 !!!"},
        {"exception", [](MemorySlave& s) { s.exception = 2; }, "Read analog...!!! Error exception 2 !!!",
         "Read digital...!!! Error exception 2 !!!"},
        {"another station", [](MemorySlave& s) { s.otherStation = true; },
         "Read analog...!!! Error wrong reply !!!", "Read digital...!!! Error wrong reply !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous fault along with the registers, which is why register 16 is set
        // again.
        slave = MemorySlave{};
        slave.regs[16] = 5;
        c.fault(slave);
        const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
        const bool lamp = w.LightRSAnalog->lit();
        w.btnAnalog->click();
        EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), QString::fromUtf8(c.analog));
        // Only the wrong CRC outcome starts with W. It stands on its own line, so the read's
        // unfinished line must be the one before it.
        if (c.analog[0] == 'W') {
            EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 2), "Read analog...");
        }
        w.btnDigital->click();
        EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), QString::fromUtf8(c.digital));
        EXPECT_EQ(TVelmorForm::goodCount(), good);
        // Each case makes two failed reads, one analog and one digital.
        EXPECT_EQ(TVelmorForm::failCount(), fail + 2);
        EXPECT_EQ(w.LabelCount2->text(), QString::number(fail + 2));
        EXPECT_EQ(w.wordPanel(0)->text(), "77");
        EXPECT_EQ(w.LightRSAnalog->lit(), lamp);
        EXPECT_FALSE(w.WordSetButton->isEnabled());
        EXPECT_FALSE(w.DiggSetButton->isEnabled());
        EXPECT_FALSE(w.timer()->isActive());
    }
}

TEST_F(ModbusBench, MasterWritesOneRegisterOfEitherBlock)
{
    TVelmorForm w;
    w.show();
    w.WordAddrEdit->setValue(0x4F);
    w.WordValueEdit->setValue(-1);
    const int good = TVelmorForm::goodCount();
    // QPushButton::click does nothing on a disabled button, so this also shows that a new window
    // can write before its first read.
    w.WordSetButton->click();
    ASSERT_EQ(slave.requests.size(), 1u);
    // The edit holds an offset into the block: 0x4F + 16 = 0x5F. The value -1 goes out as 0xFFFF,
    // the same bits that 65535 gives for the digital block below.
    EXPECT_EQ(slave.requests[0], frame({0x01, 0x06, 0x00, 0x5F, 0xFF, 0xFF}));
    EXPECT_EQ(slave.regs[0x5F], 0xFFFF);
    EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), "Setting settings...Ok.");
    w.DiggAddrEdit->setValue(191);
    w.DiggValueEdit->setValue(65535);
    w.DiggSetButton->click();
    EXPECT_EQ(slave.requests[1], frame({0x01, 0x06, 0x00, 0xBF, 0xFF, 0xFF}));
    const struct {
        std::function<void(MemorySlave&)> fault;
        const char* outcome;
    } failures[] = {
        {[](MemorySlave& s) { s.silent = true; }, "Setting settings...!!! Error 1 !!!"},
        {[](MemorySlave& s) { s.badCrc = true; }, "Setting settings...!!! Error 2 !!!"},
        {[](MemorySlave& s) { s.exception = 3; }, "Setting settings...!!! Error exception 3 !!!"},
        {[](MemorySlave& s) { s.badEcho = true; }, "Setting settings...!!! Error wrong reply !!!"},
    };
    const int fail = TVelmorForm::failCount();
    for (const auto& f : failures) {
        slave = MemorySlave{};
        f.fault(slave);
        w.DiggSetButton->click();
        EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), QString::fromUtf8(f.outcome));
    }
    EXPECT_EQ(TVelmorForm::goodCount(), good); // writes are not counted
    // A failed write shows in the log alone; neither counter moves.
    EXPECT_EQ(TVelmorForm::failCount(), fail);
}

TEST_F(ModbusBench, MasterPollAlternatesAndWritesBeforeEachDigitalReadInCycleMode)
{
    TVelmorForm w;
    w.show();
    w.RxSpinEdit7->setValue(5);
    w.DiggValueEdit->setValue(0x1234);
    w.CheckBoxCycle->setChecked(true);
    // The phase is static and carries over from earlier windows, so the test reads which block
    // comes first instead of assuming it.
    const bool analogFirst = TVelmorForm::pollPhase();
    w.OprosC->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return slave.requests.size() >= 6; }, 20000));
    w.OprosC->setChecked(false);
    // Unchecking the poll may leave an exchange in progress. The test lets it finish, and the
    // short wait after it gives a stray tick time to show itself.
    ASSERT_TRUE(waitUntil([&] { return !w.busy() && !InsideE; }, 5000));
    QTest::qWait(30);
    EXPECT_FALSE(w.timer()->isActive());

    const Bytes write = frame({0x01, 0x06, 0x00, 0x00, 0x12, 0x34});
    const Bytes digital = frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x09});
    const Bytes analog = frame({0x01, 0x03, 0x00, 0x10, 0x00, 0x15});
    std::vector<Bytes> expected;
    bool phase = analogFirst;
    // Replays the pattern from the starting phase: one analog read, or a write followed by a
    // digital read. A digital turn adds two frames, so the list can end up one too long when the
    // poll stopped after the write; the resize cuts it to what was sent.
    while (expected.size() < slave.requests.size()) {
        if (phase) {
            expected.push_back(analog);
        } else {
            expected.push_back(write);
            expected.push_back(digital);
        }
        phase = !phase;
    }
    expected.resize(slave.requests.size());
    EXPECT_EQ(slave.requests, expected);
}

// ---- the register editor

TEST_F(ModbusBench, EditorReadFillsTenRows)
{
    // The master window runs first and sets the shared ranges to its own block. The editor must
    // still come up with 10 registers from 0x0E00.
    TVelmorForm master;
    master.show();
    master.reject();
    TTestKlimatForm w;
    w.show();
    EXPECT_EQ(AnalogStart, 0x0E00);
    EXPECT_EQ(AnalogLength, 10);
    EXPECT_EQ(w.label(1)->text(), " E00h");
    EXPECT_EQ(w.label(10)->text(), " E09h");
    EXPECT_TRUE(w.label(10)->isVisibleTo(&w));
    EXPECT_FALSE(w.label(11)->isVisibleTo(&w));
    EXPECT_EQ(w.edit(1)->text(), "0");
    // Designer names and label indexes do not match, so tests must go through label() and not
    // build a name from the index.
    EXPECT_EQ(w.findChild<QLabel*>("Label46"), w.label(41));
    EXPECT_EQ(w.Clock->value(), 0);

    slave.regs[0x0E00] = 7;
    slave.regs[0x0E09] = 65535;
    const int good = TTestKlimatForm::goodCount();
    const bool lamp = w.LightRSAnalog->lit();
    w.bStart->click();
    ASSERT_EQ(slave.requests.size(), 1u);
    EXPECT_EQ(slave.requests[0], (Bytes{0x01, 0x03, 0x0E, 0x00, 0x00, 0x0A, 0xC7, 0x25}));
    // Values read are padded to four digits, while 65535 keeps its five.
    EXPECT_EQ(w.edit(1)->text(), "0007");
    EXPECT_EQ(w.edit(2)->text(), "0000");
    EXPECT_EQ(w.edit(10)->text(), "65535");
    // registerValue counts from 0 but edit() and label() count from 1: register 0x0E09 is index 9
    // and row 10.
    EXPECT_EQ(w.registerValue(9), 65535);
    EXPECT_EQ(TTestKlimatForm::goodCount(), good + 1);
    EXPECT_EQ(w.VrCounter1->intValue(), good + 1);
    EXPECT_NE(w.LightRSAnalog->lit(), lamp);
    EXPECT_TRUE(w.bStop->lampLit());
    EXPECT_FALSE(w.bStart->lampLit());

    // Five digits show whole in a value field: with the cursor at the end,
    // the text is drawn without scrolling its start out of sight.
    QLineEdit* e = w.edit(10);
    // Moves the cursor and returns its x in the edit's coordinates. The first call, at the end of
    // the text, makes any scrolling happen in the grab, so the two positions taken afterwards show
    // whether both ends are in view.
    const auto cursorX = [e](int pos) {
        e->setCursorPosition(pos);
        return e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    cursorX(5);
    e->grab(); // the scroll is settled when the edit is painted
    const int end = cursorX(5), start = cursorX(0);
    EXPECT_GT(start, 0);
    EXPECT_LT(end, e->width());
    for (const char* caption :
         {"Обменов всего:", "Ошибок обмена всего:", "Записей во Flash:", "Время теста:"}) {
        bool found = false;
        for (QLabel* l : w.GroupBox3->findChildren<QLabel*>())
            found = found || l->text() == QString::fromUtf8(caption);
        EXPECT_TRUE(found) << caption;
    }

    // A failed read leaves the fields as they were.
    const struct {
        std::function<void(MemorySlave&)> fault;
        const char* outcome;
    } failures[] = {
        {[](MemorySlave& s) { s.badCrc = true; }, "Read analog...!!! Error !!!"},
        {[](MemorySlave& s) { s.exception = 2; }, "Read analog...!!! Error exception 2 !!!"},
        {[](MemorySlave& s) { s.otherStation = true; }, "Read analog...!!! Error wrong reply !!!"},
    };
    const int fail = TTestKlimatForm::failCount();
    for (const auto& f : failures) {
        // Only the fault flags are cleared, so the other registers and the request list stay.
        // Register 0x0E00 changes to 8, so a row still at 0007 proves the reply was not used.
        slave.badCrc = slave.otherStation = false;
        slave.exception = 0;
        slave.regs[0x0E00] = 8;
        f.fault(slave);
        w.bStart->click();
        EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), QString::fromUtf8(f.outcome));
        EXPECT_EQ(w.edit(1)->text(), "0007");
        EXPECT_TRUE(w.bStop->lampLit());
        EXPECT_FALSE(w.bStart->lampLit());
    }
    EXPECT_EQ(TTestKlimatForm::failCount(), fail + 3);
    EXPECT_EQ(w.VrCounter2->intValue(), fail + 3);
    EXPECT_EQ(TTestKlimatForm::goodCount(), good + 1);
}

TEST_F(ModbusBench, EditorWriteSendsTheFieldsAsTyped)
{
    TTestKlimatForm w;
    w.show();
    w.bStop->click();
    ASSERT_EQ(slave.requests.size(), 1u);
    // Function 16 to 0x0E00, 10 registers, 0x14 = 20 data bytes. The CRC is again written out.
    Bytes zeros{0x01, 0x10, 0x0E, 0x00, 0x00, 0x0A, 0x14};
    zeros.insert(zeros.end(), 20, 0x00);
    zeros.push_back(0x24);
    zeros.push_back(0x23);
    EXPECT_EQ(slave.requests[0], zeros);
    EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), "Write analog...Ok.");
    EXPECT_FALSE(w.bStop->lampLit()); // the click inverted it

    w.edit(1)->setText("70000");
    w.edit(2)->setText("-1");
    w.edit(3)->setText("$1A");
    w.bStop->click();
    ASSERT_EQ(slave.requests.size(), 2u);
    // The first three values follow the 7-byte header. 70000 keeps its low 16 bits, 70000 - 65536
    // = 4464 = 0x1170; -1 becomes 0xFFFF, and the dollar sign marks hexadecimal.
    EXPECT_EQ(Bytes(slave.requests[1].begin() + 7, slave.requests[1].begin() + 13),
              (Bytes{0x11, 0x70, 0xFF, 0xFF, 0x00, 0x1A}));
    EXPECT_EQ(slave.regs[0x0E01], 0xFFFF);
    EXPECT_TRUE(w.bStop->lampLit());

    // A field that is no integer stops the write before anything is sent.
    w.edit(5)->setText("12,5");
    const int good = TTestKlimatForm::goodCount(), fail = TTestKlimatForm::failCount();
    w.bStop->click();
    EXPECT_EQ(slave.requests.size(), 2u);
    EXPECT_EQ(link.dialogs.messages(), QStringList{"'12,5' is not a valid integer value"});
    // The line stays without an outcome and neither counter moves, since no exchange took place.
    EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), "Write analog...");
    EXPECT_EQ(TTestKlimatForm::goodCount(), good);
    EXPECT_EQ(TTestKlimatForm::failCount(), fail);

    // The field must be valid again, or the clicks below would stop before sending and never meet
    // the faults.
    w.edit(5)->setText("0");
    const struct {
        std::function<void(MemorySlave&)> fault;
        const char* outcome;
    } failures[] = {
        {[](MemorySlave& s) { s.silent = true; }, "Write analog...!!! Error !!!"},
        {[](MemorySlave& s) { s.badCrc = true; }, "Write analog...!!! Error !!!"},
        {[](MemorySlave& s) { s.exception = 2; }, "Write analog...!!! Error exception 2 !!!"},
        {[](MemorySlave& s) { s.badEcho = true; }, "Write analog...!!! Error wrong reply !!!"},
    };
    for (const auto& f : failures) {
        slave = MemorySlave{};
        f.fault(slave);
        w.bStop->click();
        EXPECT_EQ(w.log()->lineText(w.log()->lineCount() - 1), QString::fromUtf8(f.outcome));
    }
    // Unlike the master's register writes, failed writes here do count.
    EXPECT_EQ(TTestKlimatForm::failCount(), fail + 4);
    EXPECT_EQ(TTestKlimatForm::goodCount(), good);
}
