// The MODBUS windows over the real serial port and clock against a real
// libmodbus RTU slave, on a pair of pseudo-terminals joined by socat.
#include "fakes/link_fixture.h"
#include "platform/clock.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "stands/modbus/lamp_button.h"
#include "stands/modbus/modbus_frames.h"
#include "stands/modbus/test_klimat_form.h"
#include "stands/modbus/velmor_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <modbus.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Two pseudo-terminals joined by socat; a device path for each end.
class PtyPair
{
  public:
    explicit PtyPair(const QString& dir) : a_(dir + "/slave"), b_(dir + "/master")
    {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(QStringLiteral("socat"),
                    {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + a_,
                     QStringLiteral("pty,raw,echo=0,link=") + b_});
        if (!proc_.waitForStarted(10000))
            return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 10000 && !out.contains("starting data transfer loop")) {
            proc_.waitForReadyRead(100);
            out += proc_.readAll();
        }
        ok_ = out.contains("starting data transfer loop") && QFile::exists(a_) && QFile::exists(b_);
    }
    ~PtyPair()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    bool ok() const { return ok_; }
    QString slaveEnd() const { return a_; }
    QString masterEnd() const { return b_; }

  private:
    QString a_, b_;
    QProcess proc_;
    bool ok_ = false;
};

// A libmodbus RTU slave in a thread: holding registers 0..0x0FFF.
class LibModbusSlave
{
  public:
    LibModbusSlave(const QString& device, int address)
    {
        ctx_ = modbus_new_rtu(device.toLocal8Bit().constData(), 115200, 'N', 8, 2);
        if (!ctx_)
            return;
        modbus_set_slave(ctx_, address);
        map_ = modbus_mapping_new(0, 0, 0x1000, 0);
        if (!map_ || modbus_connect(ctx_) != 0)
            return;
        // Each wait for a request ends now and then, so the thread can stop.
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this] { serve(); });
    }
    ~LibModbusSlave()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (map_)
            modbus_mapping_free(map_);
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    bool ok() const { return thread_.joinable(); }

    void set(int reg, uint16_t v)
    {
        std::lock_guard<std::mutex> l(m_);
        map_->tab_registers[reg] = v;
    }
    uint16_t get(int reg)
    {
        std::lock_guard<std::mutex> l(m_);
        return map_->tab_registers[reg];
    }
    int served() const { return served_; }
    // The bytes that followed each frame on the line.
    std::vector<int> trailers()
    {
        std::lock_guard<std::mutex> l(m_);
        return trailers_;
    }

  private:
    void serve()
    {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int rc = modbus_receive(ctx_, query);
            if (rc < 0)
                continue; // the wait ran out, or a frame was broken
            std::lock_guard<std::mutex> l(m_);
            if (rc > 0) {
                modbus_reply(ctx_, query, rc, map_);
                ++served_;
            }
            // The link sends one byte of its own after each frame.
            trailers_.push_back(readTrailer());
        }
    }
    int readTrailer()
    {
        const int fd = modbus_get_socket(ctx_);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{2, 0};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) != 1)
            return -1;
        uint8_t b = 0;
        return read(fd, &b, 1) == 1 ? b : -1;
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::mutex m_;
    std::vector<int> trailers_;
};

struct ModbusOnLibModbus : ::testing::Test {
    QTemporaryDir dir;
    TBComPort port;
    FakeLinkUi ui{port};
    ScriptedDialogs dialogs;
    LinkHost saved = Link();
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<LibModbusSlave> slave;

    ModbusOnLibModbus()
    {
        ResetLinkState();
        ResetModbusRanges();
        AppDir = dir.path() + '/';
        Link().clock = &MonotonicClock::instance();
        Link().port = &port;
        Link().ui = &ui;
        Link().pump = [] { QCoreApplication::processEvents(); };
    }
    ~ModbusOnLibModbus() override
    {
        port.close();
        slave.reset();
        pty.reset();
        Link() = saved;
        AppDir.clear();
    }
    void start(int address)
    {
        pty = std::make_unique<PtyPair>(dir.path());
        ASSERT_TRUE(pty->ok()) << "socat did not come up";
        slave = std::make_unique<LibModbusSlave>(pty->slaveEnd(), address);
        ASSERT_TRUE(slave->ok()) << "libmodbus slave: " << modbus_strerror(errno);
        port.setDevice(pty->masterEnd());
        port.setBaudRate(115200);
        port.open(); // "LockRS": the windows keep the port between requests
    }
};

QString lastLine(LogMemo* m)
{
    return m->lineText(m->lineCount() - 1);
}

} // namespace

TEST_F(ModbusOnLibModbus, MasterReadsAndWritesBothBlocks)
{
    start(1);
    AdrCon = 1;
    for (int k = 0; k < 21; ++k)
        slave->set(16 + k, uint16_t(100 + k));
    slave->set(16, 0xFFFE);
    slave->set(2, 0x8001);

    TVelmorForm w;
    w.show();
    w.btnAnalog->click();
    ASSERT_EQ(lastLine(w.log()), "Read analog...Ok.") << w.log()->allLines().join('\n').toStdString();
    EXPECT_EQ(w.wordPanel(0)->text(), "-2");
    EXPECT_EQ(w.wordPanel(20)->text(), "120");

    w.btnDigital->click();
    ASSERT_EQ(lastLine(w.log()), "Read digital...Ok.");
    using S = TVelmorForm::BitState;
    EXPECT_EQ(w.bitState(32), S::One);
    EXPECT_EQ(w.bitState(47), S::One);
    EXPECT_EQ(w.bitState(40), S::Zero);

    w.WordAddrEdit->setValue(3);
    w.WordValueEdit->setValue(-300);
    w.WordSetButton->click();
    EXPECT_EQ(lastLine(w.log()), "Setting settings...Ok.");
    EXPECT_EQ(slave->get(19), uint16_t(-300));
    w.DiggAddrEdit->setValue(5);
    w.DiggValueEdit->setValue(0xBEEF);
    w.DiggSetButton->click();
    EXPECT_EQ(lastLine(w.log()), "Setting settings...Ok.");
    EXPECT_EQ(slave->get(5), 0xBEEF);

    EXPECT_EQ(slave->served(), 4);
    EXPECT_EQ(slave->trailers(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(dialogs.shown.empty());
    w.reject();
}

TEST_F(ModbusOnLibModbus, EditorWritesTheBlockAndReadsItBack)
{
    start(7);
    AdrCon = 7;
    TTestKlimatForm w;
    w.show();
    const QStringList typed{"1", "70000", "-1", "$1A", "65535", "0", "12", "$FFFF", "300", "9"};
    for (int k = 1; k <= 10; ++k)
        w.edit(k)->setText(typed[k - 1]);
    const int good = TTestKlimatForm::goodCount();
    w.bStop->click();
    ASSERT_EQ(lastLine(w.log()), "Write analog...Ok.");
    EXPECT_EQ(slave->get(0x0E01), 0x1170);
    EXPECT_EQ(slave->get(0x0E02), 0xFFFF);
    EXPECT_EQ(slave->get(0x0E03), 0x001A);

    slave->set(0x0E00, 7);
    w.bStart->click();
    ASSERT_EQ(lastLine(w.log()), "Read analog...Ok.");
    const QStringList shown{"0007", "4464", "65535", "0026", "65535",
                            "0000", "0012", "65535", "0300", "0009"};
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(w.edit(k)->text(), shown[k - 1]) << k;
    EXPECT_EQ(TTestKlimatForm::goodCount(), good + 2);
    EXPECT_EQ(slave->trailers(), (std::vector<int>{0, 0}));
}

TEST_F(ModbusOnLibModbus, AnotherStationsSilenceIsAFailedRead)
{
    start(2);
    AdrCon = 1; // the slave ignores what is not addressed to it
    ui.tWait = 2;
    TVelmorForm w;
    w.show();
    const int fail = TVelmorForm::failCount();
    w.btnDigital->click();
    EXPECT_EQ(lastLine(w.log()), "Read digital...!!! Error 1 !!!");
    EXPECT_EQ(TVelmorForm::failCount(), fail + 1);
    EXPECT_FALSE(w.WordSetButton->isEnabled());
    EXPECT_EQ(slave->served(), 0);
}
