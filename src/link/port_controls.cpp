/*
 * Builds the texts of the port list from the discovered devices, reads COM numbers back out of
 * such texts, and turns rate items into rates. ScanComPorts gets the devices from the catalogue
 * and passes them to ComPortListEntries; GetPortNumber parses the resulting texts, and
 * FindComNumber relies on it. A COM number of 0 means "none" throughout, and devices numbered
 * below 1 get no entry.
 */
#include "port_controls.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "platform/app_error.h"

bool PortListMode = false;
bool ManualPortMode = false;
bool SetupApiOk = false;

namespace
{
const int kRates[] = {9600, 19200, 38400, 57600, 115200, 128000, 256000};

// Decimal digits only, as the entries' numbers are written; anything else is no number.
int decimalOrZero(const QString& text)
{
    // Nine digits at most keep the value within an int; ten could overflow it.
    static const QRegularExpression digits(QStringLiteral("^\\s*\\d{1,9}\\s*$"));
    if (!digits.match(text).hasMatch())
        return 0;
    return text.trimmed().toInt();
}

QString withoutCom(QString s)
{
    return s.remove(QStringLiteral("COM"), Qt::CaseInsensitive);
}

QString className(const std::exception& e)
{
    int status = 0;
    // The call allocates the readable name with malloc, so it must go back through free, after
    // QString has copied it.
    char* plain = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : typeid(e).name());
    std::free(plain);
    return name;
}
} // namespace

int GetPortNumber(const QString& text)
{
    const int open = text.indexOf(QStringLiteral("(COM"));
    if (open >= 0) {
        // From after the bracket up to, but not including, the last character.
        const QString inner = text.mid(open + 1, text.size() - open - 2);
        // For "USB-SERIAL CH340 (COM12)" open is 17 and the size 24, so the five characters
        // "COM12" remain and give 12.
        return decimalOrZero(withoutCom(inner));
    }
    if (text.contains(QStringLiteral("COM")))
        return decimalOrZero(withoutCom(text));
    return 0;
}

int FindComNumber(const QStringList& entries, int com)
{
    // A com of 0 matches entries that name no number.
    int found = -1;
    for (int i = 0; i < entries.size(); ++i)
        if (GetPortNumber(entries[i]) == com)
            found = i;
    return found;
}

QStringList ComPortListEntries(const QList<ComPortEntry>& found)
{
    QStringList named;
    QList<int> numbers;
    for (const ComPortEntry& e : found) {
        if (e.com < 1)
            continue;
        named << e.displayName();
        numbers << e.com;
    }
    named.sort();
    // Sorted as integers, COM2 precedes COM10; sorted as text it would follow.
    std::sort(numbers.begin(), numbers.end());
    QStringList out = named;
    for (int n : numbers)
        out << QStringLiteral("COM%1").arg(n);
    return out;
}

ComPortScan ScanComPorts(const QString& appDir)
{
    ComPortScan scan;
    try {
        bool ok = true;
        ComPortCatalogue catalogue(appDir);
        scan.found = catalogue.discover(&ok);
        scan.setupApiOk = ok;
        scan.entries = ComPortListEntries(scan.found);
    } catch (const AppError& e) {
        scan.setupApiOk = false;
        scan.error = className(e) + QStringLiteral(" : ") + e.message();
    } catch (const std::exception& e) {
        scan.setupApiOk = false;
        scan.error = className(e) + QStringLiteral(" : ") + QString::fromLocal8Bit(e.what());
    }
    return scan;
}

int PreferredComNumber(const QList<ComPortEntry>& found)
{
    static const QRegularExpression onBoard(QStringLiteral("^/dev/ttyS\\d+$"));
    // 0 marks that nothing is chosen yet, so the first suitable device is taken whatever its
    // number.
    int best = 0;
    for (const ComPortEntry& e : found)
        if (e.com > 0 && !onBoard.match(e.device).hasMatch() && (best == 0 || e.com < best))
            best = e.com;
    return best;
}

int BaudRateOfItem(int item)
{
    if (item < 0 || item >= int(std::size(kRates)))
        return 0;
    return kRates[item];
}

QStringList BaudRateItems()
{
    QStringList out;
    for (int r : kRates)
        out << QString::number(r);
    return out;
}
