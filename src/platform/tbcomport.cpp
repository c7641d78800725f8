#include "platform/tbcomport.h"

#include "platform/app_error.h"
#include "platform/com_catalogue.h"
#include "platform/serial_termios2.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto lineCheckPeriod = milliseconds(50);

QString missingText()
{
    return QStringLiteral("Попытка открыть несуществующий COM-порт");
}

// A mapping may name anything: a file, a FIFO, a folder, /dev/null.
QString notSerialText(const QString& dev)
{
    return QStringLiteral("%1 не является последовательным портом").arg(dev);
}

QString busyText()
{
    return QStringLiteral("Порт занят другой программой");
}

QString writeErrorText()
{
    return QStringLiteral("Ошибка записи в порт");
}

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

PortError openError(int err, const QString& dev)
{
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO: // a ttyS node without a UART behind it
        return PortError(missingText());
    case EBUSY:
    case EWOULDBLOCK:
        return PortError(busyText());
    case EACCES:
    case EPERM:
        return PortError(
            QStringLiteral("Нет доступа к порту %1. Пользователь должен входить в группу dialout "
                           "(sudo usermod -aG dialout $USER, затем войти в систему заново).")
                .arg(dev));
    default:
        return PortError(QStringLiteral("Не удалось открыть порт %1: %2").arg(dev, systemText(err)));
    }
}

bool validRate(int baud)
{
    return baud >= 50 && baud <= 4000000;
}

int realGetFlags(int fd, int* flags)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return errno;
    *flags = ss.flags;
    return 0;
}

int realSetFlags(int fd, int flags)
{
    serial_struct ss{};
    // TIOCSSERIAL takes the whole structure, so it is read first and only its flags are replaced;
    // the other settings go back unchanged.
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return errno;
    ss.flags = flags;
    return ioctl(fd, TIOCSSERIAL, &ss) == 0 ? 0 : errno;
}

TBComPort::DriverCalls& driverCalls()
{
    static TBComPort::DriverCalls calls = TBComPort::realDriverCalls();
    return calls;
}

// 11 bits a byte on an 8N2 line.
long long lineTimeMs(long long bytes, int baud)
{
    // For example, 960 bytes at 9600 baud give 960 * 11 * 1000 / 9600 = 1100 ms; the division
    // rounds down, so a few bytes at a high rate give 0.
    return bytes * 11 * 1000 / std::max(baud, 1);
}

} // namespace

TBComPort::DriverCalls TBComPort::realDriverCalls()
{
    return {realGetFlags, realSetFlags};
}

void TBComPort::setDriverCalls(const DriverCalls& calls)
{
    driverCalls() = calls.getFlags && calls.setFlags ? calls : realDriverCalls();
}

void TBComPort::askLowLatency()
{
    lowLatencyAsked_ = false;
    int flags = 0;
    // A flag that is already set was not set by this port: lowLatencyAsked_ stays false and
    // close() leaves the flag alone.
    if (driverCalls().getFlags(fd_, &flags) != 0 || (flags & ASYNC_LOW_LATENCY))
        return;
    lowLatencyAsked_ = driverCalls().setFlags(fd_, flags | ASYNC_LOW_LATENCY) == 0;
}

void TBComPort::restoreLatency()
{
    if (!lowLatencyAsked_)
        return;
    lowLatencyAsked_ = false;
    // The flags are read afresh, so changes made to the others since open() survive.
    int flags = 0;
    if (driverCalls().getFlags(fd_, &flags) == 0 && (flags & ASYNC_LOW_LATENCY))
        driverCalls().setFlags(fd_, flags & ~ASYNC_LOW_LATENCY);
}

TBComPort::TBComPort(QObject* parent) : QObject(parent) {}

TBComPort::~TBComPort()
{
    close();
}

void TBComPort::setPortNumber(int com)
{
    com_ = com;
    device_.clear();
}

void TBComPort::setDevice(const QString& path)
{
    device_ = path;
    com_ = 0;
}

QString TBComPort::device() const
{
    if (isOpen())
        return openDevice_;
    if (!device_.isEmpty())
        return device_;
    if (com_ >= 1)
        return ComPortCatalogue(catalogueDir_).deviceFor(com_);
    return QString();
}

void TBComPort::open()
{
    if (isOpen())
        return;
    const QString dev = device();
    if (dev.isEmpty())
        throw PortError(missingText());
    const QByteArray path = QFile::encodeName(dev);

    // Only a terminal device is a port, and nothing else may get our bytes
    // or be opened for writing at all: what is not a character device is
    // refused before any open (a FIFO's open could block), and a character
    // device must answer as a terminal on a read-only open first.
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0)
        throw openError(errno, dev);
    if (!S_ISCHR(st.st_mode))
        throw PortError(notSerialText(dev));
    const int probe = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        throw openError(errno, dev);
    struct stat probed {
    };
    termios tio{};
    if (::fstat(probe, &probed) != 0 || !S_ISCHR(probed.st_mode) || tcgetattr(probe, &tio) != 0) {
        ::close(probe);
        throw PortError(notSerialText(dev));
    }
    // The probe stays open until the port is, so the line is not closed (and
    // hung up) in between.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openErr = errno;
    struct stat opened {
    };
    const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == probed.st_dev &&
                      opened.st_ino == probed.st_ino && opened.st_rdev == probed.st_rdev;
    ::close(probe);
    if (fd < 0)
        throw openError(openErr, dev);
    auto fail = [fd](const PortError& e) {
        ::close(fd);
        return e;
    };
    if (!same) // replaced under the name between the two opens
        throw fail(PortError(notSerialText(dev)));
    // TIOCEXCL keeps other programs' opens out; the lock also covers programs
    // running with the rights to override it, and a second port of our own.
    // A line that is exclusive already is another's (only such rights let
    // this open through): busy, and its flag is not ours to clear.
    if (int held = 0; ioctl(fd, TIOCGEXCL, &held) == 0 && held)
        throw fail(PortError(busyText()));
    if (ioctl(fd, TIOCEXCL) != 0)
        throw fail(PortError(busyText()));
    // From here the line is exclusive: a failure, the lock's included, must
    // not leave it so, or nobody could open it again until the device is
    // re-created.
    auto failOwned = [fd](const PortError& e) {
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return e;
    };
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw failOwned(PortError(busyText()));
    if (const int err = serial_line::configure(fd, baud_))
        throw failOwned(
            PortError(QStringLiteral("Не удалось настроить порт %1: %2").arg(dev, systemText(err))));
    // A fresh port starts with empty queues, whatever the line carried before.
    tcflush(fd, TCIOFLUSH);

    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        throw failOwned(openError(errno, dev));

    {
        std::lock_guard lock(mutex_);
        queue_.assign(InputQueueSize, 0);
        head_ = count_ = 0;
    }
    lost_ = false;
    dropped_ = 0;
    droppedReported_ = 0;
    fd_ = fd;
    wakeFd_ = wake;
    openDevice_ = dev;
    owner_ = QAbstractEventDispatcher::instance(QThread::currentThread());
    askLowLatency();

    serial_icounter_struct ic{};
    countersKnown_ = ioctl(fd_, TIOCGICOUNT, &ic) == 0;
    if (countersKnown_) {
        lastFrame_ = ic.frame;
        lastParity_ = ic.parity;
        lastOverrun_ = ic.overrun;
        lastBrk_ = ic.brk;
        lastBufOverrun_ = ic.buf_overrun;
    }

    try {
        reader_ = std::thread(&TBComPort::readerLoop, this);
    } catch (const std::system_error& e) {
        restoreLatency();
        ::close(wakeFd_);
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        wakeFd_ = fd_ = -1;
        openDevice_.clear();
        throw PortError(
            QStringLiteral("Не удалось открыть порт %1: %2").arg(dev, QString::fromLocal8Bit(e.what())));
    }
}

void TBComPort::stopReader()
{
    // A thread that ended by itself after a loss is still joinable and must be joined too:
    // destroying or reassigning a joinable std::thread terminates the program.
    if (!reader_.joinable())
        return;
    // Nothing reads the eventfd back, so it stays readable and the reader sees the request
    // whenever it next polls.
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
}

void TBComPort::close()
{
    if (fd_ < 0)
        return;
    stopReader();
    if (!lost_)
        restoreLatency();
    lowLatencyAsked_ = false;
    owner_ = nullptr;
    // Some drivers keep the exclusive flag for as long as the line lives
    // (a pseudo-terminal while its master is open).
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
    openDevice_.clear();
    {
        // A queue grown by reserveInput is given back with the port.
        std::lock_guard lock(mutex_);
        std::vector<uint8_t>().swap(queue_);
        head_ = count_ = 0;
    }
    cv_.notify_all();
}

void TBComPort::markLost()
{
    {
        // Set under the mutex so that a waiter cannot test lost_, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    cv_.notify_all();
    wakeOwner();
}

void TBComPort::wakeOwner()
{
    if (QAbstractEventDispatcher* d = owner_.load())
        d->wakeUp();
}

int TBComPort::drainDevice()
{
    int total = 0;
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        uint8_t tmp[4096];
        // Bounded, so a flooding line cannot hold the queue from the GUI thread.
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(fd_, tmp, sizeof tmp);
            if (n > 0) {
                total += int(n);
                // What does not fit is cut from the new bytes, and the older queued ones stay:
                // with 99990 of 100000 bytes queued, a read of 25 keeps its first 10 and drops 15.
                const size_t take = std::min(size_t(n), queue_.size() - count_);
                for (size_t i = 0; i < take; ++i)
                    queue_[(head_ + count_ + i) % queue_.size()] = tmp[i];
                count_ += take;
                if (take < size_t(n))
                    dropped_ += long(size_t(n) - take);
                if (size_t(n) < sizeof tmp)
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            gone = true; // 0: end of file after a hang-up; EIO, ENODEV: the device went away
            break;
        }
    }
    if (total > 0) {
        cv_.notify_all();
        wakeOwner();
    }
    // Bytes read before the loss are already queued and announced, so -1 hides only their number.
    return gone ? -1 : total;
}

unsigned TBComPort::pollLineCounters()
{
    serial_icounter_struct ic{};
    if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) {
        countersKnown_ = false;
        return 0;
    }
    unsigned mask = 0;
    // Counters are compared for change only, so ten framing errors between two checks set the
    // Frame bit once; framing and parity errors together give 0x0008 | 0x0004 = 0x000C.
    if (ic.frame != lastFrame_)
        mask |= Frame;
    if (ic.parity != lastParity_)
        mask |= RxParity;
    if (ic.overrun != lastOverrun_)
        mask |= Overrun;
    if (ic.brk != lastBrk_)
        mask |= Break;
    if (ic.buf_overrun != lastBufOverrun_)
        mask |= RxOverflow;
    lastFrame_ = ic.frame;
    lastParity_ = ic.parity;
    lastOverrun_ = ic.overrun;
    lastBrk_ = ic.brk;
    lastBufOverrun_ = ic.buf_overrun;
    return mask;
}

void TBComPort::readerLoop()
{
    auto nextCheck = SteadyClock::now() + lineCheckPeriod;
    for (;;) {
        // Without counters there is nothing to check on time, so the thread sleeps until the
        // device or close() wakes it.
        int timeout = -1;
        if (countersKnown_) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(nextCheck - SteadyClock::now()).count();
            timeout = int(std::clamp<long long>(left, 0, lineCheckPeriod.count()));
        }
        pollfd pf[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(pf, 2, timeout);
        if (r < 0 && errno != EINTR) {
            markLost();
            return;
        }
        if (r > 0 && pf[1].revents)
            return; // close()
        if (r > 0 && pf[0].revents) {
            const short ev = pf[0].revents;
            if (ev & POLLNVAL) {
                markLost();
                return;
            }
            const int got = drainDevice();
            // A hang-up that still yields data is read to its end first; one
            // that yields nothing ends the thread rather than polling again.
            if (got < 0 || (got == 0 && (ev & (POLLHUP | POLLERR)))) {
                markLost();
                return;
            }
        }

        unsigned mask = 0;
        if (countersKnown_ && SteadyClock::now() >= nextCheck) {
            mask |= pollLineCounters();
            nextCheck = SteadyClock::now() + lineCheckPeriod;
        }
        // drainDevice() raises the count on this same thread; comparing it with the last reported
        // value gives one signal per pass, however many bytes were dropped.
        if (const long d = dropped_.load(); d != droppedReported_) {
            droppedReported_ = d;
            mask |= RxOverflow;
        }
        if (mask)
            emit lineError(mask);
    }
}

long TBComPort::outCount()
{
    if (fd_ < 0 || lost_)
        return -1;
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0)
        return -1;
    return n;
}

long TBComPort::inputQueueCapacity() const
{
    std::lock_guard lock(mutex_);
    return long(queue_.size());
}

long TBComPort::inCount()
{
    std::lock_guard lock(mutex_);
    return long(count_);
}

int TBComPort::read(uint8_t* buf, int n)
{
    if (n <= 0 || !buf)
        return 0;
    std::lock_guard lock(mutex_);
    const size_t take = std::min(size_t(n), count_);
    for (size_t i = 0; i < take; ++i)
        buf[i] = queue_[(head_ + i) % queue_.size()];
    // Before the first open() the queue has size 0, and this guard keeps the modulo from dividing
    // by zero. With a queue of 100000, head_ at 99990 and 25 bytes taken, head_ wraps to 15.
    if (take) {
        head_ = (head_ + take) % queue_.size();
        count_ -= take;
    }
    return int(take);
}

void TBComPort::write(const uint8_t* buf, int n)
{
    if (fd_ < 0 || lost_)
        throw PortError(writeErrorText());
    if (n <= 0)
        return;
    // 11 bits a byte on an 8N2 line, plus a margin for the driver and the device.
    const long long budgetMs = lineTimeMs(n, baud_) + 1000;
    // At 9600 baud, 960 bytes get 1100 + 1000 = 2100 ms in all; progress does not extend the
    // deadline.
    const auto deadline = SteadyClock::now() + milliseconds(budgetMs);
    // A throw further down can leave the first done bytes already with the driver, so a failed
    // write may have been sent in part.
    size_t done = 0;
    while (done < size_t(n)) {
        const ssize_t w = ::write(fd_, buf + done, size_t(n) - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || errno == EAGAIN) {
            // The driver's queue is full. Waiting in slices of up to 100 ms, the loop retries the
            // write after each one and checks the deadline again.
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                throw PortError(writeErrorText());
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, int(std::min<long long>(left, 100)));
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                markLost();
                throw PortError(writeErrorText());
            }
            continue;
        }
        if (errno == EIO || errno == ENODEV || errno == ENXIO)
            markLost();
        throw PortError(writeErrorText());
    }
}

void TBComPort::purge()
{
    if (fd_ < 0)
        return;
    // Under the queue's lock the reader cannot have bytes in hand that are
    // neither in the queue nor in the driver.
    std::lock_guard lock(mutex_);
    tcflush(fd_, TCIOFLUSH);
    head_ = count_ = 0;
}

void TBComPort::waitForInput(int ms)
{
    if (fd_ < 0 || ms <= 0)
        return;
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so queued input or a lost device returns at once.
    // The caller is not told which of them, or the timeout, ended the wait.
    cv_.wait_for(lock, milliseconds(ms), [this] { return count_ > 0 || lost_.load(); });
}

bool TBComPort::waitOutputEmpty(int ms)
{
    const auto deadline = SteadyClock::now() + milliseconds(std::max(ms, 0));
    for (;;) {
        const long n = outCount();
        if (n == 0)
            return true;
        const auto now = SteadyClock::now();
        if (n < 0 || now >= deadline)
            return false;
        // The driver says nothing when its queue empties: sleep for as long as
        // the line needs for what it still holds, woken early only if the
        // device goes away.
        const auto nap = std::min<milliseconds>(milliseconds(std::max(1LL, lineTimeMs(n, baud_))),
                                                std::chrono::duration_cast<milliseconds>(deadline - now) +
                                                    milliseconds(1));
        // At 9600 baud, 96 bytes left give a nap of 110 ms, cut to just past the deadline if that
        // is nearer; the 1 ms minimum keeps a nearly empty queue from spinning. New input also
        // notifies cv_, but the predicate sends the wait back to sleep.
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, nap, [this] { return lost_.load(); });
    }
}

void TBComPort::reserveInput(long n)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || n <= long(queue_.size()))
        return;
    // The queue only grows here. Copying in reading order straightens a wrapped ring, which is why
    // head_ restarts at 0 and count_ stays.
    std::vector<uint8_t> bigger(static_cast<size_t>(n));
    for (size_t i = 0; i < count_; ++i)
        bigger[i] = queue_[(head_ + i) % queue_.size()];
    queue_.swap(bigger);
    head_ = 0;
}

void TBComPort::setBaudRate(int baud)
{
    if (!validRate(baud))
        throw PortError(QStringLiteral("Недопустимая скорость порта: %1").arg(baud));
    // A closed port just remembers the rate for configure() at the next open(). On an open one
    // baud_ changes only after the driver has accepted, so a throw leaves baud_ as it was.
    if (fd_ >= 0) {
        if (const int err = serial_line::setRate(fd_, baud))
            throw PortError(
                QStringLiteral("Не удалось установить скорость %1 бод: %2").arg(baud).arg(systemText(err)));
    }
    baud_ = baud;
}

int TBComPort::actualBaudRate() const
{
    return fd_ < 0 ? -1 : serial_line::currentRate(fd_);
}
