#pragma once
#include "platform/serial_port.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class Clock;

// A serial port in memory, on a (usually manual) clock. What the host writes
// goes to onWrite and then drains at the line rate (11 bits a byte) on the
// clock; replies are scheduled with deliver() and arrive in the input queue
// once the clock has reached their time. As on the real port, a write on a
// closed port fails and input that arrives while the port is closed is lost.
class FakePort : public SerialPort
{
  public:
    explicit FakePort(Clock& clock) : clock_(clock) {}

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    long outCount() override;
    long inCount() override;
    int read(uint8_t* buf, int n) override;
    void write(const uint8_t* buf, int n) override;
    void purge() override;
    void waitForInput(int ms) override;
    bool waitOutputEmpty(int ms) override;
    bool lost() const override { return lost_; }
    int baudRate() const override { return baud_; }
    void setBaudRate(int baud) override { baud_ = baud; }

    // Bytes arrive delayMs after now, or, while an earlier chunk is still to
    // come, delayMs after that one: chunks delivered one after another arrive
    // at their own times.
    void deliver(int delayMs, const std::vector<uint8_t>& bytes);
    void deliverNow(const std::vector<uint8_t>& bytes) { deliver(0, bytes); }

    std::function<void(const std::vector<uint8_t>& chunk)> onWrite;
    std::vector<uint8_t> written; // everything written since the last clearWritten()
    std::vector<int> writeSizes;  // size of each write call
    int opens = 0, closes = 0, purges = 0;
    long outQueued = 0; // output that never drains (a stuck line), on top of what drains at the line rate
    bool outCountFails = false;
    QString openError; // when set, open() throws it
    bool writeFails = false;
    void setLost() { lost_ = true; }
    void clearWritten()
    {
        written.clear();
        writeSizes.clear();
    }

  private:
    struct Pending {
        int64_t at;
        std::vector<uint8_t> bytes;
    };
    void arrive();
    long draining(); // written bytes still on their way out

    Clock& clock_;
    bool open_ = false;
    bool lost_ = false;
    int baud_ = 115200;
    double lineFreeAtMs_ = 0; // when the last written byte has left
    std::deque<uint8_t> in_;
    std::deque<Pending> pending_;
};
