// The service terminal's model on the real serial port against the simulator
// on a pseudo-terminal.
#include "fakes/real_link.h"
#include "fakes/service_fixture.h"
#include "fakes/sim_process.h"
#include "platform/tbcomport.h"
#include "service/model/terminal_project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one 32-bit draw.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(gen());
    return b;
}

// Returns an empty path when the open fails or the write is short, which the caller can test with
// isEmpty(). On success the file is closed, and so flushed, before the caller gets the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const Bytes& data)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) != qint64(data.size()))
        return {};
    return path;
}

// The service terminal open on the real port, held open as "LockRS" does.
struct ServiceOnPty {
    RealLink link;
    TBComPort& port = link.port;
    ScriptedDialogs& dialogs = link.dialogs;
    FakeServiceForm form;
    T_Project project;
    T_Controller& controller = *project.controller;

    explicit ServiceOnPty(const QString& device) : link(device)
    {
        TerminalContext = {false, &form};
        DataSynchronized = false;
        TerminalAbort = 0;
        TerminalProject = &project;
        form.onControllerParameters = [this](const uint32_t* w) {
            controller.memory->SetControllerParameters(w);
        };
        port.open();
    }
    ~ServiceOnPty()
    {
        port.close();
        TerminalContext = {};
        TerminalProject = nullptr;
        DataSynchronized = false;
    }
};

// Frames of the request log with the given command code.
int framesWithCode(const SimProcess& sim, uint8_t code)
{
    // A request line is hex pairs parted by spaces, such as "0A 33 ...", so the command is the two
    // characters at index 3. '3' is 0x33 and gives "33"; ':' is 0x3A and needs the upper case to
    // match "3A".
    const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    int n = 0;
    for (const QString& line : sim.requests())
        n += line.mid(3, 2) == hex;
    return n;
}

} // namespace

TEST(ServiceOnPty, FpgaImageToRamAndFlashThenTheCrcShortCut)
{
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    ServiceOnPty t(sim.device());
    QTemporaryDir dir;
    const Bytes image = randomBytes(180252, 1);
    const QString file = writeFile(dir, "fpga.bin", image);
    ASSERT_FALSE(file.isEmpty());

    ASSERT_TRUE(SynchronizeAll(&t.form)) << t.form.total.texts().join('\n').toStdString();
    EXPECT_TRUE(DataSynchronized);
    EXPECT_EQ(t.controller.memory->ram->firmware.start, 0xA0000u);
    EXPECT_EQ(t.controller.memory->flash->fpga_firmware.start, 0x3A0000u);

    ASSERT_TRUE(t.controller.ram->LoadFirmwareFile(file, PlaneInfo{kPlaneController, 0}, 4))
        << t.form.total.texts().join('\n').toStdString() << t.dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(t.form.total.has("Load data to RAM ... Ok!"));
    // The whole image of 180252 bytes goes out under one '3' frame, so this count shows later
    // whether the data was sent again.
    EXPECT_EQ(framesWithCode(sim, '3'), 1);

    // To flash: the RAM copy is already there, so only the copy command runs.
    t.form.total.clear();
    ASSERT_TRUE(t.controller.fpga->LoadFirmwareToFlash(file))
        << t.form.total.texts().join('\n').toStdString();
    // The whole log is compared, in order, so one extra or missing command fails the test.
    EXPECT_EQ(t.form.total.texts(),
              (QStringList{"Command Empty ... Ok", "Compute crc ... Ok", "Compute crc ... Ok",
                           "Load data to RAM: Ok( crc is equal )", "Controller memory: copy ... Ok",
                           "Load data to Flash: Ok "}));
    EXPECT_EQ(framesWithCode(sim, '3'), 1);

    // Both again: each finds its data in place and sends none.
    t.form.total.clear();
    ASSERT_TRUE(t.controller.ram->LoadFirmwareFile(file, PlaneInfo{kPlaneController, 0}, 4));
    ASSERT_TRUE(t.controller.fpga->LoadFirmwareToFlash(file));
    EXPECT_TRUE(t.form.total.has("Load data to RAM: Ok( crc is equal )"));
    EXPECT_EQ(t.form.total.texts().back(), "Load data to Flash: Ok( crc is equal )");
    EXPECT_EQ(framesWithCode(sim, '3'), 1);
    // The counts run from the start of the simulator: one load and one copy, both from the first
    // pass.
    EXPECT_EQ(framesWithCode(sim, ':'), 1);

    // Flash holds the image up to its last byte (the CRCs above cover the rest;
    // each read chunk costs the controller's 200 ms of pauses).
    const size_t tail = image.size() - 4096;
    Bytes back(4096);
    // Addresses count 16-bit words while the length is in bytes. The tail starts at byte 180252 -
    // 4096 = 176156, which is word 88078 (0x1580E), so the read begins at 0x3B580E.
    ASSERT_TRUE(t.controller.ram->Read(0x3A0000 + uint32_t(tail / 2), 4096, back.data(), {}));
    EXPECT_TRUE(back == Bytes(image.begin() + std::ptrdiff_t(tail), image.end()));
}

TEST(ServiceOnPty, ReadOf64KWithOneCrcError)
{
    // Owed replies: ':' and '3' of the load, then the read's chunks; the third chunk is hit.
    SimProcess sim({"--fault", "badCrc,count=1,every=5"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    ServiceOnPty t(sim.device());
    QTemporaryDir dir;
    const Bytes data = randomBytes(65536, 2);
    const QString in = writeFile(dir, "ram.bin", data);
    const QString out = QDir(dir.path()).filePath("dump.bin");

    ASSERT_TRUE(t.controller.ram->LoadFile(in, 0x90000));
    Bytes buf(data.size());
    ASSERT_TRUE(t.controller.ram->Read(0x90000, uint32_t(buf.size()), buf.data(), out));
    EXPECT_TRUE(buf == data);
    // The dump must match as well: the chunk that was read twice may appear in the file once, and
    // with its good bytes.
    QFile dump(out);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_TRUE(dump.readAll() ==
                QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));

    EXPECT_EQ(t.form.partly.count("Read memory : 091000 - 092000...1 Error CRC"), 1);
    EXPECT_EQ(t.form.partly.count("Read memory : 091000 - 092000...Ok!"), 1);
    // 65536 bytes in chunks of 4096 make 16 frames, and the repeat of the third makes 17. That
    // chunk starts at 0x90000 + 2 * 0x800 words = 0x91000, the address in the two lines above.
    EXPECT_EQ(framesWithCode(sim, '4'), 17);
    EXPECT_TRUE(t.form.total.has("Load data from RAM ... Ok!"));
    // The repeat happens without asking the user anything.
    EXPECT_TRUE(t.dialogs.shown.empty());
}
