#pragma once
// The logic behind the main window's link controls that needs no window: the
// port list, the COM number of a list entry, the rates of "BaudRS".
#include "platform/com_catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

// Changes of the port list choose the port.
extern bool PortListMode;
// Changes of the manual COM number choose the port.
extern bool ManualPortMode;
// The last rescan could enumerate the system's serial devices.
extern bool SetupApiOk;

// The COM number a list entry names: "USB-SERIAL CH340 (COM12)" -> 12,
// "COM3" -> 3; 0 when it names none.
int GetPortNumber(const QString& text);

// The index of the entry whose COM number is com (the last one when several
// are), -1 when none is.
int FindComNumber(const QStringList& entries, int com);

// What a rescan found.
struct ComPortScan {
    QStringList entries;       // the port list, in the order it is shown
    QList<ComPortEntry> found; // the devices behind it
    bool setupApiOk = true;    // false: the system's device list could not be read
    QString error;             // "<class> : <message>" of an error raised while scanning
};

// The port list: the present devices' "<friendly name> (COMn)" entries sorted
// alphabetically, then each one's bare "COMn" in number order.
QStringList ComPortListEntries(const QList<ComPortEntry>& found);

// Discovers the ports over the catalogue in appDir. Never throws: an error is
// returned in error, with what could be listed before it.
ComPortScan ScanComPorts(const QString& appDir);

// The port a first start (no settings yet) proposes: the lowest COM number of
// a present device that is not an on-board ttyS port (a USB adapter, a mapped
// pseudo-terminal), 0 when there is none.
int PreferredComNumber(const QList<ComPortEntry>& found);

// The rate of a "BaudRS" item (0 to 6), 0 for any other index.
int BaudRateOfItem(int item);
// The "BaudRS" items.
QStringList BaudRateItems();
