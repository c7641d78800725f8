// The serial port's low-latency request at open and its undoing at close, on
// a pseudo-terminal with the driver's serial-flags calls replaced.
#include "platform/tbcomport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace
{

// One driver's serial flags, as the replaced calls see them.
struct FakeDriver {
    int flags = 0;
    int getError = 0;
    int setError = 0;
    std::vector<int> sets; // every flags value asked for
};
FakeDriver* driver = nullptr;

int fakeGet(int, int* flags)
{
    if (driver->getError)
        return driver->getError;
    *flags = driver->flags;
    return 0;
}

int fakeSet(int, int flags)
{
    driver->sets.push_back(flags);
    if (driver->setError)
        return driver->setError;
    driver->flags = flags;
    return 0;
}

struct Pty {
    int master = -1;
    QString slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty() { ::close(master); }
};

} // namespace

TEST(SerialLowLatency, AskedAtOpenAndPutBackAtClose)
{
    constexpr int other = ASYNC_SPD_HI; // a flag of someone else's that must survive
    struct Case {
        const char* what;
        FakeDriver start;
        bool lowWhileOpen;
        int flagsAfterClose;
        size_t sets;
    } cases[] = {
        {"flag off: set at open, cleared at close", {other, 0, 0, {}}, true, other, 2},
        {"flag already on: left alone",
         {other | ASYNC_LOW_LATENCY, 0, 0, {}},
         true,
         other | ASYNC_LOW_LATENCY,
         0},
        {"driver without serial flags (a pty, a plain UART)", {0, ENOTTY, 0, {}}, false, 0, 0},
        {"request refused", {other, 0, EPERM, {}}, false, other, 1},
    };
    for (const auto& c : cases) {
        FakeDriver d = c.start;
        driver = &d;
        TBComPort::setDriverCalls({fakeGet, fakeSet});
        Pty pty;
        TBComPort port;
        port.setDevice(pty.slave);
        EXPECT_NO_THROW(port.open()) << c.what;
        EXPECT_TRUE(port.isOpen()) << c.what;
        EXPECT_EQ((d.flags & ASYNC_LOW_LATENCY) != 0, c.lowWhileOpen) << c.what;
        EXPECT_EQ(d.flags & other, c.start.flags & other) << c.what;
        // The line works as before.
        const uint8_t b = 0x5A;
        EXPECT_NO_THROW(port.write(&b, 1)) << c.what;
        port.close();
        EXPECT_EQ(d.flags, c.flagsAfterClose) << c.what;
        EXPECT_EQ(d.sets.size(), c.sets) << c.what;
        TBComPort::setDriverCalls({});
        driver = nullptr;
    }
}
