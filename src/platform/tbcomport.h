#pragma once
#include "platform/serial_port.h"

#include <QObject>
#include <QString>

class QAbstractEventDispatcher;

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The serial port of the link over termios: 8 data bits, no parity, 2 stop
// bits, no flow control, opened exclusively.
//
// A reader thread drains the device into an input queue of InputQueueSize
// bytes while the port is open, so bytes that arrive while the GUI thread is
// busy elsewhere are kept, as the driver queue of the original port did.
// Bytes that find the queue full are dropped and counted (droppedCount) and
// reported as a RxOverflow line error.
//
// The reader thread also watches the line error counters of the UART and
// emits lineError() from its own thread; connect with the default (queued)
// connection to handle it in the GUI thread. Where the driver keeps no such
// counters (pseudo-terminals, some USB adapters) nothing is reported.
//
// When bytes arrive (or the device is lost) the reader thread also wakes the
// event loop of the thread that opened the port, so a transaction that sleeps
// in that loop wakes at once.
//
// At open the port asks the driver for low latency (ASYNC_LOW_LATENCY), so a
// USB adapter hands over short replies at once instead of after its latency
// timer, and puts the flag back at close. A driver that does not support it
// (a pseudo-terminal, a built-in UART) is no error.
//
// Every other call belongs to one thread (the GUI thread).
class TBComPort : public QObject, public SerialPort
{
    Q_OBJECT
  public:
    static constexpr int InputQueueSize = 100000;

    // Bits of lineError's mask, with the values of the Windows comm errors.
    enum LineErrorBits : unsigned {
        RxOverflow = 0x0001, // input queue full, bytes dropped
        Overrun = 0x0002,    // the UART lost bytes
        RxParity = 0x0004,
        Frame = 0x0008,
        Break = 0x0010,
    };

    explicit TBComPort(QObject* parent = nullptr);
    ~TBComPort() override;

    // The port by COM number; the device comes from the COM-port catalogue in
    // catalogueDir at the next open(). Clears a device set by setDevice.
    void setPortNumber(int com);
    int portNumber() const { return com_; }
    void setCatalogueDir(const QString& folder) { catalogueDir_ = folder; }
    // The port by device path, bypassing the catalogue; clears the number.
    void setDevice(const QString& path);
    // The device the next open() uses (or the open one uses).
    QString device() const;

    void open() override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }

    long outCount() override;
    long inCount() override;
    int read(uint8_t* buf, int n) override;
    void write(const uint8_t* buf, int n) override;
    void purge() override;

    void waitForInput(int ms) override;
    // Sleeps for the line time of what is queued and looks again.
    bool waitOutputEmpty(int ms) override;
    void reserveInput(long n) override;
    // Room in the input queue: InputQueueSize while open, more after
    // reserveInput, none while closed.
    long inputQueueCapacity() const;
    bool lost() const override { return lost_.load(); }

    int baudRate() const override { return baud_; }
    // Applied at once when the port is open; throws PortError when the driver
    // refuses the rate.
    void setBaudRate(int baud) override;
    // The rate the driver reports for the open port, -1 when closed or unknown.
    int actualBaudRate() const;

    // Bytes dropped because the input queue was full, since open().
    long droppedCount() const { return dropped_.load(); }

    // The driver calls behind the low-latency request: the serial flags of
    // TIOCGSERIAL, and TIOCSSERIAL with changed flags; 0 or an errno.
    struct DriverCalls {
        int (*getFlags)(int fd, int* flags);
        int (*setFlags)(int fd, int flags);
    };
    static DriverCalls realDriverCalls();
    // Tests replace the calls; {} restores the real ones.
    static void setDriverCalls(const DriverCalls& calls);

  signals:
    void lineError(unsigned mask);

  private:
    void readerLoop();
    void stopReader();
    // Takes what the device has into the queue; returns the bytes read, or -1
    // when the device is gone.
    int drainDevice();
    void markLost();
    void wakeOwner();
    unsigned pollLineCounters();
    void askLowLatency();
    void restoreLatency();

    int com_ = 0;
    QString device_;
    QString catalogueDir_;
    QString openDevice_;
    int baud_ = 9600;

    int fd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<uint8_t> queue_; // ring buffer
    size_t head_ = 0;
    size_t count_ = 0;

    std::atomic<QAbstractEventDispatcher*> owner_{nullptr};
    bool lowLatencyAsked_ = false; // we set the flag at open and clear it at close

    std::atomic<bool> lost_{false};
    std::atomic<long> dropped_{0};
    long droppedReported_ = 0;

    bool countersKnown_ = false;
    int lastFrame_ = 0, lastParity_ = 0, lastOverrun_ = 0, lastBrk_ = 0, lastBufOverrun_ = 0;
};
