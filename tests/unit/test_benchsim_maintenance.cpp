// The simulator's own maintenance commands: flash, start, the service
// functions with the SEEPROM and remote EEPROM, the boot ROM and the fault
// phases.
#include "tools/benchsim/benchsim.h"

#include "fakes/frame_bytes.h"
#include "fakes/sim_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(BenchSimMaintenance, FlashStartAndServiceFunctions)
{
    BenchSim sim;
    const uint8_t img[] = {0xAA, 0x08, 1, 2, 3};
    sim.storeMemBytes(0xA0000, img, sizeof img);

    std::vector<uint8_t> f7{10, '7'};
    putLe32(f7, 0xA0000);
    putLe32(f7, 0x110000);
    putLe32(f7, 5);
    EXPECT_EQ(simReply(sim, withCrc(f7)), withCrc({'7', 10}));
    EXPECT_EQ(sim.memBytes(0x110000, 5), std::vector<uint8_t>(img, img + 5));
    EXPECT_EQ(sim.word(0x110000), 0xAA08u);

    std::vector<uint8_t> f5{10, '5'};
    putLe32(f5, 0xA0000);
    EXPECT_EQ(simReply(sim, withCrc(f5)), withCrc({'5', 10}));
    EXPECT_EQ(sim.starts(), std::vector<uint32_t>{0xA0000});

    // Program a remote EEPROM from RAM, verify it, read it back into RAM elsewhere.
    auto service = [&](uint8_t func, uint8_t value, uint32_t p1, uint32_t p2, uint32_t p3) {
        std::vector<uint8_t> f{10, '<'};
        putLe32(f, p1);
        putLe32(f, p2);
        putLe32(f, p3);
        f.push_back(func);
        f.push_back(value);
        const auto r = simReply(sim, withCrc(f));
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
