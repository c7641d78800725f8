// The maintenance tools over the real serial port, against the simulated
// controller on a pseudo-terminal: load, flash, verify and start an image,
// dump memory, and boot the DSP through its serial boot ROM.
#include "fakes/real_link.h"
#include "fakes/sim_process.h"
#include "fakes/small_tmpfs.h"
#include "link/crc_transaction.h"
#include "link/link_host.h"
#include "link/varvar.h"
#include "link/word_tab.h"
#include "platform/tbcomport.h"
#include "platform/widgets/handler_guard.h"
#include "unit/test_maintenance_host.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{

struct RealBench {
    FakeMainHost host;
    FakeMainHost::Ui ui{host};
    RealLink link;
    TBComPort& port = link.port;
    MaintenanceTools tools{host};
    ScriptedDialogs& dialogs = link.dialogs;
    QTemporaryDir dir;
    std::function<void()> onPump;

    explicit RealBench(const QString& device) : link(device, &ui)
    {
        AppDir = dir.path() + "/";
        AdrCon = 1;
        host.port = &port;
        host.tools = &tools;
        Link().pump = [this] {
            if (onPump)
                onPump();
        };
        const std::pair<const char*, const char*> defaults[] = {
            {"Start1", "$a0000"},  {"ESizeBlock", "$1000"},     {"ESizeBlock2", "$1000"},
            {"AdrLoad", "$a0000"}, {"AdrFlash2812", "$110000"}, {"AdrFlashXilinx", "$130000"},
        };
        for (const auto& [k, v] : defaults)
            host.texts[k] = v;
        host.texts["DirectoryEdit1"] = dir.path();
    }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A DSP image: its first word is the one the flash check looks for.
QByteArray dspImage(int n)
{
    QByteArray b(n, 0);
    QRandomGenerator gen(1234);
    for (auto& c : b)
        c = char(gen.bounded(256));
    b[0] = char(0xAA);
    b[1] = 0x08;
    return b;
}

QByteArray bytesOfRequests(const QStringList& lines)
{
    QByteArray out;
    for (const auto& l : lines)
        out += QByteArray::fromHex(l.toLatin1().replace(' ', ""));
    return out;
}

} // namespace

TEST(MaintenanceE2E, LoadFlashVerifyStart)
{
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    const QByteArray img = dspImage(20 * 1024);
    b.host.texts["Filename2812"] = b.write("dsp.bin", img);
    // Two blocks each way: every read block above 500 bytes costs 40 ticks of pauses.
    b.host.texts["ESizeBlock2"] = "$2800";

    b.tools.SpeedButton10Click();
    ASSERT_TRUE(b.host.log.contains("Finish!")) << b.host.log.join('\n').toStdString();
    EXPECT_EQ(b.host.texts["LengthLoad"], "$00005000");
    EXPECT_TRUE(b.host.isEnabled("BitBtn13"));

    b.tools.SpeedButton14Click();
    EXPECT_TRUE(b.host.log.contains("Read data...Ok."));
    EXPECT_EQ(b.host.log.last(), "Flash...Ok.");

    b.tools.bbVerifyTMSClick();
    EXPECT_TRUE(b.host.log.last().endsWith("...байт : 20480...Verify Ok."))
        << b.host.log.last().toStdString();
    EXPECT_EQ(readAll(AppDir + "verify.bin"), img);

    b.tools.SpeedButton13Click();
    EXPECT_EQ(b.host.log.last(), "Run TMS...Ok.");
    EXPECT_TRUE(sim.requests().contains("01 35 00 00 0A 00 8B 6E")) << sim.requests().last().toStdString();
    EXPECT_FALSE(InsideE);
}

TEST(MaintenanceE2E, DumpEqualsWhatTheControllerHolds)
{
    QTemporaryDir scratch;
    QByteArray held(100 * 1024, 0);
    QRandomGenerator gen(99);
    for (auto& c : held)
        c = char(gen.bounded(256));
    const QString heldPath = scratch.filePath("held.bin");
    {
        QFile f(heldPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(held);
    }
    SimProcess sim({"--mem-file", "0xA0000=" + heldPath});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    b.host.texts["Length1"] = QString::number(held.size());
    b.host.texts["ESizeBlock"] = "$5000";
    const QString out = b.dir.filePath("dump.bin");
    b.dialogs.texts.push_back(out);
    b.tools.GetDButClick();
    EXPECT_EQ(b.dialogs.messages().last(), QString("Прочитано %1 байт  в файл %2").arg(held.size()).arg(out));
    EXPECT_EQ(readAll(out), held);
    EXPECT_EQ(b.host.log.size(), 5);
}

// The dump is read whole, but the disk has no room for it: the earlier file
// of that name stays as it was and the user is told which file and why.
TEST(MaintenanceE2E, DumpOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    SmallTmpfs disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no full disk to test on: " << disk.whyNot().toStdString();
    const QString out = disk.filePath("dump.bin");
    const QByteArray old = "an earlier dump that must survive";
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    disk.fill();

    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    b.host.texts["Length1"] = "$2000";
    b.dialogs.texts.push_back(out);
    RunGuarded([&] { b.tools.GetDButClick(); });

    ASSERT_EQ(b.dialogs.messages().size(), 2); // the file dialog, then the error
    const QString shown = b.dialogs.messages().last();
    EXPECT_TRUE(shown.contains(out)) << shown.toStdString();
    EXPECT_TRUE(shown.contains("No space left on device")) << shown.toStdString();
    EXPECT_FALSE(shown.startsWith(QString::fromUtf8("Прочитано"))) << shown.toStdString();
    EXPECT_EQ(readAll(out), old);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"dump.bin", "filler"}));
    EXPECT_FALSE(InsideE);
}

TEST(MaintenanceE2E, CrcErrorInEveryBlockStillFinishes)
{
    // Each block: prepare, data (bad CRC), prepare, data: the 2nd, 6th, 10th ... replies are hit.
    SimProcess sim({"--fault", "badCrc,every=4,first=2"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    const QByteArray img = dspImage(20 * 1024);
    b.host.texts["Filename2812"] = b.write("dsp.bin", img);
    b.tools.SpeedButton10Click();
    EXPECT_TRUE(b.host.log.contains("Finish!"));
    EXPECT_EQ(b.host.log.filter("!!! Error !!! Code=2").size(), 5);
    EXPECT_TRUE(b.host.isEnabled("BitBtn13"));

    // What the controller holds is the image, byte for byte (read back through the same faults).
    b.host.texts["Length1"] = QString::number(img.size());
    b.host.texts["ESizeBlock"] = "$5000";
    b.dialogs.texts.push_back(b.dir.filePath("back.bin"));
    b.tools.GetDButClick();
    EXPECT_EQ(readAll(b.dir.filePath("back.bin")), img);
}

TEST(MaintenanceE2E, AbortedLoadLeavesFlashDisabled)
{
    // Replies that take a while, so the click lands while an exchange waits.
    SimProcess sim({"--fault", "firstByteDelayMs=60"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    b.host.texts["Filename2812"] = b.write("dsp.bin", dspImage(20 * 1024));
    b.host.enabled["BitBtn13"] = true;
    b.onPump = [&] {
        if (b.host.log.size() > 0 && b.host.log.last().contains("(3/5)"))
            AbortFlag = true;
    };
    b.tools.SpeedButton10Click();
    EXPECT_TRUE(b.host.log.last().endsWith("!!! Error !!! Code=3")) << b.host.log.last().toStdString();
    EXPECT_FALSE(b.host.log.contains("Finish!"));
    EXPECT_FALSE(b.host.isEnabled("BitBtn13"));
    EXPECT_FALSE(b.host.isEnabled("bbVerifyTMS"));
    EXPECT_FALSE(InsideE);
}

TEST(MaintenanceE2E, BootThroughTheSerialBootRom)
{
    SimProcess sim({"--boot-rom", "--boot-echo-from", "2"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    b.host.items["RGBaud"] = 3; // 57600 before the boot
    b.port.setBaudRate(57600);
    const QByteArray img = dspImage(4 * 1024);
    b.host.texts["Filename2812"] = b.write("boot.bin", img);
    b.tools.BitBtn11Click();
    EXPECT_EQ(b.host.log, (QStringList{"Connect to 2812.....Ok.", "Load 2812...Ok."}));
    // The boot ROM only takes bytes at 19200, so the image arriving whole shows the rate.
    EXPECT_EQ(bytesOfRequests(sim.requests()), img);
    EXPECT_EQ(b.host.items["RGBaud"], 3);
    EXPECT_EQ(b.port.baudRate(), 57600);
    EXPECT_FALSE(InsideE);
}

// A stand's poll that fires while the boot loader waits for an echo is
// refused: no frame of its own reaches the boot ROM, at any rate.
TEST(MaintenanceE2E, AStandsPollDuringTheBootSendsNothing)
{
    SimProcess sim({"--boot-rom"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealBench b(sim.device());
    b.host.items["RGBaud"] = 3;
    b.port.setBaudRate(57600);
    const QByteArray img = dspImage(512);
    b.host.texts["Filename2812"] = b.write("boot.bin", img);
    std::vector<TCmdResult> polls;
    int pumps = 0;
    b.onPump = [&] {
        if (InsideE && ++pumps % 100 == 0)
            polls.push_back(RunCmdNew(LayReadWordFrame(0x1000), 8, 0, 0));
    };
    b.tools.BitBtn11Click();
    b.onPump = nullptr;
    EXPECT_EQ(b.host.log, (QStringList{"Connect to 2812....Ok.", "Load 2812...Ok."}));
    EXPECT_EQ(bytesOfRequests(sim.requests()), img);
    ASSERT_GE(polls.size(), 3u);
    for (TCmdResult r : polls)
        EXPECT_EQ(r, crBusy);
    EXPECT_FALSE(InsideE);
}
