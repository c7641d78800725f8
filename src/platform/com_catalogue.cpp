/*
 * Ties serial devices to COM numbers through an ini file that is read anew on each lookup, so
 * edits to it count at once and no mapping is cached in the object. Looking up a device's number
 * can write to that file, since a new device gets its entry there. Listing joins the ports Qt
 * reports with mapped devices it does not, and compares devices by canonical path because one
 * device may have several names.
 */
#include "platform/com_catalogue.h"

#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <sys/stat.h>

namespace
{

const QString portsSection = QStringLiteral("Ports");
const QString byIdFolder = QStringLiteral("/dev/serial/by-id");

// COM number -> device, in file order; the first key for a number wins.
QMap<int, QString> readMappings(const QString& fileName)
{
    // At most three digits, so the conversion cannot overflow; COM03 is accepted and means 3.
    static const QRegularExpression keyRx(QStringLiteral("^COM(\\d{1,3})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QMap<int, QString> map;
    TIniFile ini(fileName);
    for (const QString& key : ini.readSection(portsSection)) {
        const auto m = keyRx.match(key);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        if (n < 1 || n > ComPortCatalogue::lastNumber || map.contains(n))
            continue;
        const QString dev = ini.readString(portsSection, key, QString()).trimmed();
        if (!dev.isEmpty())
            map.insert(n, dev);
    }
    return map;
}

// k+1 for /dev/ttyS<k>, else 0.
int ttySNumber(const QString& device)
{
    static const QRegularExpression rx(QStringLiteral("^/dev/ttyS(\\d{1,3})$"));
    const auto m = rx.match(device);
    if (!m.hasMatch())
        return 0;
    // /dev/ttyS0 gives 1 and /dev/ttyS254 gives 255; /dev/ttyS255 would be 256 and gives 0.
    const int n = m.captured(1).toInt() + 1;
    return n <= ComPortCatalogue::lastNumber ? n : 0;
}

// Empty when the path leads to nothing, such as the link of an unplugged adapter.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool isCharDevice(const QString& path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

ComPortCatalogue::ComPortCatalogue(const QString& folder)
    : fileName_(
          QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(QStringLiteral("comports.ini")))
{
}

QString ComPortCatalogue::deviceFor(int com) const
{
    if (com < 1)
        return QString();
    const QMap<int, QString> map = readMappings(fileName_);
    if (auto it = map.find(com); it != map.end())
        return *it;
    return QStringLiteral("/dev/ttyS%1").arg(com - 1);
}

QString ComPortCatalogue::stableName(const QString& device)
{
    if (device.startsWith(byIdFolder + '/'))
        return device;
    const QString target = canonical(device);
    if (target.isEmpty())
        return device;
    const QDir dir(byIdFolder);
    // Sorted by name, so a device with several links gets the same one while those links stay.
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    return device;
}

QSet<int> ComPortCatalogue::presentTtySNumbers() const
{
    QSet<int> out;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        if (const int n = ttySNumber(p.systemLocation()))
            out.insert(n);
    return out;
}

int ComPortCatalogue::numberFor(const QString& device)
{
    if (device.isEmpty())
        return 0;
    return numberFor(device, presentTtySNumbers());
}

int ComPortCatalogue::numberFor(const QString& device, const QSet<int>& reserved)
{
    if (device.isEmpty())
        return 0;
    const QMap<int, QString> map = readMappings(fileName_);
    // The exact text is tried over the whole map before any path is resolved, so an entry written
    // just so wins over another name of the same device.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (*it == device)
            return it.key();
    // A mapping written by hand may name the same device another way
    // (/dev/ttyUSB0 for its by-id link).
    if (const QString target = canonical(device); !target.isEmpty())
        for (auto it = map.begin(); it != map.end(); ++it)
            if (canonical(*it) == target)
                return it.key();
    if (const int n = ttySNumber(device))
        return n;
    // On-board ports that are present keep their ttyS numbers free.
    for (int n = firstFreeNumber; n <= lastNumber; ++n) {
        // With COM3 in the file and /dev/ttyS3 (COM4) present, a new adapter gets COM5.
        if (map.contains(n) || reserved.contains(n))
            continue;
        try {
            TIniFile(fileName_).writeString(portsSection, QStringLiteral("COM%1").arg(n), device);
        } catch (const AppError&) {
            return 0;
        }
        return n;
    }
    return 0;
}

QList<ComPortEntry> ComPortCatalogue::discover(bool* ok)
{
    // QSerialPortInfo reports no errors of its own; without sysfs and without
    // a readable /dev it has nothing to look at.
    const bool listable =
        QFileInfo(QStringLiteral("/sys/class/tty")).isDir() || QFileInfo(QStringLiteral("/dev")).isReadable();
    if (ok)
        *ok = listable;

    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // Gathered before any port is numbered, so a USB adapter met early in the list cannot take the
    // number of an on-board port met later.
    QSet<int> reserved;
    for (const QSerialPortInfo& p : ports)
        if (const int n = ttySNumber(p.systemLocation()))
            reserved.insert(n);

    QList<ComPortEntry> out;
    QSet<QString> listed;
    for (const QSerialPortInfo& p : ports) {
        const QString location = p.systemLocation();
        ComPortEntry e;
        e.friendlyName = p.description().trimmed();
        if (e.friendlyName.isEmpty())
            e.friendlyName = p.manufacturer().trimmed();
        if (e.friendlyName.isEmpty())
            e.friendlyName = p.portName();
        e.device = stableName(location);
        // For example, with COM1=/dev/ttyUSB0 in the file and that adapter plugged in, /dev/ttyS0
        // still gets 1 from its name, but deviceFor(1) gives the adapter, so the check below drops
        // ttyS0.
        e.com = numberFor(e.device, reserved);
        // A number mapped to another device hides the on-board port behind it:
        // choosing the entry would open the mapped device.
        if (ttySNumber(location) == e.com && e.com > 0 && canonical(deviceFor(e.com)) != canonical(location))
            continue;
        listed.insert(canonical(location));
        out << e;
    }

    // Read only now, because numberFor() may have added entries above. Unplugged devices, ones
    // already listed and paths that are not character devices are passed over; two numbers for one
    // unreported device yield one entry, under the lower number.
    const QMap<int, QString> map = readMappings(fileName_);
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString target = canonical(*it);
        if (target.isEmpty() || listed.contains(target) || !isCharDevice(target))
            continue;
        listed.insert(target);
        out << ComPortEntry{*it, it.key(), *it};
    }

    // Entries without a number carry 0 and so come first; equal numbers go by name.
    std::stable_sort(out.begin(), out.end(), [](const ComPortEntry& a, const ComPortEntry& b) {
        return a.com != b.com ? a.com < b.com : a.friendlyName < b.friendlyName;
    });
    return out;
}
