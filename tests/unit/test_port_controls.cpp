// The port list and the COM numbers of its entries.
#include "link/port_controls.h"

#include <gtest/gtest.h>

namespace
{

TEST(PortControls, GetPortNumberReadsTheNumberOfAnEntry)
{
    const struct {
        const char* text;
        int com;
    } cases[] = {
        {"USB-SERIAL CH340 (COM12)", 12},
        {"COM3", 3},
        {"com7", 0},                  // only the upper-case name counts
        {"Bluetooth (COM5) link", 0}, // the bracket must close the entry
        {"", 0},
        {"/dev/pts/4 (COM5)", 5},
        {"COM", 0},
        {"COMx", 0},
        {"Adapter (COM-3)", 0}, // no negative numbers
        {"Adapter (COM99999999999)", 0},
    };
    // Every text without a usable number gives 0, so callers can take 0 as "no port".
    for (const auto& c : cases)
        EXPECT_EQ(GetPortNumber(QString::fromUtf8(c.text)), c.com) << c.text;
}

TEST(PortControls, FindComNumberTakesTheLastMatch)
{
    // Each number occurs twice, first in a friendly name and then as a bare name. For 4 the
    // matches are 0 and 2, and the bare entry at 2 wins.
    const QStringList entries = {"Adapter A (COM4)", "Adapter B (COM7)", "COM4", "COM7"};
    EXPECT_EQ(FindComNumber(entries, 4), 2);
    EXPECT_EQ(FindComNumber(entries, 7), 3);
    EXPECT_EQ(FindComNumber(entries, 2), -1);
    EXPECT_EQ(FindComNumber({}, 1), -1);
}

TEST(PortControls, ListShowsSortedFriendlyNamesThenBareNames)
{
    // The input is in neither name nor number order. Friendly entries come out sorted by text,
    // bare names by number: COM12 follows COM4, where a text sort would put it before COM3.
    const QList<ComPortEntry> found = {
        {"ttyS0", 1, "/dev/ttyS0"},
        {"USB-Serial Controller", 3, "/dev/serial/by-id/usb-x"},
        {"/dev/pts/7", 12, "/dev/pts/7"},
        {"CP2102 USB to UART", 4, "/dev/serial/by-id/usb-y"},
    };
    EXPECT_EQ(ComPortListEntries(found),
              (QStringList{"/dev/pts/7 (COM12)", "CP2102 USB to UART (COM4)", "USB-Serial Controller (COM3)",
                           "ttyS0 (COM1)", "COM1", "COM3", "COM4", "COM12"}));
    EXPECT_TRUE(ComPortListEntries({}).isEmpty());
}

TEST(PortControls, AFirstStartPrefersAnAdapterOverOnBoardPorts)
{
    // The adapter is last in the list and has neither the lowest nor the highest number, so
    // neither position nor number can explain the choice of 3.
    EXPECT_EQ(PreferredComNumber({{"ttyS0", 1, "/dev/ttyS0"},
                                  {"/dev/pts/7", 5, "/dev/pts/7"},
                                  {"USB", 3, "/dev/serial/by-id/usb-x"}}),
              3);
    // With on-board ports alone nothing is preferred, and the result is 0 as for an empty list.
    EXPECT_EQ(PreferredComNumber({{"ttyS0", 1, "/dev/ttyS0"}}), 0);
    EXPECT_EQ(PreferredComNumber({}), 0);
}

TEST(PortControls, BaudItemsMapToTheirRates)
{
    EXPECT_EQ(BaudRateItems(),
              (QStringList{"9600", "19200", "38400", "57600", "115200", "128000", "256000"}));
    // Ties the two functions together: the text at an index and the rate for that index must stay
    // in step when a rate is added.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(QString::number(BaudRateOfItem(i)), BaudRateItems()[i]);
    EXPECT_EQ(BaudRateOfItem(-1), 0);
    EXPECT_EQ(BaudRateOfItem(7), 0);
}

} // namespace
