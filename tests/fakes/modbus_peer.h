#pragma once
// The MODBUS windows' real peer for end-to-end tests and the bench: two
// pseudo-terminals joined by socat, and the libmodbus RTU slave program
// (tests/peers/modbus_slave.c) on one of them.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class PtyPair
{
  public:
    // Links named "slave" and "master" in dir, one per end.
    explicit PtyPair(const QString& dir);
    ~PtyPair();
    bool ok() const { return ok_; }
    QString slaveEnd() const { return a_; }
    QString masterEnd() const { return b_; }
    // SIGKILL to socat: both ends vanish at once, as an unplugged adapter does.
    void unplug();

  private:
    QString a_, b_;
    QProcess proc_;
    bool ok_ = false;
};

class ModbusSlaveProcess
{
  public:
    struct Options {
        int address = 1;
        int first = 0;  // first holding register served
        int count = 64; // registers served
        int baud = 115200;
        QStringList values; // "REG=VALUE" start values
        // "--late=REG:MS[:TIMES]", "--gap=REG:MS[:TIMES]", "--bad-crc=REG[:TIMES]",
        // "--foreign=REG[:TIMES]", "--late-then-silent=REG:MS[:TIMES]": answers to reads
        // from REG spoilt (see modbus_slave.c)
        QStringList faults;
    };
    ModbusSlaveProcess(const QString& exe, const QString& device, const QString& logPath, const Options& o);
    ~ModbusSlaveProcess();
    bool ok() const { return ok_; }
    QString error() const { return error_; }

    struct Event {
        int64_t us;
        char kind; // '>' a request, '-' another station's, '!' a broken frame, '=' registers written,
                   // '~' a fault spoilt the answer to the request before it
        QString text;
    };
    std::vector<Event> events() const;
    // The requests as they came off the line, in hexadecimal ("01 03 00 10 00 0A C4 08").
    QStringList requests() const;
    // Whatever came off the line that made no request.
    QStringList broken() const;
    // "REG V0 V1 ..." per write, as the registers were left.
    QStringList written() const;
    // "late 630" per answer a fault spoilt ("silent 0" per request left unanswered).
    QStringList faults() const;

  private:
    QStringList lines(char kind) const;
    QString logPath_;
    QProcess proc_;
    bool ok_ = false;
    QString error_;
};

// A frame in the slave log's hexadecimal form.
QString HexFrame(const uint8_t* b, int n);
