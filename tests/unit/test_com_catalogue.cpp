/*
 * Checks how ComPortCatalogue turns device paths into COM numbers and back, against a comports.ini
 * in a temporary folder made fresh for each test. Tests either write mappings into that file and
 * then build a catalogue on the folder, or let numberFor store new numbers and look at the file
 * afterwards. Paths such as /dev/ttyS4 follow a fixed rule, COM number minus one, and need no
 * entry; other devices get a number that has to be kept in the file to stay the same. The last
 * test opens a pseudo-terminal, so that discover has an existing device to list.
 */
#include "platform/com_catalogue.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Failure messages show Qt strings as text, not as arrays of QChar.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

class ComCatalogueTest : public ::testing::Test
{
  protected:
    // Each call opens the same file again, so several mappings add up in one section.
    void map(const QString& key, const QString& device)
    {
        TIniFile(dir.filePath("comports.ini")).writeString("Ports", key, device);
    }
    // A file that was never created reads as empty, so a test can check that nothing was stored.
    QByteArray fileBytes() const
    {
        QFile f(dir.filePath("comports.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What the catalogue must skip when handing out new numbers: on-board ports
    // the system reports on this machine.
    static bool ttySPresent(int com)
    {
        // COM numbers run one ahead of ttyS numbers: com 3 is looked for as /dev/ttyS2.
        for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
            if (p.systemLocation() == QStringLiteral("/dev/ttyS%1").arg(com - 1))
                return true;
        return false;
    }
    QTemporaryDir dir;
};

TEST_F(ComCatalogueTest, DeviceForNumber)
{
    map("COM3", "/dev/serial/by-id/usb-FTDI_A");
    map("com9", "/dev/pts/7"); // keys are matched without regard to case
    map("COM1", "/dev/pts/8"); // a mapping overrides the on-board rule
    map("COM4", "");           // an empty mapping is no mapping
    // The folder has a trailing slash here and none in the other tests; both forms must lead to
    // the same file.
    ComPortCatalogue cat(dir.path() + '/');

    // COM4, mapped to nothing, falls back to the rule and gives ttyS3. Zero and negative numbers
    // give an empty path.
    struct Case {
        int com;
        const char* device;
    } cases[] = {
        {3, "/dev/serial/by-id/usb-FTDI_A"},
        {9, "/dev/pts/7"},
        {1, "/dev/pts/8"},
        {2, "/dev/ttyS1"},
        {4, "/dev/ttyS3"},
        {12, "/dev/ttyS11"},
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cat.deviceFor(c.com), QString::fromLatin1(c.device)) << c.com;
}

TEST_F(ComCatalogueTest, NewDevicesGetStableNumbersFromThree)
{
    const QString a = "/dev/serial/by-id/usb-Adapter_A-if00-port0";
    const QString b = "/dev/serial/by-id/usb-Adapter_B-if00-port0";
    int na = 0, nb = 0;
    {
        // The inner block ends this catalogue's life before the next is built.
        ComPortCatalogue cat(dir.path());
        EXPECT_EQ(cat.numberFor("/dev/ttyS0"), 1); // on-board: by rule, not stored
        EXPECT_EQ(cat.numberFor("/dev/ttyS4"), 5);
        EXPECT_TRUE(fileBytes().isEmpty());
        na = cat.numberFor(a);
        nb = cat.numberFor(b);
        EXPECT_EQ(cat.numberFor(a), na);
    }
    // The exact numbers depend on the machine, since on-board ports found here are passed over. 3
    // and 4 are expected only where neither ttyS2 nor ttyS3 is reported.
    EXPECT_GE(na, 3);
    EXPECT_GT(nb, na);
    if (!ttySPresent(3) && !ttySPresent(4)) {
        EXPECT_EQ(na, 3);
        EXPECT_EQ(nb, 4);
    }
    EXPECT_FALSE(ttySPresent(na));
    EXPECT_FALSE(ttySPresent(nb));

    // Another instance, as after a restart, finds the same numbers in the file.
    ComPortCatalogue later(dir.path());
    // Asked in the reverse order, so numbers handed out afresh would come out swapped.
    EXPECT_EQ(later.numberFor(b), nb);
    EXPECT_EQ(later.numberFor(a), na);
    EXPECT_EQ(later.deviceFor(na), a);
    EXPECT_EQ(later.deviceFor(nb), b);
    EXPECT_TRUE(fileBytes().contains(QStringLiteral("COM%1=%2").arg(na).arg(a).toUtf8()));
}

TEST_F(ComCatalogueTest, TakenNumbersAreSkippedAndAliasesRecognised)
{
    map("COM3", "/dev/pts/90");
    map("COM5", "/dev/pts/91");
    // A mapping written by hand may name the device through a link.
    QFile target(dir.filePath("device"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_TRUE(QFile::link(dir.filePath("device"), dir.filePath("link")));
    map("COM7", dir.filePath("link"));

    ComPortCatalogue cat(dir.path());
    // The entry names the link and the query its target, so they match only once links are
    // resolved.
    EXPECT_EQ(cat.numberFor(dir.filePath("device")), 7);
    const int n = cat.numberFor("/dev/serial/by-id/usb-New");
    EXPECT_NE(n, 3);
    EXPECT_NE(n, 5);
    EXPECT_NE(n, 7);
    // 3 is taken, so 4 is the first candidate; it may be higher where ttyS3 is present.
    EXPECT_GE(n, 4);
    EXPECT_EQ(cat.numberFor(""), 0);
}

TEST_F(ComCatalogueTest, UnwritableCatalogueGivesNoNumber)
{
    ComPortCatalogue cat(dir.filePath("no/such/folder"));
    EXPECT_EQ(cat.numberFor("/dev/serial/by-id/usb-X"), 0); // a number not kept would not stay stable
    EXPECT_EQ(cat.numberFor("/dev/ttyS2"), 3);
    EXPECT_EQ(cat.deviceFor(3), "/dev/ttyS2");
}

TEST_F(ComCatalogueTest, DiscoverListsMappedTerminalsWithStableNumbers)
{
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. grantpt
    // and unlockpt have to run before the slave side can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    map("COM40", slave);
    map("COM41", "/dev/pts/does-not-exist");
    map("COM42", dir.filePath("comports.ini")); // exists, but is no device

    ComPortCatalogue cat(dir.path());
    bool ok = false;
    const QList<ComPortEntry> first = cat.discover(&ok);
    EXPECT_TRUE(ok);
    const QList<ComPortEntry> second = cat.discover(&ok);

    QSet<int> numbers;
    bool sawSlave = false;
    // Ports of the machine itself may be listed too, so the general checks apply to each entry and
    // the exact ones to COM40.
    for (const ComPortEntry& e : first) {
        EXPECT_GT(e.com, 0) << e.device.toStdString();
        EXPECT_FALSE(numbers.contains(e.com)) << "COM" << e.com << " listed twice";
        numbers.insert(e.com);
        EXPECT_FALSE(e.friendlyName.isEmpty());
        // Choosing an entry opens the device it shows.
        EXPECT_EQ(QFileInfo(cat.deviceFor(e.com)).canonicalFilePath(),
                  QFileInfo(e.device).canonicalFilePath());
        EXPECT_NE(e.com, 41);
        EXPECT_NE(e.com, 42);
        if (e.com == 40) {
            sawSlave = true;
            EXPECT_EQ(e.device, slave);
            EXPECT_EQ(e.displayName(), slave + " (COM40)");
            EXPECT_EQ(e.portName(), "COM40");
        }
    }
    EXPECT_TRUE(sawSlave);
    // Asserted, not expected, because the loop below indexes second by the size of first.
    ASSERT_EQ(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].com, first[i].com);
        EXPECT_EQ(second[i].device, first[i].device);
    }
    ::close(master);
}

} // namespace
