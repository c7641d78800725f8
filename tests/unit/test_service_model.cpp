// The controller model: memory map, the CRC short-cut and the flash load,
// against the simulated controller on the fake port.
#include "fakes/frame_bytes.h"
#include "fakes/service_fixture.h"
#include "link/varvar.h"
#include "service/model/terminal_project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using Pair = std::pair<uint8_t, uint8_t>;

// A linear congruential generator, so the same size and seed give the same bytes on each run, and
// a short image is a prefix of a longer one. Bits 16 to 23 are used because the low bits of such a
// generator repeat after few steps.
Bytes pattern(size_t n, uint32_t seed = 7)
{
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = uint8_t(seed >> 16);
    }
    return b;
}

// The service terminal open with its project; the parameter read fills the model.
struct ModelFixture : ServiceFixture {
    BenchSim sim;
    T_Project project;
    // Bound to an object that project owns, so project has to be declared, and thereby
    // constructed, before it.
    T_Controller& controller = *project.controller;
    ModelFixture()
    {
        attach(sim);
        TerminalProject = &project;
        // Carries the words of the parameter read from the form into the model; without this hook
        // the areas would keep size zero after a synchronization.
        form.onControllerParameters = [this](const uint32_t* w) {
            controller.memory->SetControllerParameters(w);
        };
    }
    // TerminalProject points at a member of this fixture and would dangle once the fixture is
    // gone.
    ~ModelFixture() { TerminalProject = nullptr; }

    // Both sides synchronized without a parameter read: the memory map stays empty.
    void synchronizedWithoutParameters()
    {
        // Both flags are needed. With the terminal's alone the controller would answer 53, and the
        // synchronization that follows would read the parameters after all.
        DataSynchronized = true;
        sim.service().synchronized = true;
    }
    int framesWithCode(uint8_t code) const
    {
        // Byte 1 of a request is its code: '*' marks a service command, '3' a load into memory.
        int n = 0;
        for (const auto& q : sim.requests())
            n += q[1] == code;
        return n;
    }
    std::vector<Pair> served() const { return sim.service().served; }
};

} // namespace

TEST(ServiceModel, ParameterReadFillsTheMemoryMap)
{
    ModelFixture f;
    // Four pairs of start and size, counted in 16-bit words: ram whole, ram firmware, flash whole,
    // flash fpga_firmware. Ram whole ends at 0x80000 + 0x80000 - 1 = 0xFFFFF, and the 0x30000
    // words of ram firmware make 0x60000 bytes.
    const uint32_t map[8] = {0x80000, 0x80000, 0xA0000, 0x30000, 0xFFFFFF00u, 0x80000000u, 0x3A0000, 0};
    std::copy_n(map, 8, f.sim.service().memoryMap);
    const T_Controller_memory& m = *f.controller.memory;
    EXPECT_EQ(m.ram->firmware.size_bytes, 0u) << "empty until read";
    ASSERT_TRUE(SynchronizeAll(&f.form));
    EXPECT_EQ(m.ram->whole.start, 0x80000u);
    EXPECT_EQ(m.ram->whole.end, 0xFFFFF);
    EXPECT_EQ(m.ram->firmware.size_bytes, 0x60000u);
    // Computed in 64 bits: no wrap past the end of the address space.
    EXPECT_EQ(m.flash->whole.size_bytes, 0x100000000ull);
    // The exact end is 0x17FFFFEFF, which 32 bits would cut to 0x7FFFFEFF; the byte size above
    // would even become 0.
    EXPECT_EQ(m.flash->whole.end, int64_t(0xFFFFFF00u) + 0x80000000ll - 1);
    EXPECT_EQ(m.flash->fpga_firmware.size_bytes, 0u);
    // An area of size zero ends one before its start, here at 0x39FFFF, so end must not be taken
    // as a valid address without looking at the size.
    EXPECT_EQ(m.flash->fpga_firmware.end, 0x3A0000 - 1);
    EXPECT_EQ(m.flash->firmware.size, 0u) << "never reported";
}

TEST(ServiceModel, FirmwareAlreadyInRamIsNotLoadedAgain)
{
    ModelFixture f;
    const Bytes image = pattern(5000);
    // This first load also synchronizes, finds a different CRC in memory and then sends the 5000
    // bytes in a single '3' frame.
    ASSERT_TRUE(f.controller.ram->LoadFirmware(image.data(), uint32_t(image.size())));
    EXPECT_EQ(f.sim.memBytes(0xA0000, image.size()), image);
    EXPECT_EQ(f.framesWithCode('3'), 1);
    EXPECT_TRUE(f.form.total.has("Load data to RAM ... Ok!"));

    f.sim.clearRequests();
    f.sim.service().served.clear();
    f.form.total.clear();
    ASSERT_TRUE(f.controller.ram->LoadFirmware(image.data(), uint32_t(image.size())));
    // The empty command {8, 1} goes first, then the CRC command {12, 1}. The CRC matches the
    // image, so the load succeeds without a transfer.
    EXPECT_EQ(f.served(), (std::vector<Pair>{{8, 1}, {12, 1}}));
    EXPECT_EQ(f.sim.requests().size(), 2u) << "no memory transfer";
    EXPECT_EQ(f.form.total.texts(), (QStringList{"Command Empty ... Ok", "Compute crc ... Ok",
                                                 "Load data to RAM: Ok( crc is equal )"}));
    // The CRC request: 16-bit type, RAM.firmware, the length, initial value 0xFFFA.
    const Bytes& crc = f.sim.requests()[1];
    EXPECT_EQ(crc[1], '*');
    EXPECT_EQ(le32(crc, 2), 3u);
    EXPECT_EQ(le32(crc, 6), 0xA0000u);
    // The CRC length counts bytes, while the flash copy command counts 16-bit words.
    EXPECT_EQ(le32(crc, 10), 5000u);
    EXPECT_EQ(le32(crc, 14), 0xFFFAu);
}

TEST(ServiceModel, FlashLoadGoesThroughRamAndTheCopy)
{
    struct Case {
        size_t bytes;
        uint32_t words;
    } cases[] = {{5, 3}, {6, 3}, {180252, 90126}};
    // The copy moves whole words, so an odd length is rounded up: 5 bytes need (5 + 1) / 2 = 3
    // words, the same as 6 bytes.
    for (const auto& c : cases) {
        ModelFixture f;
        const Bytes image = pattern(c.bytes);
        ASSERT_TRUE(f.controller.flash->LoadFirmware(image.data(), uint32_t(image.size()), 4)) << c.bytes;
        const Bytes& copy = f.sim.requests().back();
        // The copy is the last request of a load. Its four arguments fill bytes 2 to 17, so the
        // group is at 18; source, target and word count are the first three.
        EXPECT_EQ(copy[2 + 4 * 4], 14); // the group
        EXPECT_EQ(le32(copy, 2), 0xA0000u);
        EXPECT_EQ(le32(copy, 6), 0x3A0000u);
        EXPECT_EQ(le32(copy, 10), c.words) << c.bytes;
        // Compares the image's own bytes; for the 5-byte case the spare half of the third word is
        // left out.
        EXPECT_EQ(f.sim.memBytes(0x3A0000, c.bytes), image);
        EXPECT_EQ(f.form.total.texts().back(), "Load data to Flash: Ok ");

        // Again: flash already holds it.
        f.sim.clearRequests();
        f.form.total.clear();
        ASSERT_TRUE(f.controller.flash->LoadFirmware(image.data(), uint32_t(image.size()), 4));
        EXPECT_EQ(f.framesWithCode('3'), 0);
        EXPECT_EQ(f.form.total.texts().back(), "Load data to Flash: Ok( crc is equal )");
    }
}

// Two CRC commands are expected. The first covers flash and does not match, the second covers RAM
// and does, so the transfer is skipped and the copy alone brings the image to flash.
TEST(ServiceModel, FlashLoadReusesTheRamCopy)
{
    ModelFixture f;
    const Bytes image = pattern(3000);
    ASSERT_TRUE(f.controller.ram->LoadFirmware(image.data(), 3000));
    f.sim.clearRequests();
    f.form.total.clear();
    ASSERT_TRUE(f.controller.flash->LoadFirmware(image.data(), 3000, 4));
    EXPECT_EQ(f.framesWithCode('3'), 0);
    EXPECT_EQ(f.form.total.texts(),
              (QStringList{"Command Empty ... Ok", "Compute crc ... Ok", "Compute crc ... Ok",
                           "Load data to RAM: Ok( crc is equal )", "Controller memory: copy ... Ok",
                           "Load data to Flash: Ok "}));
}

TEST(ServiceModel, Refusals)
{
    const Bytes image = pattern(100);
    {
        ModelFixture f;
        // Without a parameter read each area has size zero, so even 100 bytes are too many.
        // Neither load may send a memory frame.
        f.synchronizedWithoutParameters();
        EXPECT_FALSE(f.controller.flash->LoadFirmware(image.data(), 100, 4));
        EXPECT_EQ(f.form.total.texts().back(), "Error: data size too large");
        EXPECT_FALSE(f.controller.ram->LoadFirmware(image.data(), 100));
        EXPECT_EQ(f.form.total.texts().back(), "Error: data size too large");
        EXPECT_EQ(f.framesWithCode('3') + f.framesWithCode(':'), 0);
    }
    {
        // Firmware type 3 has an area the controller never reports.
        ModelFixture f;
        // This load synchronizes normally, yet the parameter read leaves flash firmware at size
        // zero, which leads to the same refusal.
        EXPECT_FALSE(f.controller.flash->LoadFirmware(image.data(), 100, 3));
        EXPECT_EQ(f.form.total.texts().back(), "Error: data size too large");
    }
    {
        ModelFixture f;
        // An unknown firmware type is reported in a dialog, not as a line of the log.
        EXPECT_FALSE(f.controller.flash->LoadFirmware(image.data(), 100, 5));
        EXPECT_EQ(f.dialogs.messages(), QStringList{"Ошибка: код для firmware_type = 5 не реализован!"});
    }
    {
        // Room in flash, none for the image in transit.
        ModelFixture f;
        // Entry 3 is the size of ram firmware in words: 10 words hold 20 bytes, too few for 100.
        // It must be set before the load, whose synchronization reads the map.
        f.sim.service().memoryMap[3] = 10;
        EXPECT_FALSE(f.controller.flash->LoadFirmware(image.data(), 100, 4));
        EXPECT_EQ(f.form.total.texts().back(), "Error: недостаночно места в Ram.firmware!");
        EXPECT_EQ(f.framesWithCode('3'), 0);
    }
    {
        ModelFixture f;
        EXPECT_FALSE(f.controller.ram->LoadFile(QString(), 0x1000));
        EXPECT_EQ(f.dialogs.messages(), QStringList{"Ошибка: не указано имя файла!"});
        EXPECT_TRUE(f.port.written.empty());
    }
    {
        // Another exchange holds the link: the RAM loads and the read fail at once, silently.
        ModelFixture f;
        // Set by hand to stand for a running exchange. The missing file raises no dialog either,
        // so the busy link decides the outcome before the path matters.
        InsideE = true;
        EXPECT_FALSE(f.controller.ram->LoadBuffer(image.data(), 0x1000, false, 100));
        EXPECT_FALSE(f.controller.ram->LoadFile("/no/such/file", 0x1000));
        Bytes buf(100);
        EXPECT_FALSE(f.controller.ram->Read(0x1000, 100, buf.data(), {}));
        EXPECT_TRUE(f.port.written.empty());
        EXPECT_TRUE(f.dialogs.shown.empty());
        EXPECT_TRUE(f.form.total.texts().isEmpty());
    }
}

TEST(ServiceModel, FailedCrcCommandFailsTheLoad)
{
    ModelFixture f;
    // A CRC command that fails is not treated as a mismatch: the load gives up instead of falling
    // back to sending the image.
    f.sim.service().scripted[{12, 1}] = {{}, 9};
    const Bytes image = pattern(100);
    EXPECT_FALSE(f.controller.ram->LoadFirmware(image.data(), 100));
    EXPECT_TRUE(f.form.total.has("Compute crc ... Error! Status = 9"));
    EXPECT_EQ(f.framesWithCode('3'), 0);
}

TEST(ServiceModel, RamFileAndReadLogToTheirOwnLines)
{
    QTemporaryDir dir;
    const QString in = QDir(dir.path()).filePath("image.bin");
    const QString out = QDir(dir.path()).filePath("back.bin");
    // An odd length, so the round trip also covers a last word that is half used.
    const Bytes data = pattern(777);
    {
        // The block closes the file, and so flushes it, before LoadFile opens the same path.
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    }
    ModelFixture f;
    ASSERT_TRUE(f.controller.ram->LoadFile(in, 0x90000));
    // No service command at all also means no synchronization: a plain load and a read work while
    // the terminal is unsynchronized.
    EXPECT_EQ(f.sim.service().served.size(), 0u) << "no CRC short-cut for a plain file";
    Bytes buf(777);
    // One read delivers the data twice, into the buffer and into the named file, and both copies
    // are compared with the source.
    ASSERT_TRUE(f.controller.ram->Read(0x90000, 777, buf.data(), out));
    EXPECT_EQ(buf, data);
    QFile back(out);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray(reinterpret_cast<const char*>(data.data()), 777));
    EXPECT_EQ(f.form.total.texts(), (QStringList{"Load data to RAM ... Ok!", "Load data from RAM ... Ok!"}));
    EXPECT_FALSE(InsideE);
}

TEST(ServiceModel, FpgaCommands)
{
    ModelFixture f;
    // With both sides marked as synchronized, the served list holds nothing but the three Fpga
    // commands.
    DataSynchronized = true;
    f.sim.service().synchronized = true;
    EXPECT_TRUE(f.controller.fpga->Reset());
    EXPECT_TRUE(f.controller.fpga->ReloadFromRam());
    EXPECT_TRUE(f.controller.fpga->ReloadFromFlash());
    EXPECT_EQ(f.served(), (std::vector<Pair>{{7, 3}, {7, 1}, {7, 2}}));
    EXPECT_EQ(f.form.total.texts(), (QStringList{"Reset Fpga ... Ok", "Reload Fpga from Ram ... Ok",
                                                 "Reload Fpga from Flash ... Ok"}));
}
