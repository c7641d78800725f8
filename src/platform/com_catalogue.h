#pragma once
#include <QList>
#include <QSet>
#include <QString>

// One serial device present on the machine.
struct ComPortEntry {
    QString friendlyName; // description, else manufacturer, else the device name
    int com = 0;          // COM number (0: none could be given, see numberFor)
    QString device;       // the path that deviceFor(com) opens

    // "COM12"
    QString portName() const { return QStringLiteral("COM%1").arg(com); }
    // "USB-Serial Controller (COM12)", the form the port list shows
    QString displayName() const { return QStringLiteral("%1 (COM%2)").arg(friendlyName).arg(com); }
};

// COM numbers on Linux. Engineers, settings files and the port controls speak
// of COM numbers, so each device keeps one: the file "comports.ini" in the
// given folder maps them, section [Ports], "COM3=/dev/serial/by-id/usb-...".
// /dev/ttyS<k> is COM<k+1> without an entry. A device seen for the first
// time gets the next free number from 3 and keeps it, as Windows does.
// Anyone (tests, the simulator) may map a number to any device by writing
// the file, and that mapping takes precedence over the ttyS rule.
class ComPortCatalogue
{
  public:
    // folder: the application folder (with or without the trailing '/').
    explicit ComPortCatalogue(const QString& folder);

    QString fileName() const { return fileName_; }

    // The device of COM<com>: the mapped one, else /dev/ttyS<com-1>;
    // empty for com < 1.
    QString deviceFor(int com) const;

    // The COM number of a device: its mapping (the path as written, or one
    // that resolves to the same device), /dev/ttyS<k> -> k+1, otherwise the
    // next free number from 3, stored in the file at once. 0 for an empty
    // path, when all numbers up to 255 are taken, or when the file cannot be
    // written (a number that is not kept would not stay stable).
    int numberFor(const QString& device);

    // The serial devices present now, ordered by COM number: those the system
    // reports (a USB adapter under its stable /dev/serial/by-id name), plus
    // mapped devices that exist but are not reported (pseudo-terminals).
    // *ok is false when the system's device list itself cannot be read.
    QList<ComPortEntry> discover(bool* ok = nullptr);

    // A device path in its stable form: the /dev/serial/by-id link that
    // points to it, when there is one; otherwise the path unchanged.
    static QString stableName(const QString& device);

    static constexpr int firstFreeNumber = 3;
    static constexpr int lastNumber = 255;

  private:
    int numberFor(const QString& device, const QSet<int>& reserved);
    QSet<int> presentTtySNumbers() const;

    QString fileName_;
};
