#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// What the link expects of a serial port. TBComPort is the real one over
// termios; tests use a fake behind the same interface.
class SerialPort
{
  public:
    virtual ~SerialPort() = default;

    // Throws PortError with the user's text when the device cannot be opened.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Bytes still queued for output, or -1 when the line status cannot be read.
    virtual long outCount() = 0;
    // Bytes waiting in the input queue.
    virtual long inCount() = 0;
    // Takes up to n bytes from the input queue without waiting; returns the number taken.
    virtual int read(uint8_t* buf, int n) = 0;
    // Queues n bytes for output. Throws PortError("Ошибка записи в порт") on failure.
    virtual void write(const uint8_t* buf, int n) = 0;
    // Drops everything queued in both directions.
    virtual void purge() = 0;

    // Sleeps until input is queued, the device is lost, or ms milliseconds pass.
    virtual void waitForInput(int ms) = 0;
    // Sleeps until the output queue is empty or ms milliseconds pass; returns
    // false when it ran out of time or the status could not be read.
    virtual bool waitOutputEmpty(int ms) = 0;
    // Makes room in the input queue for at least n bytes until the port is
    // closed, so a long reply that arrives while nobody reads is kept whole.
    virtual void reserveInput(long n) { (void)n; }
    // True once the device has vanished (unplugged, hang-up, I/O error) while open.
    virtual bool lost() const = 0;

    virtual int baudRate() const = 0;
    virtual void setBaudRate(int baud) = 0;
};
