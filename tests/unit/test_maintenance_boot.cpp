// The DSP serial boot loader on a fake port against the simulator's boot ROM,
// and the simulator's own maintenance commands.
#include "test_maintenance_fixture.h"

#include "link/crc16.h"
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

// ---------------------------------------------------------------- the simulator's side

namespace
{

std::vector<uint8_t> frame(std::vector<uint8_t> body)
{
    const uint16_t c = CalcCrc16(body.data(), body.size());
    body.push_back(uint8_t(c));
    body.push_back(uint8_t(c >> 8));
    return body;
}

void le(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> reply(BenchSim& sim, const std::vector<uint8_t>& request)
{
    std::vector<uint8_t> out;
    for (const auto& c : sim.feed(request.data(), request.size()))
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    return out;
}

} // namespace

TEST(BenchSimMaintenance, FlashStartAndServiceFunctions)
{
    BenchSim sim;
    const uint8_t img[] = {0xAA, 0x08, 1, 2, 3};
    sim.storeMemBytes(0xA0000, img, sizeof img);

    std::vector<uint8_t> f7{10, '7'};
    le(f7, 0xA0000);
    le(f7, 0x110000);
    le(f7, 5);
    EXPECT_EQ(reply(sim, frame(f7)), frame({'7', 10}));
    EXPECT_EQ(sim.memBytes(0x110000, 5), std::vector<uint8_t>(img, img + 5));
    EXPECT_EQ(sim.word(0x110000), 0xAA08u);

    std::vector<uint8_t> f5{10, '5'};
    le(f5, 0xA0000);
    EXPECT_EQ(reply(sim, frame(f5)), frame({'5', 10}));
    EXPECT_EQ(sim.starts(), std::vector<uint32_t>{0xA0000});

    // Program a remote EEPROM from RAM, verify it, read it back into RAM elsewhere.
    auto service = [&](uint8_t func, uint8_t value, uint32_t p1, uint32_t p2, uint32_t p3) {
        std::vector<uint8_t> f{10, '<'};
        le(f, p1);
        le(f, p2);
        le(f, p3);
        f.push_back(func);
        f.push_back(value);
        const auto r = reply(sim, frame(f));
        EXPECT_EQ(r.size(), 16u);
        return std::vector<int32_t>{int32_t(r[2] | r[3] << 8), int32_t(r[6] | r[7] << 8),
                                    int32_t(r[10] | r[11] << 8)};
    };
    EXPECT_EQ(service(6, 2, 0xA0000, 0, 5), (std::vector<int32_t>{5, 0, 0}));
    EXPECT_EQ(service(17, 2, 0xA0000, 0, 5), (std::vector<int32_t>{5, 0, 0}));
    EXPECT_EQ(service(17, 3, 0xA0000, 0, 5), (std::vector<int32_t>{0, 5, 0})); // another board: erased
    EXPECT_EQ(service(7, 2, 0, 0xB0000, 4), (std::vector<int32_t>{4, 0, 0}));
    EXPECT_EQ(sim.memBytes(0xB0000, 4), std::vector<uint8_t>(img, img + 4));
    // The SEEPROM: RAM into it (4), back into RAM (5).
    service(4, 0, 0x10, 0xA0000, 2);
    service(5, 0, 0x10, 0xC0000, 4);
    EXPECT_EQ(sim.memBytes(0xC0000, 4), (std::vector<uint8_t>{0xAA, 0x08, 0xFF, 0xFF}));

    std::string err;
    ASSERT_TRUE(ScriptBiosResult(sim.bios(), "6=25,0,1", &err)) << err;
    EXPECT_EQ(service(6, 2, 0xA0000, 0, 5), (std::vector<int32_t>{25, 0, 1}));
    EXPECT_FALSE(ScriptBiosResult(sim.bios(), "6=1,2,3,4"));
    EXPECT_FALSE(ScriptBiosResult(sim.bios(), "x=1"));
    EXPECT_EQ(sim.bios().calls.size(), 7u);
}

TEST(BenchSimMaintenance, BootRomAndFaultPhase)
{
    BenchSim sim;
    sim.bootRom().enabled = true;
    sim.bootRom().echoFromAttempt = 2;
    sim.bootRom().corruptByte = 1;
    const uint8_t a = 'A';
    sim.setLineRate(57600);
    EXPECT_TRUE(sim.feed(&a, 1).empty()); // not its rate
    sim.setLineRate(19200);
    EXPECT_TRUE(sim.feed(&a, 1).empty()); // first attempt unanswered
    EXPECT_EQ(sim.feed(&a, 1).at(0).bytes, std::vector<uint8_t>{'A'});
    const uint8_t img[] = {0x10, 0x20, 0x30};
    EXPECT_EQ(sim.feed(img, 3).at(0).bytes, (std::vector<uint8_t>{0x10, 0xDF, 0x30}));
    EXPECT_EQ(sim.requests().back(), std::vector<uint8_t>(img, img + 3));

    // first=F: the F-th owed reply is the first one hit, then every K-th.
    SimFaults faults;
    ASSERT_TRUE(ArmFault(faults, "badCrc,every=4,first=2"));
    std::vector<int> hit;
    for (int i = 1; i <= 10; ++i)
        if (faults.badCrc.take())
            hit.push_back(i);
    EXPECT_EQ(hit, (std::vector<int>{2, 6, 10}));
}
