/*
 * Formats a plot's channels as a table of text and writes it to a file. SavePlotData picks the
 * layout from the plot's format and calls WritePlotDataSimple, which settles both separators and
 * has PlotDataSimpleText build all the bytes before the file is written. Numbers and dates in the
 * cells go through PlotNumberText and PlotDateTimeText.
 */
#include "plot_data_file.h"

#include "platform/app_error.h"
#include "platform/checked_file.h"
#include "platform/ini_file.h"
#include "platform/ticks.h"

#include <QDate>
#include <QLocale>
#include <QStringEncoder>

#include <cmath>

QChar PlotColumnSeparator(int separator)
{
    switch (separator) {
    case ipdfcsComma:
        return QLatin1Char(',');
    case ipdfcsExcel:
        return QLatin1Char(';');
    default:
        return QLatin1Char('\t');
    }
}

QChar SystemDecimalSeparator()
{
    const QString p = QLocale::system().decimalPoint();
    // The result is a single QChar, so a locale whose decimal point is longer falls back to the
    // dot.
    return p.size() == 1 ? p.front() : QLatin1Char('.');
}

QString PlotNumberText(double v, QChar decimalSeparator)
{
    QString s = TIniFile::floatToText(v);
    if (decimalSeparator != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

// Day count 45.5 gives "13/02/1900 12:00:00:0000": 45 whole days after 30 December 1899, and half
// a day as the time.
QString PlotDateTimeText(double dayCount, QChar decimalSeparator)
{
    // Years 1 to 9999, as a date-time of the bench can hold.
    constexpr double kFirst = -693593, kLast = 2958466;
    if (!std::isfinite(dayCount) || dayCount < kFirst || dayCount >= kLast)
        return PlotNumberText(dayCount, decimalSeparator);
    // Before 1899 the day counts backwards and the time of day forwards.
    double days = std::trunc(dayCount);
    // The fraction is taken without its sign: -1.25 is 29 December 1899 at 06:00.
    double frac = std::fabs(dayCount - days);
    int64_t ms = RoundHalfEven(frac * 86400000.0);
    // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which is written as midnight
    // of day 2 instead of hour 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += dayCount < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(int64_t(days));
    return QString::asprintf("%2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d:%4.4d", date.day(), date.month(),
                             date.year(), int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
                             int(ms % 1000));
}

// There are as many rows as the longest channel has points. dateChannel counts from 0 and matters
// only when plus is set. A plot without channels gives a single empty line.
QByteArray PlotDataSimpleText(const PlotData& plot, QChar separator, bool plus, int dateChannel,
                              QChar decimalSeparator)
{
    size_t m = 0;
    for (const PlotDataChannel& c : plot.channels)
        m = std::max(m, c.points.size());

    QString text;
    QString line;
    bool xWritten = false;
    for (const PlotDataChannel& c : plot.channels) {
        if (!xWritten) {
            line += c.title + QStringLiteral("(X)");
            xWritten = true;
        }
        line += separator + c.title + QStringLiteral("(Y)");
    }
    text += line + QStringLiteral("\r\n");

    for (size_t j = 0; j < m; ++j) {
        line.clear();
        xWritten = false;
        for (size_t c = 0; c < plot.channels.size(); ++c) {
            const std::vector<PlotDataPoint>& pts = plot.channels[c].points;
            if (!xWritten) {
                if (j < pts.size())
                    line += PlotNumberText(pts[j].x, decimalSeparator);
                // Set even when channel 0 has run out of points: the X cell then stays empty, and
                // no later channel's x takes its place.
                xWritten = true;
            }
            // Written before the length test, so a channel that has ended still gets its empty
            // cell and the columns after it stay aligned.
            line += separator;
            if (j >= pts.size())
                continue;
            const PlotDataPoint& p = pts[j];
            if (p.kind == PlotDataPoint::Null)
                line += QStringLiteral("Null");
            else if (p.kind == PlotDataPoint::Empty)
                line += QStringLiteral("Empty");
            else if (plus && int(c) == dateChannel)
                line += PlotDateTimeText(p.y, decimalSeparator);
            else
                line += PlotNumberText(p.y, decimalSeparator);
        }
        text += line + QStringLiteral("\r\n");
    }
    QStringEncoder enc("windows-1251");
    // Qt may be built without this encoding; Latin-1 then still gives a file, though it has no
    // Cyrillic letters.
    if (!enc.isValid())
        return text.toLatin1();
    return enc.encode(text);
}

void WritePlotDataSimple(const PlotData& plot, const QString& fileName, bool plus, int dateChannel)
{
    const QByteArray bytes = PlotDataSimpleText(plot, PlotColumnSeparator(plot.DataFileColumnSeparator), plus,
                                                dateChannel, SystemDecimalSeparator());
    WriteFileCheckedOrThrow(fileName, bytes);
}

// A failed write leaves lastDataFile as it was and does not call OnAfterSaveData. The callback
// runs outside the try block, so its own exceptions do not get the "Error Saving Data - " prefix.
void SavePlotData(PlotData& plot, const QString& fileName)
{
    try {
        switch (plot.DataFileFormat) {
        case ipdffText:
        case ipdffCompactInterval:
        case ipdffTextSimple:
            WritePlotDataSimple(plot, fileName, false, 1);
            break;
        case ipdffTextSimplePlus:
            WritePlotDataSimple(plot, fileName, true, 1);
            break;
        default:
            break;
        }
    } catch (const AppError& e) {
        throw AppError(QStringLiteral("Error Saving Data - ") + e.message());
    } catch (const std::exception& e) {
        throw AppError(QStringLiteral("Error Saving Data - ") + QString::fromLocal8Bit(e.what()));
    }
    // Set before the callback, which can then read the new name from the plot it is given.
    plot.lastDataFile = fileName;
    if (plot.OnAfterSaveData)
        plot.OnAfterSaveData(plot);
}
