// The DSP serial boot loader on a fake port against the simulator's boot ROM.
#include "test_maintenance_fixture.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>

namespace
{

struct BootFixture : MaintFixture {
    BootFixture(int echoFrom = 1, long corrupt = -1)
    {
        sim.bootRom().enabled = true;
        sim.bootRom().echoFromAttempt = echoFrom;
        sim.bootRom().corruptByte = corrupt;
        host.items["RGBaud"] = 3; // 57600
        link.port.setBaudRate(57600);
        // The rate while each byte goes out.
        link.port.onWrite = [this, inner = link.port.onWrite](const std::vector<uint8_t>& chunk) {
            rates.push_back(link.port.baudRate());
            inner(chunk);
        };
    }
    QByteArray taken() const
    {
        QByteArray out;
        for (const auto& r : sim.requests())
            out.append(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
        return out;
    }
    std::vector<int> rates;
};

} // namespace

TEST(BootLoader, AutobaudOnTheThirdAttemptThenTheImage)
{
    BootFixture f(3);
    const QByteArray img = MaintFixture::image(300);
    f.host.texts["Filename2812"] = f.writeFile("boot.bin", img);
    const int64_t t0 = f.link.clock.nowMs();
    f.tools.BitBtn11Click();
    EXPECT_EQ(f.host.log, (QStringList{QString("Connect to 2812...") + "..." + "Ok.", "Load 2812...Ok."}));
    EXPECT_EQ(f.taken(), img);
    // Every byte, the three 'A's included, went out at 19200, one per write.
    EXPECT_EQ(f.rates.size(), 3u + 300u);
    for (int r : f.rates)
        ASSERT_EQ(r, 19200);
    EXPECT_EQ(f.link.port.written.size(), 303u);
    // The rate chosen before is back, the port stays open.
    EXPECT_EQ(f.host.items["RGBaud"], 3);
    EXPECT_EQ(f.link.port.baudRate(), 57600);
    EXPECT_TRUE(f.link.port.isOpen());
    EXPECT_FALSE(InsideE);
    EXPECT_EQ(f.ui.progressMax, 300);
    EXPECT_EQ(f.ui.progressPos, 299);
    // The bar moves every 50 ms at most, not for every byte.
    EXPECT_LE(f.ui.progressUpdates, int(2 * (f.link.clock.nowMs() - t0) / 50 + 2));
}

TEST(BootLoader, SixAttemptsThenGiveUp)
{
    BootFixture f(7);
    f.host.texts["Filename2812"] = f.writeFile("boot.bin", MaintFixture::image(10));
    const int64_t t0 = f.link.clock.nowMs();
    f.tools.BitBtn11Click();
    EXPECT_EQ(f.host.log, QStringList{"Connect to 2812.........!!! Error !!!"});
    EXPECT_EQ(f.link.port.written, std::vector<uint8_t>(6, 'A'));
    // Each attempt waits its 10 ticks for the echo.
    EXPECT_GE(f.link.clock.nowMs() - t0, 6 * 10 * 55);
    EXPECT_LT(f.link.clock.nowMs() - t0, 6 * 12 * 55);
    EXPECT_EQ(f.host.items["RGBaud"], 3);
    EXPECT_FALSE(InsideE);
}

TEST(BootLoader, EchoRule)
{
    // A wrong echo of byte 100 stops the boot there.
    BootFixture f(1, 100);
    f.host.texts["Filename2812"] = f.writeFile("boot.bin", MaintFixture::image(300));
    f.tools.BitBtn11Click();
    EXPECT_EQ(f.host.log.last(), "Load 2812...!!! Error !!!");
    EXPECT_EQ(f.taken().size(), 101);
    EXPECT_EQ(f.host.items["RGBaud"], 3);

    // An empty image: nothing after the autobaud.
    BootFixture g;
    g.host.texts["Filename2812"] = g.writeFile("empty.bin", QByteArray());
    g.tools.BitBtn11Click();
    EXPECT_EQ(g.host.log, (QStringList{"Connect to 2812....Ok.", "Load 2812...Ok."}));
    EXPECT_EQ(g.link.port.written, std::vector<uint8_t>{'A'});

    // No echo at all for a byte: the same error after its 10 ticks.
    BootFixture h;
    h.host.texts["Filename2812"] = h.writeFile("boot.bin", MaintFixture::image(20));
    int writes = 0;
    h.link.port.onWrite = [&, inner = h.link.port.onWrite](const std::vector<uint8_t>& c) {
        if (++writes != 6)
            inner(c);
    };
    h.tools.BitBtn11Click();
    EXPECT_EQ(h.host.log.last(), "Load 2812...!!! Error !!!");
    EXPECT_EQ(h.link.port.written.size(), 6u);
}

TEST(BootLoader, EveryWayOutPutsTheRateBack)
{
    {
        // The image is read before the DSP is woken: a missing file sends nothing.
        BootFixture f;
        f.host.texts["Filename2812"] = f.path("missing.bin");
        EXPECT_THROW(f.tools.BitBtn11Click(), AppError);
        EXPECT_TRUE(f.link.port.written.empty());
        EXPECT_TRUE(f.host.rateItemsChosen.empty());
        EXPECT_FALSE(InsideE);
    }
    {
        // The name is used as written.
        BootFixture f;
        f.host.texts["Filename2812"] = '"' + f.writeFile("boot.bin", MaintFixture::image(10)) + '"';
        EXPECT_THROW(f.tools.BitBtn11Click(), AppError);
    }
    {
        // A write that fails half-way: the error goes up, the rate and InsideE are put back.
        BootFixture f;
        f.host.texts["Filename2812"] = f.writeFile("boot.bin", MaintFixture::image(50));
        int writes = 0;
        f.link.port.onWrite = [&, inner = f.link.port.onWrite](const std::vector<uint8_t>& c) {
            if (++writes == 10)
                f.link.port.writeFails = true;
            inner(c);
        };
        EXPECT_THROW(f.tools.BitBtn11Click(), AppError);
        EXPECT_EQ(f.host.rateItemsChosen, (std::vector<int>{1, 3}));
        EXPECT_EQ(f.link.port.baudRate(), 57600);
        EXPECT_FALSE(InsideE);
    }
    {
        // Output still queued on the open port: nothing sent, the rate put back.
        BootFixture f;
        f.host.texts["Filename2812"] = f.writeFile("boot.bin", MaintFixture::image(10));
        f.link.port.open();
        f.link.port.outQueued = 5;
        f.tools.BitBtn11Click();
        EXPECT_TRUE(f.link.port.written.empty());
        EXPECT_EQ(f.host.rateItemsChosen, (std::vector<int>{1, 3}));
    }
    {
        // The boot ROM's rate is found by its caption, wherever the list has it.
        BootFixture f;
        f.host.itemCaptions["RGBaud"] = QStringList{"9600", "38400", "57600", "19200"};
        f.host.items["RGBaud"] = 2;
        f.host.texts["Filename2812"] = f.writeFile("boot.bin", MaintFixture::image(10));
        f.tools.BitBtn11Click();
        EXPECT_EQ(f.host.rateItemsChosen, (std::vector<int>{3, 2}));
        f.host.itemCaptions["RGBaud"] = QStringList{"9600"};
        EXPECT_THROW(f.tools.BitBtn11Click(), AppError);
    }
}
