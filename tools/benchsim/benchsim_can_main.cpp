// benchsim_can: the panel's equipment on a CAN bus (Qt's "virtualcan" by
// default): answers the output and control frames and streams the
// oscilloscope's samples. Runs until SIGTERM/SIGINT.
#include "benchsim.h"
#include "benchsim_can.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

struct Options {
    QString plugin = QStringLiteral("virtualcan");
    QString channel = QStringLiteral("can0");
    uint32_t base = 0xEEEE01;
    int framesPerTick = 150; // every 50 ms: 3000 frames a second
};

// Returns false on an unknown option, a missing value or a number out of range; main then exits
// with 2. Help ends the process right here.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value. With none left it returns false, which makes the
        // branch condition false too, so the argument falls through to the final else and is
        // refused.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: benchsim_can [--plugin P] [--channel C] [--base ID] [--rate FRAMES_PER_50MS]\n");
            std::exit(0);
        } else if (a == "--plugin" && value(v)) {
            o.plugin = QString::fromStdString(v);
        } else if (a == "--channel" && value(v)) {
            o.channel = QString::fromStdString(v);
        } else if (a == "--base" && value(v)) {
            // The output frames go to base + 17, which must still be a 29-bit identifier.
            const auto n = ParseSimNumber(v, 0, 0x1FFFFFFF - 17);
            if (!n)
                return false;
            o.base = uint32_t(*n);
        } else if (a == "--rate" && value(v)) {
            const auto n = ParseSimNumber(v, 1, 1000);
            if (!n)
                return false;
            o.framesPerTick = int(*n);
        } else {
            return false;
        }
    }
    return true;
}

// The format is set explicitly because a small --base, say 0x10, would also fit an 11-bit
// identifier; the frames must go out extended whatever the base.
QCanBusFrame toQt(const SimCanFrame& f)
{
    QCanBusFrame q(f.id, QByteArray(reinterpret_cast<const char*>(f.data), 8));
    q.setExtendedFrameFormat(true);
    return q;
}

} // namespace

int main(int argc, char** argv)
{
    // Signals arrive through a descriptor the event loop watches.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    // The descriptor delivers only signals that are blocked, hence the mask first. Blocking before
    // the application object exists also lets threads started later inherit the mask.
    const int sigfd = ::signalfd(-1, &set, SFD_CLOEXEC);

    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "benchsim_can: bad arguments (see --help)\n");
        return 2;
    }
    QString err;
    std::unique_ptr<QCanBusDevice> dev(QCanBus::instance()->createDevice(o.plugin, o.channel, &err));
    if (!dev || !dev->connectDevice()) {
        std::fprintf(stderr, "benchsim_can: cannot open %s/%s: %s\n", qPrintable(o.plugin),
                     qPrintable(o.channel), qPrintable(dev ? dev->errorString() : err));
        return 1;
    }
    SimCanDevice sim(o.base);
    QObject::connect(dev.get(), &QCanBusDevice::framesReceived, &app, [&] {
        // One framesReceived may stand for several frames, so the queue is drained each time.
        while (dev->framesAvailable() > 0) {
            const QCanBusFrame q = dev->readFrame();
            const QByteArray payload = q.payload();
            // The size check also protects the copy below, which reads exactly 8 payload bytes.
            if (!q.isValid() || q.frameType() != QCanBusFrame::DataFrame || payload.size() != 8)
                continue;
            SimCanFrame f;
            f.id = q.frameId();
            for (int i = 0; i < 8; ++i)
                f.data[i] = uint8_t(payload.at(i));
            for (const SimCanFrame& a : sim.receive(f))
                dev->writeFrame(toQt(a));
        }
    });
    // Only a connection error ends the program, and its exit code 1 comes back from exec(); other
    // bus errors are passed over.
    QObject::connect(dev.get(), &QCanBusDevice::errorOccurred, &app, [&](QCanBusDevice::CanBusError e) {
        if (e == QCanBusDevice::ConnectionError) {
            std::fprintf(stderr, "benchsim_can: bus lost: %s\n", qPrintable(dev->errorString()));
            app.exit(1);
        }
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        // Never more queued than a tick sends, however slow the bus is.
        if (dev->framesToWrite() > o.framesPerTick)
            return;
        // A skipped tick has not called nextSamples(), so the recording waits at its position and
        // loses no samples. With no buffer under way the list is empty.
        for (const SimCanFrame& f : sim.nextSamples(o.framesPerTick))
            dev->writeFrame(toQt(f));
    });
    tick.start(50);
    // The signal is not read from the descriptor; its becoming readable is enough to leave the
    // event loop.
    QSocketNotifier stop(sigfd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    // Printed once the bus is connected and flushed at once, since stdout is buffered when it goes
    // to a pipe.
    std::printf("%s/%s base 0x%X\n", qPrintable(o.plugin), qPrintable(o.channel), o.base);
    std::fflush(stdout);
    const int rc = app.exec();
    dev->disconnectDevice();
    ::close(sigfd);
    return rc;
}
