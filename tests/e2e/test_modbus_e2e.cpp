// The MODBUS windows over the real serial port and clock against a real
// libmodbus RTU slave in a process of its own, on a pair of pseudo-terminals
// joined by socat; the windows reach it as a COM number of the catalogue.
#include "fakes/modbus_peer.h"
#include "fakes/real_link.h"
#include "link/crc_transaction.h"
#include "link/rtu_transaction.h"
#include "link/word_tab.h"
#include "platform/ini_file.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "stands/modbus/lamp_button.h"
#include "stands/modbus/modbus_frames.h"
#include "stands/modbus/test_klimat_form.h"
#include "stands/modbus/velmor_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Exercises the two MODBUS windows against a libmodbus slave process, from button click to the
// registers the slave holds. The fixture joins both sides with a pseudo-terminal pair and maps one
// end as a COM number, then opens the port that the shared link host hands to the windows. Each
// test checks the window's log or panels on one side and the slave's own record on the other, so
// an error in either direction shows. Poll counters belong to the window classes and outlive a
// window, so tests compare differences.
QT_BEGIN_NAMESPACE
// Frames and log lines read as text in a failure.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// gtest finds PrintTo through the argument's namespace, so it must sit where QString does, also in
// a Qt built with its own namespace.
QT_END_NAMESPACE

namespace
{

constexpr int kCom = 7;

struct ModbusOnLibModbus : ::testing::Test {
    QTemporaryDir dir;
    RealLink link;
    TBComPort& port = link.port;
    FakeLinkUi& ui = link.ui;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<ModbusSlaveProcess> slave;

    ModbusOnLibModbus()
    {
        ResetModbusRanges();
        AppDir = dir.path() + '/';
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
    }
    ~ModbusOnLibModbus() override
    {
        port.close();
        slave.reset();
        pty.reset();
        AppDir.clear();
    }
    void start(const ModbusSlaveProcess::Options& o)
    {
        pty = std::make_unique<PtyPair>(dir.path());
        ASSERT_TRUE(pty->ok()) << "socat did not come up";
        slave = std::make_unique<ModbusSlaveProcess>(QStringLiteral(MODBUS_SLAVE_PATH), pty->slaveEnd(),
                                                     dir.path() + "/slave.log", o);
        ASSERT_TRUE(slave->ok()) << slave->error().toStdString();
        TIniFile(AppDir + "comports.ini")
            .writeString("Ports", QStringLiteral("COM%1").arg(kCom), pty->masterEnd());
        port.setCatalogueDir(AppDir);
        port.setPortNumber(kCom);
        port.setBaudRate(115200);
        port.open(); // "LockRS": the windows keep the port between requests
    }
    // What the slave took off the line: the frames, and nothing that broke one.
    // A byte after the last frame shows once the slave gives it up (200 ms).
    void expectFramesOnTheLine(const QStringList& frames)
    {
        QTest::qWait(400);
        EXPECT_EQ(slave->broken(), QStringList{});
        EXPECT_EQ(slave->requests(), frames);
    }
};

QString lastLine(LogMemo* m)
{
    return m->lineText(m->lineCount() - 1);
}

QString readFrame(uint8_t adr, int first, int count)
{
    uint8_t b[8];
    LayReadRegisters(b, adr, first, count);
    return HexFrame(b, 8);
}

bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that comes true during the last wait still
    // counts. qWait() runs the event loop, which the polling needs to go on.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(2);
    }
    return true;
}

} // namespace

TEST_F(ModbusOnLibModbus, CyclicPollAtItsDefaultPauseLosesNothing)
{
    start(
        {.address = 1, .first = 0, .count = 64, .values = {"16=0xFFFE", "36=120", "2=0x8001"}, .faults = {}});
    AdrCon = 1;
    TVelmorForm w;
    w.show();
    ASSERT_EQ(w.RxSpinEdit7->value(), 100);
    const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
    const bool analogFirst = TVelmorForm::pollPhase();
    const auto polls = [&] { return TVelmorForm::goodCount() - good + TVelmorForm::failCount() - fail; };
    w.OprosC->setChecked(true);
    const bool done = waitUntil([&] { return polls() >= 200; }, 90000);
    w.OprosC->setChecked(false);
    ASSERT_TRUE(done) << polls() << " polls";
    ASSERT_TRUE(waitUntil([&] { return !w.busy() && !InsideE; }, 5000));
    const int n = polls();
    EXPECT_GE(n, 200);
    EXPECT_EQ(TVelmorForm::goodCount() - good, n);
    EXPECT_EQ(TVelmorForm::failCount() - fail, 0);
    EXPECT_EQ(w.wordPanel(0)->text(), "-2");
    EXPECT_EQ(w.wordPanel(20)->text(), "120");
    EXPECT_EQ(w.bitState(32), TVelmorForm::BitState::One);

    QStringList frames;
    for (int i = 0; i < n; ++i)
        frames << ((i % 2 == 0) == analogFirst ? readFrame(1, 16, 21) : readFrame(1, 0, 9));
    expectFramesOnTheLine(frames);
}

TEST_F(ModbusOnLibModbus, BackToBackReadsFromTheButtonsAreAllAccepted)
{
    start({.address = 1, .first = 0, .count = 64, .values = {"17=7", "8=0x00FF"}, .faults = {}});
    AdrCon = 1;
    TVelmorForm w;
    w.show();
    const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
    QStringList frames;
    for (int i = 0; i < 100; ++i) {
        const bool analog = i % 2 == 0;
        (analog ? w.btnAnalog : w.btnDigital)->click();
        ASSERT_EQ(lastLine(w.log()), analog ? "Read analog...Ok." : "Read digital...Ok.") << i;
        frames << (analog ? readFrame(1, 16, 21) : readFrame(1, 0, 9));
    }
    EXPECT_EQ(TVelmorForm::goodCount() - good, 100);
    EXPECT_EQ(TVelmorForm::failCount() - fail, 0);
    EXPECT_EQ(w.wordPanel(1)->text(), "7");
    EXPECT_EQ(w.bitState(128), TVelmorForm::BitState::One);
    expectFramesOnTheLine(frames);
}

TEST_F(ModbusOnLibModbus, WritesReachTheSlavesRegistersAndReadBack)
{
    start({.address = 0xC1,
           .first = 0,
           .count = 0x0E0A,
           .values = {},
           .faults = {}}); // a station above 0x50 too
    AdrCon = 0xC1;
    {
        TVelmorForm w;
        w.show();
        w.WordAddrEdit->setValue(3);
        w.WordValueEdit->setValue(-300);
        w.WordSetButton->click();
        EXPECT_EQ(lastLine(w.log()), "Setting settings...Ok.");
        w.DiggAddrEdit->setValue(5);
        w.DiggValueEdit->setValue(0xBEEF);
        w.DiggSetButton->click();
        EXPECT_EQ(lastLine(w.log()), "Setting settings...Ok.");
        w.btnAnalog->click();
        EXPECT_EQ(lastLine(w.log()), "Read analog...Ok.");
        EXPECT_EQ(w.wordPanel(3)->text(), "-300");
        w.reject();
    }
    TTestKlimatForm w;
    w.show();
    const QStringList typed{"1", "70000", "-1", "$1A", "65535", "0", "12", "$FFFF", "300", "9"};
    for (int k = 1; k <= 10; ++k)
        w.edit(k)->setText(typed[k - 1]);
    const int good = TTestKlimatForm::goodCount(), fail = TTestKlimatForm::failCount();
    w.bStop->click();
    ASSERT_EQ(lastLine(w.log()), "Write analog...Ok.");
    for (int k = 1; k <= 10; ++k)
        w.edit(k)->setText("0");
    w.bStart->click();
    ASSERT_EQ(lastLine(w.log()), "Read analog...Ok.");
    const QStringList shown{"0001", "4464", "65535", "0026", "65535",
                            "0000", "0012", "65535", "0300", "0009"};
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(w.edit(k)->text(), shown[k - 1]) << k;
    EXPECT_EQ(TTestKlimatForm::goodCount() - good, 2);
    EXPECT_EQ(TTestKlimatForm::failCount() - fail, 0);

    EXPECT_EQ(slave->written(), (QStringList{"0013 FED4", "0005 BEEF",
                                             "0E00 0001 1170 FFFF 001A FFFF 0000 000C FFFF 012C 0009"}));
    QTest::qWait(400);
    EXPECT_EQ(slave->broken(), QStringList{});
    EXPECT_EQ(slave->requests().size(), 5);
}

TEST_F(ModbusOnLibModbus, AReadPastTheSlavesRegistersEndsWithItsExceptionAtOnce)
{
    start({.address = 1, .first = 0, .count = 40, .values = {}, .faults = {}});
    AdrCon = 1;
    ui.tWait = 100; // 5.5 s per byte: only the exception's framing ends the read soon
    TVelmorForm w;
    w.show();
    w.Anaspin->setValue(32); // registers 16..47 of 0..39
    const int fail = TVelmorForm::failCount();
    QElapsedTimer t;
    t.start();
    w.btnAnalog->click();
    const qint64 ms = t.elapsed();
    EXPECT_EQ(lastLine(w.log()), "Read analog...!!! Error exception 2 !!!");
    EXPECT_LT(ms, 2000); // far below the time-out
    EXPECT_EQ(TVelmorForm::failCount(), fail + 1);
    EXPECT_EQ(w.LabelCount2->text(), QString::number(fail + 1));
    w.reject();

    TTestKlimatForm k; // 0x0E00 is no register of this slave
    k.show();
    const int kfail = TTestKlimatForm::failCount();
    k.bStart->click();
    EXPECT_EQ(lastLine(k.log()), "Read analog...!!! Error exception 2 !!!");
    EXPECT_EQ(TTestKlimatForm::failCount(), kfail + 1);
    k.bStop->click();
    EXPECT_EQ(lastLine(k.log()), "Write analog...!!! Error exception 2 !!!");
    EXPECT_EQ(TTestKlimatForm::failCount(), kfail + 2);
    EXPECT_EQ(slave->written(), QStringList{});
}

TEST_F(ModbusOnLibModbus, AnotherStationsSilenceIsAFailedRead)
{
    start({.address = 2, .first = 0, .count = 64, .values = {}, .faults = {}});
    AdrCon = 1; // the slave ignores what is not addressed to it
    ui.tWait = 2;
    TVelmorForm w;
    w.show();
    const int fail = TVelmorForm::failCount();
    w.btnDigital->click();
    EXPECT_EQ(lastLine(w.log()), "Read digital...!!! Error 1 !!!");
    EXPECT_EQ(TVelmorForm::failCount(), fail + 1);
    EXPECT_FALSE(w.WordSetButton->isEnabled());
    EXPECT_TRUE(slave->requests().isEmpty());
}

// An adapter pulled out during the poll is one event: the user is told once,
// the poll stops and says why, and the window does not come back to a port
// that is gone, not even for the digital read that follows a write.
TEST_F(ModbusOnLibModbus, ADeviceLostDuringThePollStopsItWithOneBox)
{
    // The device goes between two poll steps; the next request meets it gone.
    const struct {
        const char* what;
        bool cycle;         // "Цикл": a write of the digital block before each digital read
        const char* after;  // the log's last line when the device goes
        const char* lostOn; // the head line of the request that finds it gone
        bool read;
    } cases[] = {
        {"on a digital read", false, "Read analog...Ok.", "Read digital...", true},
        {"on an analog read", false, "Read digital...Ok.", "Read analog...", true},
        {"on the write before a digital read", true, "Read analog...Ok.", "Setting settings...", false},
        {"on an analog read after a write", true, "Read digital...Ok.", "Read analog...", true},
    };
    const QString lost = QString::fromUtf8(kPortLostText);
    ScriptedDialogs& dialogs = link.dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start({.address = 1, .first = 0, .count = 64, .values = {}, .faults = {}});
        AdrCon = 1;
        dialogs.shown.clear();
        const int unchecked = ui.lockRSUnchecked;
        TVelmorForm w;
        w.show();
        w.Anaspin->setValue(9);
        w.Digispin->setValue(9);
        w.CheckBoxCycle->setChecked(c.cycle);
        const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
        const auto polls = [&] { return TVelmorForm::goodCount() - good + TVelmorForm::failCount() - fail; };
        const auto story = [&] { return w.log()->allLines().join('\n').toStdString(); };
        w.OprosC->setChecked(true);
        // Between two steps of the poll: each runs whole inside one timer event.
        ASSERT_TRUE(waitUntil([&] { return polls() >= 4 && lastLine(w.log()) == c.after; }, 30000))
            << story();
        pty->unplug();
        ASSERT_TRUE(waitUntil([&] { return !w.OprosC->isChecked(); }, 10000)) << story();
        const int lines = w.log()->lineCount();
        const int failed = TVelmorForm::failCount() - fail;
        QTest::qWait(1000); // a poll that went on would try the port again meanwhile

        EXPECT_EQ(dialogs.messages(), QStringList{lost});
        EXPECT_EQ(dialogs.count(QStringLiteral("Попытка открыть несуществующий COM-порт")), 0);
        EXPECT_FALSE(w.OprosC->isChecked());
        EXPECT_FALSE(w.timer()->isActive());
        EXPECT_EQ(ui.lockRSUnchecked, unchecked + 1);
        EXPECT_EQ(failed, c.read ? 1 : 0) << story();
        EXPECT_EQ(TVelmorForm::failCount() - fail, failed);
        ASSERT_EQ(w.log()->lineCount(), lines) << story();
        ASSERT_GE(lines, 3);
        RtuOutcome gone;
        gone.result = RtuResult::PortLost;
        const bool withCode = QByteArray(c.lostOn) != "Read analog...";
        EXPECT_EQ(w.log()->lineText(lines - 3), QString::fromUtf8(c.after)) << story();
        EXPECT_EQ(w.log()->lineText(lines - 2),
                  QString::fromUtf8(c.lostOn) + ModbusOutcomeText(gone, withCode))
            << story();
        EXPECT_EQ(w.log()->lineText(lines - 1), PollStoppedText(lost)) << story();
        EXPECT_EQ(w.log()->allLines().filter(QStringLiteral("Цикл. опрос остановлен")).size(), 1) << story();
        w.reject();
        port.close();
        slave.reset();
        pty.reset();
    }
}

namespace
{

// Both blocks of 9 registers with values of their own: register k of the
// digital block (0..8) holds 0x0101 k + 0x8000 when k is odd, register k of
// the analog block (16..24) 1000 + k.
uint16_t digitalValue(int k)
{
    return uint16_t(0x0101 * k + (k % 2 ? 0x8000 : 0));
}
QStringList nineAndNine()
{
    QStringList v;
    for (int k = 0; k < 9; ++k)
        v << QStringLiteral("%1=%2").arg(k).arg(digitalValue(k))
          << QStringLiteral("%1=%2").arg(16 + k).arg(1000 + k);
    return v;
}

// What the panels show is either not read yet or the block's own registers.
::testing::AssertionResult panelsShowTheirOwnBlock(const TVelmorForm& w)
{
    for (int k = 0; k < 9; ++k) {
        const QString t = w.wordPanel(k)->text();
        if (t != "0" && t != QString::number(1000 + k))
            return ::testing::AssertionFailure() << "analog panel " << k << " shows " << t.toStdString();
    }
    for (int n = 0; n < 16 * 9; ++n) {
        const TVelmorForm::BitState s = w.bitState(n);
        const bool one = digitalValue(n / 16) >> (n % 16) & 1;
        if (s != TVelmorForm::BitState::NotRead &&
            s != (one ? TVelmorForm::BitState::One : TVelmorForm::BitState::Zero))
            return ::testing::AssertionFailure() << "bit panel " << n << " is wrong";
    }
    return ::testing::AssertionSuccess();
}

// Both blocks of nine registers, polled with a pause of 50 ms.
void showNineAndNinePoll(TVelmorForm& w)
{
    w.show();
    w.Anaspin->setValue(9);
    w.Digispin->setValue(9);
    w.RxSpinEdit7->setValue(50);
}

// The window's log and what the slave saw, for a failure's message.
std::string pollStory(const TVelmorForm& w, const ModbusSlaveProcess& slave)
{
    QStringList l = w.log()->allLines();
    for (const ModbusSlaveProcess::Event& e : slave.events())
        l << QStringLiteral("%1 %2 %3").arg(e.us).arg(QLatin1Char(e.kind)).arg(e.text);
    return l.join('\n').toStdString();
}

} // namespace

TEST_F(ModbusOnLibModbus, ALateReplyIsNeverTakenForTheNextRequest)
{
    // At 9600 bps with the poll at 50 ms, the slave answers one digital read
    // just after the window has given up on it ("TWait" 10: 550 to 605 ms),
    // so the late reply meets the analog request that follows: before it,
    // into it, or just after it. Whatever the timing, no panel ever shows
    // the other block's registers, and every later poll gets its own
    // registers or fails.
    for (const int lateMs : {615, 630, 645}) {
        SCOPED_TRACE(lateMs);
        start({.address = 1,
               .first = 0,
               .count = 64,
               .baud = 9600,
               .values = nineAndNine(),
               .faults = {QStringLiteral("--late=0:%1").arg(lateMs)}});
        port.setBaudRate(9600);
        AdrCon = 1;
        TVelmorForm w;
        showNineAndNinePoll(w);
        const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
        const auto polls = [&] { return TVelmorForm::goodCount() - good + TVelmorForm::failCount() - fail; };
        w.OprosC->setChecked(true);
        bool sound = true;
        const bool done = waitUntil(
            [&] {
                sound = sound && panelsShowTheirOwnBlock(w);
                return !sound || (!slave->faults().isEmpty() && polls() >= 16);
            },
            30000);
        w.OprosC->setChecked(false);
        ASSERT_TRUE(waitUntil([&] { return !w.busy() && !InsideE; }, 5000));
        EXPECT_TRUE(panelsShowTheirOwnBlock(w));
        ASSERT_TRUE(done) << polls() << " polls";
        EXPECT_EQ(slave->faults(), QStringList{QStringLiteral("late %1").arg(lateMs)});
        // The late read, and at most the one its reply met, failed.
        const int failed = TVelmorForm::failCount() - fail;
        EXPECT_GE(failed, 1);
        EXPECT_LE(failed, 2) << pollStory(w, *slave);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(w.wordPanel(k)->text(), QString::number(1000 + k)) << k;
        QTest::qWait(300);
        EXPECT_EQ(slave->broken(), QStringList{});
        w.reject();
        port.close();
        slave.reset();
        pty.reset();
    }
}

// A stand's poll that fires while a read waits lays its own frame in CmdBuf
// and is refused: the read still sends and judges its own request.
TEST_F(ModbusOnLibModbus, AFrameLaidByARefusedPollChangesNothingOfTheRunningRead)
{
    start({.address = 1, .first = 0, .count = 64, .values = nineAndNine(), .faults = {"--late=0:300"}});
    AdrCon = 1;
    TVelmorForm w;
    w.show();
    w.Digispin->setValue(9);
    std::optional<TCmdResult> stand;
    QTimer::singleShot(100, &w, [&] { stand = RunCmdNew(LayReadWordFrame(0x1000), 8, 0, 0); });
    w.btnDigital->click();
    EXPECT_EQ(lastLine(w.log()), "Read digital...Ok.");
    ASSERT_TRUE(stand.has_value());
    EXPECT_EQ(*stand, crBusy);
    EXPECT_TRUE(panelsShowTheirOwnBlock(w));
    EXPECT_EQ(w.bitState(16 + 15), TVelmorForm::BitState::One); // 0x8101
    expectFramesOnTheLine({readFrame(1, 0, 9)});
}

// A slave that answers one read late and then drops the request that came
// meanwhile: nothing but the late answer is on the line when the next
// request waits for its own, so only the quiet time after a failed request
// keeps the one from being taken for the other.
struct LateThenSilent {
    int baud;
    bool lockRS;     // the port kept open between requests
    bool analogLate; // the late answer is to an analog read, else to a digital one
};

std::ostream& operator<<(std::ostream& os, const LateThenSilent& c)
{
    return os << c.baud << (c.lockRS ? " LockRS" : " no LockRS") << (c.analogLate ? " analog" : " digital");
}

struct ModbusLateThenSilent : ModbusOnLibModbus, ::testing::WithParamInterface<LateThenSilent> {
};

TEST_P(ModbusLateThenSilent, NoPanelEverShowsAnotherRequestsRegisters)
{
    const LateThenSilent c = GetParam();
    // "TWait" 10: the window gives up 550 to 605 ms after the request; the
    // poll pauses 50 ms.
    for (const int lateMs : {300, 550, 580, 600, 615, 630, 645, 700, 900}) {
        SCOPED_TRACE(lateMs);
        start(
            {.address = 1,
             .first = 0,
             .count = 64,
             .baud = c.baud,
             .values = nineAndNine(),
             .faults = {QStringLiteral("--late-then-silent=%1:%2").arg(c.analogLate ? 16 : 0).arg(lateMs)}});
        port.setBaudRate(c.baud);
        if (!c.lockRS)
            port.close(); // each request opens the port and closes it again
        AdrCon = 1;
        TVelmorForm w;
        showNineAndNinePoll(w);
        const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
        const auto polls = [&] { return TVelmorForm::goodCount() - good + TVelmorForm::failCount() - fail; };
        const auto silentSeen = [&] { return slave->faults().size() >= 2; };
        w.OprosC->setChecked(true);
        bool sound = true;
        int after = -1; // polls when the slave had dropped its request
        const bool done = waitUntil(
            [&] {
                sound = sound && panelsShowTheirOwnBlock(w);
                if (after < 0 && silentSeen())
                    after = polls();
                return !sound || (after >= 0 && polls() >= after + 6);
            },
            30000);
        w.OprosC->setChecked(false);
        ASSERT_TRUE(waitUntil([&] { return !w.busy() && !InsideE; }, 5000));
        EXPECT_TRUE(panelsShowTheirOwnBlock(w));
        const auto story = [&] { return pollStory(w, *slave); };
        ASSERT_TRUE(done) << polls() << " polls\n" << story();
        EXPECT_EQ(slave->faults(),
                  (QStringList{QStringLiteral("late-then-silent %1").arg(lateMs), "silent 0"}))
            << story();
        // Only what the slave answered in time is taken: the dropped request
        // never, the late answer only within its read's time-out (550 to
        // 605 ms), and nothing else fails.
        const int requests = int(slave->requests().size());
        const int onTime = requests - 1 - (lateMs > 605 ? 1 : 0);
        EXPECT_LE(TVelmorForm::goodCount() - good, onTime) << story();
        EXPECT_GE(TVelmorForm::goodCount() - good, requests - 2) << story();
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(w.wordPanel(k)->text(), QString::number(1000 + k)) << k;
        w.reject();
        port.close();
        slave.reset();
        pty.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ModbusLateThenSilent,
    ::testing::Values(LateThenSilent{9600, true, false}, LateThenSilent{9600, true, true},
                      LateThenSilent{9600, false, false}, LateThenSilent{9600, false, true},
                      LateThenSilent{115200, true, false}, LateThenSilent{115200, true, true},
                      LateThenSilent{115200, false, false}, LateThenSilent{115200, false, true}));

TEST_F(ModbusOnLibModbus, SpoiltRepliesFailAndLeaveNothingForTheNextRead)
{
    // Each fault spoils one digital read; the read after it is sound.
    const struct {
        const char* fault;
        QStringList lines; // the log's last lines after the spoilt read
        int good, failed;
    } cases[] = {
        {"--gap=0:200", {"Read digital...Ok."}, 1, 0}, // within "TWait"
        {"--gap=0:700", {"Read digital...!!! Error 1 !!!"}, 0, 1},
        {"--bad-crc=0", {"Read digital...", "Well...!!! Error 2 !!!"}, 0, 1},
        {"--foreign=0", {"Read digital...!!! Error wrong reply !!!"}, 0, 1},
        {"--late=0:700", {"Read digital...!!! Error 1 !!!"}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        start({.address = 1,
               .first = 0,
               .count = 64,
               .values = nineAndNine(),
               .faults = {QString::fromLatin1(c.fault)}});
        AdrCon = 1;
        TVelmorForm w;
        w.show();
        w.Digispin->setValue(9);
        const int good = TVelmorForm::goodCount(), fail = TVelmorForm::failCount();
        w.btnDigital->click();
        const int n = int(c.lines.size());
        QStringList last;
        for (int i = w.log()->lineCount() - n; i < w.log()->lineCount(); ++i)
            last << w.log()->lineText(i);
        EXPECT_EQ(last, c.lines);
        EXPECT_EQ(TVelmorForm::goodCount() - good, c.good);
        EXPECT_EQ(TVelmorForm::failCount() - fail, c.failed);
        EXPECT_EQ(w.WordSetButton->isEnabled(), c.good == 1);
        EXPECT_TRUE(panelsShowTheirOwnBlock(w));
        // Whatever the slave still sends of the spoilt reply is not taken for the next one.
        for (int i = 0; i < 2; ++i) {
            w.btnAnalog->click();
            w.btnDigital->click();
        }
        EXPECT_EQ(lastLine(w.log()), "Read digital...Ok.");
        EXPECT_TRUE(panelsShowTheirOwnBlock(w));
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(w.wordPanel(k)->text(), QString::number(1000 + k)) << k;
        EXPECT_EQ(w.bitState(16 + 15), TVelmorForm::BitState::One); // 0x8101
        EXPECT_EQ(slave->faults().size(), 1);
        w.reject();
        port.close();
        slave.reset();
        pty.reset();
    }
}
