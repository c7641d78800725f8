/*
 * Starts socat and the slave program as child processes and turns the slave's log file into events
 * a test can check. Each constructor blocks until its child prints its readiness text or about ten
 * seconds pass, and reports failure through ok() rather than by throwing. The log is read afresh
 * on each query, so a result holds only what the slave has written by then.
 */
#include "modbus_peer.h"

#include <QElapsedTimer>
#include <QFile>

PtyPair::PtyPair(const QString& dir) : a_(dir + "/slave"), b_(dir + "/master")
{
    // socat prints its notices on standard error; merging the channels lets readAll() see the line
    // awaited below.
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(QStringLiteral("socat"),
                {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + a_,
                 QStringLiteral("pty,raw,echo=0,link=") + b_});
    if (!proc_.waitForStarted(10000))
        return;
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // Output is gathered over several reads, since the text can arrive in pieces.
    while (t.elapsed() < 10000 && !out.contains("starting data transfer loop")) {
        proc_.waitForReadyRead(100);
        out += proc_.readAll();
    }
    ok_ = out.contains("starting data transfer loop") && QFile::exists(a_) && QFile::exists(b_);
}

PtyPair::~PtyPair()
{
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

void PtyPair::unplug()
{
    // A killed socat cannot tidy up, so its links may remain in the directory, pointing at
    // nothing.
    proc_.kill();
    proc_.waitForFinished(5000);
}

ModbusSlaveProcess::ModbusSlaveProcess(const QString& exe, const QString& device, const QString& logPath,
                                       const Options& o)
    : logPath_(logPath)
{
    QStringList args{device,
                     QString::number(o.baud),
                     QString::number(o.address),
                     QString::number(o.first),
                     QString::number(o.count),
                     logPath};
    args << o.values << o.faults;
    // Standard error goes to the test's own, leaving only standard output to be searched for
    // "ready".
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(exe, args);
    if (!proc_.waitForStarted(10000)) {
        error_ = QStringLiteral("the slave did not start: ") + proc_.errorString();
        return;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The state check ends the wait early when the slave exits, for example on an argument it
    // refuses.
    while (t.elapsed() < 10000 && !out.contains("ready\n") && proc_.state() == QProcess::Running) {
        proc_.waitForReadyRead(100);
        out += proc_.readAll();
    }
    ok_ = out.contains("ready\n");
    if (!ok_)
        error_ = QStringLiteral("the slave did not come up: ") + QString::fromLocal8Bit(out);
}

ModbusSlaveProcess::~ModbusSlaveProcess()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
}

std::vector<ModbusSlaveProcess::Event> ModbusSlaveProcess::events() const
{
    std::vector<Event> out;
    QFile f(logPath_);
    // A log that can't be opened gives an empty list, the same as a log without events.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString l = QString::fromLatin1(raw.trimmed());
        const int sp = l.indexOf(' ');
        // In "120 > 01 03" the space is at 3, the kind at 4 and the text starts at 6. Lines
        // without text are skipped.
        if (sp < 0 || sp + 2 >= l.size())
            continue;
        out.push_back({l.left(sp).toLongLong(), l.at(sp + 1).toLatin1(), l.mid(sp + 3)});
    }
    return out;
}

QStringList ModbusSlaveProcess::lines(char kind) const
{
    QStringList out;
    for (const Event& e : events())
        if (e.kind == kind)
            out << e.text;
    return out;
}

QStringList ModbusSlaveProcess::requests() const
{
    return lines('>');
}
QStringList ModbusSlaveProcess::broken() const
{
    return lines('!');
}
QStringList ModbusSlaveProcess::written() const
{
    return lines('=');
}

QStringList ModbusSlaveProcess::faults() const
{
    return lines('~');
}

QString HexFrame(const uint8_t* b, int n)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(' ');
}
