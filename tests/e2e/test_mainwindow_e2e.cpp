// The main window's word tab against the simulated controller on a pseudo-terminal.
#include "fakes/frame_bytes.h"
#include "fakes/scripted_dialogs.h"
#include "fakes/sim_process.h"
#include "link/crc_transaction.h"
#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "link/word_tab.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

// Drives the main window's word tab and flash controls through their widgets, with a separate
// simulator process answering on the serial line. A fixture resets the shared link state, starts
// the simulator mapped as COM5 and selects that entry in a new window. The tests then set fields
// and click buttons, and read the outcome from the fields, the log's last line, the simulator's
// request list and the scripted dialogs. A click returns after its exchange has ended, so checks
// can follow it directly.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

struct MainWindowOnSim : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // Copied as a member initialiser, so it holds the link host as it was before the constructor
    // body resets it.
    LinkHost saved = Link();
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TDateTrans> w;

    MainWindowOnSim()
    {
        ResetLinkState();
        Link().clock = &MonotonicClock::instance();
        // Exchanges run inside a click, and this pump lets Qt events through meanwhile; the
        // closing test depends on it for its timer to fire.
        Link().pump = [] { QCoreApplication::processEvents(); };
    }
    ~MainWindowOnSim() override
    {
        // The window goes first, while the simulator and the link settings it works with still
        // exist; only then is the old host put back.
        w.reset();
        sim.reset();
        Link() = saved;
        PortListMode = ManualPortMode = SetupApiOk = false;
    }

    // The simulator mapped as COM5 in the window's folder, the window on that entry.
    void start(QStringList simOptions)
    {
        simOptions << "--com-ini" << dir.path() + "/comports.ini"
                   << "--com"
                   << "5";
        sim = std::make_unique<SimProcess>(simOptions);
        ASSERT_TRUE(sim->ok()) << sim->error().toStdString();
        QFile ini(dir.path() + "/2812.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.close();
        w = std::make_unique<TDateTrans>(dir.path() + '/');
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
        int entry = -1;
        for (int i = 0; i < w->cbPort->count(); ++i)
            if (w->cbPort->itemText(i).endsWith("(COM5)"))
                entry = i;
        ASSERT_GE(entry, 0);
        w->cbPort->setCurrentIndex(entry);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
        // signal is sent by hand.
        emit w->cbPort->activated(entry);
    }
    QString lastLine() const { return w->Memo1->lineText(w->Memo1->lineCount() - 1); }
};

TEST_F(MainWindowOnSim, ReadShowsTheWordAndLogsOk)
{
    start({"--word", "0x1000=0x12345678"});
    w->AdrIn->setText("$1000");
    w->BitBtn5->click();
    EXPECT_EQ(w->ByteIn->text(), "1234 5678");
    // Each hex digit becomes four bits and a space, the last one too: 1 gives 0001, 8 gives 1000.
    EXPECT_EQ(w->ELBin->text(), "0001 0010 0011 0100 0101 0110 0111 1000 ");
    EXPECT_EQ(lastLine(), "Read data...Ok.");
    EXPECT_TRUE(w->CBLockRS->isChecked()); // the read ticks "LockRS", which keeps the port open
    EXPECT_FALSE(InsideE);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainWindowOnSim, ASilentControllerGivesTheErrorLine)
{
    start({"--silent"});
    w->AdrIn->setText("$1000");
    w->SpeedButton9->click();
    EXPECT_EQ(lastLine(), "Read data...c=1 r=0!!! Error !!!");
    EXPECT_EQ(w->ByteIn->text(), "Error");
    EXPECT_EQ(w->ELBin->text(), "1110 ");
}

TEST_F(MainWindowOnSim, WriteChangesTheControllersWord)
{
    start({"--word", "0x1000=0x12345678"});
    w->AdrOut->setText("$1000");
    w->ByteOut->setText("0301");
    w->BitBtn3->click();
    EXPECT_EQ(lastLine(), "Transmit data TMS...Ok.");
    // Address and value go low byte first: 0x1000 is 00 10 00 00 and 0x0301 is 01 03 00 00. The
    // pattern leaves the two closing bytes open, and the count of 1 rules out a repeated write.
    EXPECT_EQ(sim->requests()
                  .filter(QRegularExpression("^0A 39 00 10 00 00 01 03 00 00 [0-9A-F]{2} [0-9A-F]{2}$"))
                  .size(),
              1)
        << sim->requests().join('|').toStdString();
    w->AdrIn->setText("$1000");
    w->BitBtn5->click();
    EXPECT_EQ(w->ByteIn->text(), "0000 0301");
}

TEST_F(MainWindowOnSim, ALostPortUnchecksLockRSAndClosesIt)
{
    start({"--word", "0x1000=1"});
    w->BitBtn5->click();
    ASSERT_EQ(lastLine(), "Read data...Ok.");
    // The first read ticked LockRS, so the port is still open when the simulator is killed;
    // without that the later check of closing would prove nothing.
    ASSERT_TRUE(w->BCommPort1->isOpen());
    sim->kill();
    w->BitBtn5->click();
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_FALSE(w->BCommPort1->isOpen());
    EXPECT_EQ(dialogs.shown.size(), 1u) << dialogs.messages().join('|').toStdString();
    EXPECT_FALSE(InsideE);
}

TEST_F(MainWindowOnSim, ClosingDuringAnExchangeAbortsItFirst)
{
    start({"--silent"});
    w->TimeWait->setValue(200); // 11 s per byte: only an abort ends this read soon
    // Armed before the click, because the click returns only when the read is over.
    QTimer::singleShot(300, w.get(), [this] { w->close(); });
    w->BitBtn5->click();
    // The window object outlives its closing, held by w, so its log can still be read and its
    // visibility polled.
    EXPECT_EQ(lastLine(), "Read data...c=3 r=0!!! Error !!!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 10000));
    EXPECT_FALSE(InsideE);
}

} // namespace

// "Загрузка/Прошивка": the flash buttons follow the last load of their kind.
TEST_F(MainWindowOnSim, FlashButtonsFollowTheLoads)
{
    start({});
    EXPECT_FALSE(w->BitBtn13->isEnabled());
    EXPECT_FALSE(w->BitBtn15->isEnabled());
    EXPECT_TRUE(w->bbVerifyTMS->isEnabled());

    // Fills up to 40 bytes (0x28) after the given head with 0, 1, 2 and so on; a two-byte head is
    // followed by 0 to 37.
    auto image = [this](const char* name, QByteArray head) {
        QByteArray data = head;
        for (int i = 0; data.size() < 40; ++i)
            data.append(char(i));
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    w->ESizeBlock2->setText("$10");
    w->Filename2812->setText(image("good.bin", QByteArray("\xAA\x08", 2)));
    w->BitBtn12->click();
    EXPECT_EQ(lastLine(), "Finish!");
    EXPECT_EQ(w->LengthLoad->text(), "$00000028");
    EXPECT_TRUE(w->BitBtn13->isEnabled());
    EXPECT_TRUE(w->bbVerifyTMS->isEnabled());
    EXPECT_FALSE(w->BitBtn15->isEnabled()); // the FPGA pair keeps its own state

    // A DSP image of the wrong kind in Limited mode is not sent; flashing is off again.
    w->Filename2812->setText(image("bad.bin", QByteArray("\xAA\x09", 2)));
    w->BitBtn12->click();
    EXPECT_TRUE(lastLine().endsWith("!!! Формат файла TMS неправильный! Error !!!"))
        << lastLine().toStdString();
    EXPECT_FALSE(w->BitBtn13->isEnabled());
    EXPECT_FALSE(w->bbVerifyTMS->isEnabled());

    // The board type moves the image and swaps the DSP flash controls for the SEEPROM ones.
    w->FlashTMSAdr->setItemIndex(1);
    EXPECT_EQ(w->AdrLoad->text(), "$200000");
    // isHidden() tells the widget's own hidden flag, whatever tab is in front, where isVisible()
    // would also depend on its parents.
    EXPECT_TRUE(w->BitBtn13->isHidden());
    EXPECT_TRUE(w->cbAddFlashInfoTMS->isHidden());
    EXPECT_FALSE(w->ADRSEEPROM->isHidden());
    EXPECT_FALSE(w->BitBtn17->isHidden());
    w->FlashTMSAdr->setItemIndex(0);
    EXPECT_EQ(w->AdrLoad->text(), "$a0000");
    EXPECT_FALSE(w->BitBtn13->isHidden());
    EXPECT_TRUE(w->BitBtn17->isHidden());
}

namespace
{

// A controller of the test's own on a bare pseudo-terminal, written from the
// wire rules rather than the simulator: it answers a word read (address,
// '8', the 32-bit address, CRC-16, 0x00) with address, '8', the word low
// byte first and the CRC, and keeps every byte that reached it.
class WordReadPeer
{
  public:
    explicit WordReadPeer(uint32_t word) : word_(word)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            device_ = QString::fromLocal8Bit(ptsname(master_));
        thread_ = std::thread([this] { serve(); });
    }
    ~WordReadPeer()
    {
        stop_ = true;
        thread_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    QString device() const { return device_; }
    std::vector<uint8_t> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int answered() const { return answered_; }

  private:
    void serve()
    {
        std::vector<uint8_t> pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) { // no one holds the line: nothing to hear yet
                ::usleep(5000);
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), buf, buf + n);
            }
            pending.insert(pending.end(), buf, buf + n);
            // 6 bytes, the CRC and the 0x00: 9 in all.
            while (pending.size() >= 9) {
                const std::vector<uint8_t> body(pending.begin(), pending.begin() + 6);
                const bool wordRead =
                    pending[1] == '8' && pending[8] == 0x00 &&
                    withCrc(body) == std::vector<uint8_t>(pending.begin(), pending.begin() + 8);
                if (!wordRead) {
                    pending.erase(pending.begin());
                    continue;
                }
                std::vector<uint8_t> reply{pending[0], '8'};
                putLe32(reply, word_);
                reply = withCrc(reply);
                (void)!::write(master_, reply.data(), reply.size());
                ++answered_;
                pending.erase(pending.begin(), pending.begin() + 9);
            }
        }
    }

    uint32_t word_;
    int master_ = -1;
    QString device_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    mutable std::mutex mutex_;
    std::vector<uint8_t> received_;
    std::thread thread_;
};

} // namespace

// Two controllers, on COM2 and COM4. What the user chooses while a dump runs
// on COM2 is carried out when the dump ends: the next request goes to COM4.
// COM4 is a peer of the test's own, so the line is judged by more than the
// simulator.
TEST_F(MainWindowOnSim, ThePortChosenDuringADumpTakesTheNextRequest)
{
    struct Case {
        const char* name;
        bool manual; // "ВыклАвтопоискRS" ticked: the typed number chooses the port
    };
    for (const Case& c : {Case{"list entry", false}, Case{"manual number", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir; // each case with a catalogue of its own
        dialogs.shown.clear();
        ResetLinkState();
        Link().clock = &MonotonicClock::instance();
        Link().pump = [] { QCoreApplication::processEvents(); };
        const QString ini = dir.path() + "/comports.ini";
        SimProcess com2({"--com-ini", ini, "--com", "2", "--word", "0x1000=0x22222222"});
        ASSERT_TRUE(com2.ok()) << com2.error().toStdString();
        WordReadPeer com4(0x44444444);
        ASSERT_FALSE(com4.device().isEmpty());
        TIniFile(ini).writeString(QStringLiteral("Ports"), QStringLiteral("COM4"), com4.device());
        {
            QFile settings(dir.path() + "/2812.ini");
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        }
        {
            TDateTrans w(dir.path() + '/');
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 10000));
            auto entryFor = [&w](int com) {
                for (int i = 0; i < w.cbPort->count(); ++i)
                    if (w.cbPort->itemText(i).endsWith(QStringLiteral("(COM%1)").arg(com)))
                        return i;
                return -1;
            };
            const int e2 = entryFor(2), e4 = entryFor(4);
            ASSERT_GE(e2, 0);
            ASSERT_GE(e4, 0);
            w.cbPort->setCurrentIndex(e2);
            emit w.cbPort->activated(e2);
            w.cbDisableAutoScan->setChecked(c.manual);
            w.CBLockRS->setChecked(true);
            ASSERT_EQ(w.BCommPort1->device(), com2.device());

            // Eight blocks with their pauses: well over a second on COM2.
            w.Start1->setText("$0");
            w.Length1->setText("$8000");
            w.ESizeBlock->setText("$1000");
            dialogs.texts = {dir.path() + "/dump.bin"};
            bool changedDuringDump = false;
            QTimer::singleShot(800, &w, [&] {
                changedDuringDump = InsideE;
                if (c.manual) {
                    w.RCom->setValue(4);
                } else {
                    w.cbPort->setCurrentIndex(e4);
                    emit w.cbPort->activated(e4);
                }
            });
            w.GetDBut->click();
            ASSERT_TRUE(changedDuringDump);
            EXPECT_EQ(QFileInfo(dir.path() + "/dump.bin").size(), 0x8000);
            const int readsOn2 = com2.requests().filter(QRegularExpression("^0A 34 ")).size();
            EXPECT_EQ(readsOn2, 8) << com2.requests().join('|').toStdString();
            EXPECT_TRUE(com4.received().empty()); // nothing moved under the dump

            w.AdrIn->setText("$1000");
            w.BitBtn5->click();
            EXPECT_EQ(w.ByteIn->text(), "4444 4444");
            EXPECT_EQ(w.BCommPort1->device(), com4.device());
            EXPECT_TRUE(w.CBLockRS->isChecked());
            EXPECT_EQ(com2.requests().filter(QRegularExpression("^0A 38 ")).size(), 0);
            // One word read and nothing else: 0A '8' 00 10 00 00, its CRC and 0x00.
            std::vector<uint8_t> read{0x0A, '8'};
            putLe32(read, 0x1000);
            read = withCrc(read);
            read.push_back(0x00);
            EXPECT_EQ(com4.received(), read);
            EXPECT_EQ(com4.answered(), 1);
            EXPECT_EQ(dialogs.count("Ошибка работы с COM портом! Устройство потеряно!"), 0);
        }
        PortListMode = ManualPortMode = SetupApiOk = false;
    }
}

namespace
{

// What a stand's poll does: a word read of its own through the transaction,
// without InsideE, from a timer.
TCmdResult standLikeRead()
{
    return RunCmdNew(LayReadWordFrame(0x1000), 8, 0, 0);
}

} // namespace

// Closing the window while a transaction without InsideE waits for its
// reply: the port is not closed under it, the close waits for its end, and a
// port the user chose meanwhile is never opened by the closed window.
TEST_F(MainWindowOnSim, ClosingDuringAStandsPollWaitsForItsEnd)
{
    start({"--word", "0x1000=0x12345678", "--fault", "firstByteDelayMs=700"});
    WordReadPeer com4(0x44444444);
    ASSERT_FALSE(com4.device().isEmpty());
    TIniFile(dir.path() + "/comports.ini")
        .writeString(QStringLiteral("Ports"), QStringLiteral("COM4"), com4.device());
    w->cbDisableAutoScan->setChecked(true); // the typed number chooses the port
    w->RCom->setValue(5);
    w->CBLockRS->setChecked(true);
    w->TimeWait->setValue(30); // 1.65 s for the first byte: the reply comes in time
    const QString device = w->BCommPort1->device();
    ASSERT_EQ(device, sim->device());

    std::optional<TCmdResult> result;
    bool portOpenAtEnd = false;
    QTimer::singleShot(0, w.get(), [&] {
        result = standLikeRead();
        portOpenAtEnd = w->BCommPort1->isOpen();
    });
    QTimer::singleShot(300, w.get(), [&] {
        w->RCom->setValue(4);
        w->close();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value() && !w->isVisible(); }, 10000));
    QTest::qWait(300);
    // The transaction ended as an abort, on its own port, before the close went on.
    EXPECT_EQ(*result, crAborted);
    EXPECT_TRUE(portOpenAtEnd);
    EXPECT_FALSE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->device(), device);
    EXPECT_TRUE(com4.received().empty());
    EXPECT_EQ(dialogs.count("Ошибка работы с COM портом! Устройство потеряно!"), 0)
        << dialogs.messages().join('|').toStdString();
}

// While the image loader holds the link between its Prepare and its Load, a
// stand's poll is refused before anything reaches the line.
TEST_F(MainWindowOnSim, AStandsPollDuringTheLoadersPauseIsRefused)
{
    start({});
    w->CBLockRS->setChecked(true);
    QByteArray image("\xAA\x08", 2);
    for (int i = 0; image.size() < 0x30; ++i)
        image.append(char(i));
    QFile f(dir.path() + "/image.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    w->ESizeBlock2->setText("$10"); // three blocks, each with its pause after Prepare
    w->Filename2812->setText(f.fileName());

    std::vector<TCmdResult> polls;
    QTimer poll;
    poll.setInterval(40);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (InsideE)
            polls.push_back(standLikeRead());
    });
    poll.start();
    w->BitBtn12->click();
    poll.stop();
    EXPECT_EQ(lastLine(), "Finish!");
    ASSERT_GE(polls.size(), 3u);
    for (TCmdResult r : polls)
        EXPECT_EQ(r, crBusy);
    // Only the loader's frames reached the controller: no word read among them.
    const QStringList requests = sim->requests();
    EXPECT_EQ(requests.filter(QRegularExpression("^.. 38 ")).size(), 0) << requests.join('|').toStdString();
    EXPECT_EQ(requests.filter(QRegularExpression("^.. 3A ")).size(), 3);
    EXPECT_EQ(requests.filter(QRegularExpression("^.. 33 ")).size(), 3);
}
