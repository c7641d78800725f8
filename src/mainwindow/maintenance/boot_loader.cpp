// The DSP's on-chip serial boot loader, driven straight over the link's port:
// no frames, only the autobaud character and the image, each byte echoed.
#include "maintenance_tools.h"

#include "maintenance_files.h"

#include "link/link_host.h"
#include "link/progress_throttle.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"

#include <QFile>

#include <algorithm>

namespace
{

constexpr int kEchoTicks = 10;
constexpr int kAutobaudAttempts = 6;
// Boot images are a few kilobytes; at one echoed byte at a time anything
// near this would take hours, and reading it whole must not exhaust memory.
constexpr int64_t kMaxBootImage = 16 * 1024 * 1024;

// PBRs, through the link's window.
class LinkUiProgress : public ProgressSink
{
  public:
    explicit LinkUiProgress(LinkUi* ui) : ui_(ui) {}
    void setProgressMax(int max) override
    {
        if (ui_)
            ui_->setProgressMax(max);
    }
    void setProgressPos(int pos) override
    {
        if (ui_)
            ui_->setProgressPos(pos);
    }

  private:
    LinkUi* ui_;
};

SerialPort& linkPort()
{
    if (!Link().port)
        throw AppError(QStringLiteral("Последовательный порт не задан"));
    return *Link().port;
}

// Puts the rate item chosen before the boot back, on every way out.
struct BaudRestore {
    MainHost& host;
    int saved;
    ~BaudRestore()
    {
        try {
            if (host.itemIndex(QStringLiteral("RGBaud")) != saved)
                host.setItemIndex(QStringLiteral("RGBaud"), saved);
        } catch (const std::exception& e) {
            dialogs().message(ErrorMessage(e));
        }
    }
};

} // namespace

// 1 with the character in got when one arrived within the echo wait.
int MaintenanceTools::awaitEcho(uint8_t& got)
{
    SerialPort& port = linkPort();
    TickTimer timer(*Link().clock);
    timer.armTicks(kEchoTicks);
    for (;;) {
        PumpMessages();
        if (port.inCount() > 0) {
            uint8_t b = 0;
            if (port.read(&b, 1) == 1) {
                got = b;
                return 1;
            }
        }
        if (timer.expired() || port.lost())
            return 0;
        port.waitForInput(int(std::clamp<int64_t>(timer.msLeft(), 1, 2)));
    }
}

int MaintenanceTools::SendFirstA(MainHost::LogLine line)
{
    SerialPort& port = linkPort();
    static const uint8_t kA = 'A';
    uint8_t last = 0; // a character of an earlier attempt stays the last one read
    for (int attempt = 1; attempt <= kAutobaudAttempts; ++attempt) {
        port.purge();
        port.write(&kA, 1);
        host_.appendLog(line, QStringLiteral("."));
        PumpMessages();
        awaitEcho(last);
        if (last == kA)
            return 0;
    }
    return 1;
}

int MaintenanceTools::SendOneByte(uint8_t b)
{
    SerialPort& port = linkPort();
    port.purge();
    port.write(&b, 1);
    PumpMessages();
    uint8_t got = 0;
    return awaitEcho(got) == 1 && got == b ? 0 : 1;
}

void MaintenanceTools::BitBtn11Click()
{
    host_.checkLockRS();
    InsideEGuard busy;
    if (!busy.acquire())
        return;
    SerialPort& port = linkPort();

    // Read before the DSP is woken: a missing or unreadable image must not
    // leave it locked onto a rate and waiting for bytes that never come.
    const QString name = host_.text(QStringLiteral("Filename2812"));
    QFile file;
    OpenForReading(file, name);
    if (file.size() > kMaxBootImage)
        throw AppError(QStringLiteral("Файл %1 слишком велик для загрузчика: %2 байт (не более %3)")
                           .arg(name)
                           .arg(file.size())
                           .arg(kMaxBootImage));
    QByteArray image(int(file.size()), Qt::Uninitialized);
    ReadExactly(file, name, reinterpret_cast<uint8_t*>(image.data()), image.size());
    file.close();

    // Found by its caption: the boot ROM knows this one rate, whatever the list holds.
    const int bootRate = host_.findItem(QStringLiteral("RGBaud"), QStringLiteral("19200"));
    if (bootRate < 0)
        throw AppError(QStringLiteral("В списке скоростей \"BaudRS\" нет 19200"));
    BaudRestore restore{host_, host_.itemIndex(QStringLiteral("RGBaud"))};
    host_.setItemIndex(QStringLiteral("RGBaud"), bootRate);

    if (port.isOpen() && port.outCount() != 0)
        return;
    AbortFlag = false;
    if (!port.isOpen())
        port.open();
    port.purge();

    const MainHost::LogLine connect = addMemoLine(QStringLiteral("Connect to 2812..."));
    if (SendFirstA(connect) != 0) {
        appendMemo(QStringLiteral("!!! Error !!!"));
        return;
    }
    appendMemo(QStringLiteral("Ok."));
    LinkUiProgress bar(Link().ui);
    bool echoed = true;
    {
        // Moving the bar for every byte cost more than the byte's echo.
        ProgressThrottle progress(&bar, *Link().clock);
        progress.set(int(image.size()), 0);
        addMemoLine(QStringLiteral("Load 2812..."));
        for (int i = 0; i < image.size(); ++i) {
            progress.pos(i);
            PumpMessages();
            if (SendOneByte(uint8_t(image[i])) != 0) {
                echoed = false;
                break;
            }
        }
    }
    appendMemo(echoed ? QStringLiteral("Ok.") : QStringLiteral("!!! Error !!!"));
}
