#include "platform/app_error.h"
#include "platform/ini_file.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Failure messages show Qt strings as text, not as arrays of QChar.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Bounds here only stop a broken build from hanging; none of them is a
// timing requirement.
constexpr auto patience = 20s;

// The i / 251 term shifts the sequence by one after every 251 bytes, so it does not simply repeat
// each 256. A lost or moved block of 256 bytes therefore shows up in a comparison.
std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 131 + seed + i / 251) & 0xFF);
    return v;
}

// Gives the error text of a failed open, or "<opened>", in which case the port stays open for the
// caller.
QString portError(TBComPort& port)
{
    try {
        port.open();
    } catch (const PortError& e) {
        return e.message();
    }
    return QStringLiteral("<opened>");
}

class PtyPortTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // ptsname() returns a static buffer, so the path is copied at once. The slave can be
        // opened only after the grant and unlock above.
        slave = QString::fromLocal8Bit(ptsname(master));
        port.setDevice(slave);
    }
    void TearDown() override
    {
        // The writer uses master, so it must end before the descriptor closes. Destroying a thread
        // that is still joinable would also terminate the program.
        if (writer.joinable())
            writer.join();
        port.close();
        closeMaster();
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        // Marks the descriptor as closed, so a second call, such as TearDown after a test that
        // hung up itself, does not close a number that may have been reused.
        master = -1;
    }

    // Writes everything from the master side, as a device on the line would.
    void masterWrite(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        // A write may take part of the data, so it goes on from done. Interruptions are retried
        // and other errors end it quietly; the reading side then misses the bytes.
        while (done < bytes.size()) {
            const ssize_t w = ::write(master, bytes.data() + done, bytes.size() - done);
            if (w > 0)
                done += size_t(w);
            else if (w < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }
    void masterWriteInBackground(std::vector<uint8_t> bytes)
    {
        // The thread gets its own copy of the bytes, so the caller's may go. One writer at a time:
        // assigning over a thread not yet joined would terminate the program.
        writer = std::thread([this, bytes = std::move(bytes)] { masterWrite(bytes); });
    }

    std::vector<uint8_t> masterRead(size_t n)
    {
        std::vector<uint8_t> out;
        const auto deadline = SteadyClock::now() + patience;
        // Collects exactly n bytes at most and returns fewer at the deadline or on a read error,
        // so the caller's comparison fails instead of hanging.
        while (out.size() < n && SteadyClock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            uint8_t buf[4096];
            // Asks for no more than is still missing; anything beyond n stays in the terminal for
            // the next call.
            const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // Sleeps on the port until it holds n bytes.
    bool waitQueued(long n)
    {
        const auto deadline = SteadyClock::now() + patience;
        while (port.inCount() < n && SteadyClock::now() < deadline)
            port.waitForInput(100);
        // Equality, not "at least": surplus bytes are a failure too.
        return port.inCount() == n;
    }

    std::vector<uint8_t> takeAll()
    {
        std::vector<uint8_t> out(size_t(port.inCount()));
        // Cut to what the read really returned, so a short read cannot pass as zeros at the end.
        out.resize(size_t(port.read(out.data(), int(out.size()))));
        return out;
    }

    int master = -1;
    QString slave;
    TBComPort port;
    std::thread writer;
};

TEST_F(PtyPortTest, BytesTravelBothWaysUntouched)
{
    port.setBaudRate(57600);
    port.open();
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.device(), slave);

    // Every byte value, control characters included: the line is raw.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(i);
    port.write(all.data(), int(all.size()));
    EXPECT_EQ(masterRead(all.size()), all);
    EXPECT_TRUE(port.waitOutputEmpty(5000));
    EXPECT_EQ(port.outCount(), 0);

    masterWrite(all);
    ASSERT_TRUE(waitQueued(256));
    EXPECT_EQ(takeAll(), all);
    EXPECT_EQ(port.inCount(), 0);
    uint8_t b;
    EXPECT_EQ(port.read(&b, 1), 0); // an empty queue returns at once
}

TEST_F(PtyPortTest, BytesArrivingWhileNobodyReadsAreQueued)
{
    port.open();
    const auto data = pattern(16 * 1024, 7);
    // In the background, since this is more than one write to the terminal may take before the
    // other end reads.
    masterWriteInBackground(data);
    std::this_thread::sleep_for(300ms); // the GUI thread busy elsewhere
    ASSERT_TRUE(waitQueued(long(data.size())));
    EXPECT_EQ(takeAll(), data);
    EXPECT_EQ(port.droppedCount(), 0);
}

TEST_F(PtyPortTest, FullQueueDropsAndReportsTheRest)
{
    std::atomic<unsigned> errors{0};
    // The reader thread emits; with no event loop here, take it directly.
    QObject::connect(
        &port, &TBComPort::lineError, &port, [&](unsigned mask) { errors |= mask; }, Qt::DirectConnection);
    port.open();
    const size_t extra = 20000;
    const auto data = pattern(TBComPort::InputQueueSize + extra, 3);
    masterWriteInBackground(data);
    const auto deadline = SteadyClock::now() + patience;
    // Waits for the exact number of lost bytes, which also means the reader thread went on
    // emptying the line after the queue was full.
    while (port.droppedCount() < long(extra) && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    writer.join();
    EXPECT_EQ(port.droppedCount(), long(extra));
    ASSERT_EQ(port.inCount(), TBComPort::InputQueueSize);
    // The queue keeps the oldest bytes in order; the last ones are lost.
    const auto kept = takeAll();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.begin()));
    // The signal comes from another thread and may follow the counter, so it gets its own wait.
    while (!(errors & TBComPort::RxOverflow) && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(errors & TBComPort::RxOverflow);

    // Reading makes room again; the ring wraps without mixing bytes up.
    const auto more = pattern(70000, 11);
    masterWrite(more);
    ASSERT_TRUE(waitQueued(long(more.size())));
    EXPECT_EQ(takeAll(), more);
}

TEST_F(PtyPortTest, PurgeDropsWhatIsQueued)
{
    port.open();
    masterWrite(pattern(100, 1));
    // The bytes must be in the queue before the purge; any still on the way would land after it
    // and mix with the fresh ones.
    ASSERT_TRUE(waitQueued(100));
    port.purge();
    EXPECT_EQ(port.inCount(), 0);
    const std::vector<uint8_t> fresh = {0x0A, 0x38, 0x00};
    masterWrite(fresh);
    ASSERT_TRUE(waitQueued(3));
    EXPECT_EQ(takeAll(), fresh);
}

// The line's exclusive flag as the driver holds it (0 or 1), -1 when unknown.
int exclusiveFlag(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int held = -1;
    if (fd >= 0 && ioctl(fd, TIOCGEXCL, &held) != 0)
        held = -1;
    if (fd >= 0)
        ::close(fd);
    return held;
}

TEST_F(PtyPortTest, SecondOpenIsRefusedUntilTheFirstCloses)
{
    port.open();
    TBComPort other;
    other.setDevice(slave);
    EXPECT_EQ(portError(other), "Порт занят другой программой");
    EXPECT_FALSE(other.isOpen());
    // Still exclusive: a probe is refused (-1), or, with the rights to pass, sees the flag.
    EXPECT_NE(exclusiveFlag(slave), 0) << "the refused open cleared the first one's flag";
    port.close();
    EXPECT_EQ(portError(other), "<opened>");
    EXPECT_EQ(portError(port), "Порт занят другой программой");
}

// A program that holds only the line's lock: the refused open must not leave
// the line exclusive for everybody else.
TEST_F(PtyPortTest, ARefusedOpenLeavesTheLineAsItWas)
{
    const int holder = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(portError(port), "Порт занят другой программой");
    EXPECT_FALSE(port.isOpen());
    int held = -1;
    ASSERT_EQ(ioctl(holder, TIOCGEXCL, &held), 0);
    EXPECT_EQ(held, 0);
    ASSERT_EQ(flock(holder, LOCK_UN), 0);
    EXPECT_EQ(portError(port), "<opened>");
    ::close(holder);
}

TEST_F(PtyPortTest, OpenErrorsSpeakTheUsersLanguage)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("settings.ini");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Numbers mapped to what is there but no serial port.
    TIniFile catalogue(dir.filePath("comports.ini"));
    catalogue.writeString("Ports", "COM20", plain);
    catalogue.writeString("Ports", "COM21", fifo);
    catalogue.writeString("Ports", "COM22", "/dev/null");
    catalogue.writeString("Ports", "COM23", dir.path());
    const QString missing = "Попытка открыть несуществующий COM-порт";
    const QString notSerial = " не является последовательным портом";
    struct Case {
        QString device;
        int com;
        QString text;
    } cases[] = {
        {"/dev/no-such-port", 0, missing},
        {dir.filePath("missing"), 0, missing},
        {"", 0, missing},
        {"", -3, missing},
        // Nothing is written into these, and the FIFO's open does not wait for a writer.
        {plain, 0, plain + notSerial},
        {fifo, 0, fifo + notSerial},
        {"/dev/null", 0, "/dev/null" + notSerial},
        {dir.path(), 0, dir.path() + notSerial},
        {"", 20, plain + notSerial},
        {"", 21, fifo + notSerial},
        {"", 22, "/dev/null" + notSerial},
        {"", 23, dir.path() + notSerial},
    };
    for (const auto& c : cases) {
        TBComPort p;
        p.setCatalogueDir(dir.path());
        if (c.device.isEmpty())
            p.setPortNumber(c.com);
        else
            p.setDevice(c.device);
        EXPECT_EQ(portError(p), c.text) << c.device.toStdString() << " COM" << c.com;
        EXPECT_FALSE(p.isOpen());
    }
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");

    if (geteuid() == 0)
        return; // root opens whatever the permissions say
    ASSERT_EQ(::chmod(slave.toLocal8Bit().constData(), 0), 0);
    const QString text = portError(port);
    EXPECT_TRUE(text.contains(slave)) << text.toStdString();
    EXPECT_TRUE(text.contains("dialout")) << text.toStdString();
}

TEST_F(PtyPortTest, PortNumberGoesThroughTheCatalogue)
{
    QTemporaryDir dir;
    // The catalogue maps the number to a device path; the test points COM12 at its own terminal.
    TIniFile(dir.filePath("comports.ini")).writeString("Ports", "COM12", slave);
    TBComPort p;
    p.setCatalogueDir(dir.path() + '/');
    p.setPortNumber(12);
    EXPECT_EQ(p.portNumber(), 12);
    EXPECT_EQ(p.device(), slave);
    p.open();
    const std::vector<uint8_t> hello = {'h', 'i'};
    p.write(hello.data(), 2);
    EXPECT_EQ(masterRead(2), hello);
}

TEST_F(PtyPortTest, VanishedDeviceEndsWaitsAndIsReported)
{
    port.open();
    ASSERT_FALSE(port.lost());
    writer = std::thread([this] {
        // The pause lets the main thread get into its wait, so that the hang-up has a sleeper to
        // wake.
        std::this_thread::sleep_for(100ms);
        closeMaster();
    });
    const auto start = SteadyClock::now();
    // The wait is twice as long as the bound below, so running out the time cannot pass for a
    // wake-up.
    port.waitForInput(60000);
    EXPECT_LT(SteadyClock::now() - start, 30s); // woken by the loss, not by the time-out
    writer.join();
    ASSERT_TRUE(port.lost());
    // -1 marks a lost line, where 0 would mean that all output had gone.
    EXPECT_EQ(port.outCount(), -1);
    EXPECT_FALSE(port.waitOutputEmpty(1000));
    const uint8_t b = 0x55;
    try {
        port.write(&b, 1);
        ADD_FAILURE() << "write to a lost port succeeded";
    } catch (const PortError& e) {
        EXPECT_EQ(e.message(), "Ошибка записи в порт");
    }

    // The reader thread must not spin on the hung-up line.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(500ms);
    getrusage(RUSAGE_SELF, &after);
    auto cpuUs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    // A spinning thread would burn close to the whole 500000 microseconds of the sleep; half of
    // that still leaves room for ordinary work. User and system time are added, since a loop of
    // failing calls spends much of its time in the kernel.
    EXPECT_LT(cpuUs(after) - cpuUs(before), 250000);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(PtyPortTest, RatesApplyAtOnceAndAtOpen)
{
    port.setBaudRate(256000);
    // No device is open yet, so there is no actual rate, although the wanted one is already
    // stored.
    EXPECT_EQ(port.actualBaudRate(), -1);
    port.open();
    EXPECT_EQ(port.actualBaudRate(), 256000);
    for (int rate : {2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 256000}) {
        port.setBaudRate(rate);
        EXPECT_EQ(port.baudRate(), rate);
        EXPECT_EQ(port.actualBaudRate(), rate);
    }
    EXPECT_THROW(port.setBaudRate(0), PortError);
    // A refused rate leaves the last good one in place.
    EXPECT_EQ(port.baudRate(), 256000);
}

TEST_F(PtyPortTest, WriteToAStalledLineGivesUp)
{
    // At ten bits a byte, 1048576 bytes take about 2.6 s at this rate; at 57600 they would take
    // about 182 s.
    port.setBaudRate(4000000); // keeps the line-time allowance of 1 MB short
    port.open();
    // Nobody reads the master: the line fills up and the write must end.
    const auto big = pattern(1 << 20, 5);
    try {
        port.write(big.data(), int(big.size()));
        ADD_FAILURE() << "1 MB went into a line nobody reads";
    } catch (const PortError& e) {
        EXPECT_EQ(e.message(), "Ошибка записи в порт");
    }
    // Giving up is not the same as losing the device: the port still counts as present.
    EXPECT_FALSE(port.lost());
}

} // namespace

TEST_F(PtyPortTest, ArrivingBytesWakeTheEventLoopOfTheOpeningThread)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does,
    // hence static.
    static int argc = 1;
    static char name[] = "e2e_serial";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives as long as the test program
    port.open();
    masterWriteInBackground(pattern(3, 1));
    // Woken by the reader thread long before the bound, with no message of its own.
    const auto t0 = SteadyClock::now();
    // The loop looks at the queue again after each wake-up, as the wait may end for some other
    // event.
    while (port.inCount() == 0 && SteadyClock::now() - t0 < patience)
        WaitForWindowMessages(int(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count()));
    EXPECT_GT(port.inCount(), 0);
    EXPECT_LT(SteadyClock::now() - t0, patience / 2);
}

TEST_F(PtyPortTest, ReservedInputKeepsALongBurstWhole)
{
    EXPECT_EQ(port.inputQueueCapacity(), 0);
    port.open();
    EXPECT_EQ(port.inputQueueCapacity(), TBComPort::InputQueueSize);
    port.reserveInput(300000);
    EXPECT_EQ(port.inputQueueCapacity(), 300000);
    const auto data = pattern(300000, 5);
    masterWriteInBackground(data);
    writer.join();
    ASSERT_TRUE(waitQueued(long(data.size())));
    EXPECT_EQ(takeAll(), data);
    EXPECT_EQ(port.droppedCount(), 0);
    // The room goes with the port; a fresh open starts with the usual queue.
    port.close();
    EXPECT_EQ(port.inputQueueCapacity(), 0);
    port.open();
    masterWrite(pattern(TBComPort::InputQueueSize + 10, 2));
    const auto deadline = SteadyClock::now() + patience;
    while (port.droppedCount() < 10 && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(port.droppedCount(), 10);
}
