// The plot data files of the panel: the simple layouts byte for byte.
#include "platform/app_error.h"
#include "stands/panel/plot_data_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Fixes the decimal separator to a point, so the expected texts do not depend on the system's
// settings. Each test chooses the column separator and the plus layout itself.
QByteArray text(const PlotData& p, bool plus, QChar sep = ';')
{
    return PlotDataSimpleText(p, sep, plus, 1, '.');
}

// 05/03/2023 14:07:09.123 as a day count.
double dayCount(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // Day 0 is 30/12/1899, and the fraction is the elapsed share of the day's 86400000 ms. For
    // 14:07:09.123 that is 50829123 ms, or about 0.5883; 05/03/2023 is day 44990, which gives the
    // 44990.588 expected in the plain layout.
    const double days = double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d)));
    return days + (((h * 60 + mi) * 60 + s) * 1000.0 + ms) / 86400000.0;
}

} // namespace

TEST(PlotDataFile, TrendPlotWithDates)
{
    PlotData p;
    p.channels = {{"Ticks", {}}, {"Time", {}}, {"U", {}}, {"I", {}}};
    for (int j = 0; j < 3; ++j) {
        p.channels[0].points.push_back({double(j + 1), 0.25 * (j + 1)});
        p.channels[1].points.push_back({double(j + 1), dayCount(2023, 3, 5, 14, 7, 9 + j, 123)});
        p.channels[2].points.push_back({double(j + 1), 230.5});
        p.channels[3].points.push_back({double(j + 1), -1.5e-7});
    }
    // The X column is written once, from the first channel; the others add just a Y column.
    // Milliseconds take four digits, so 123 comes out as 0123.
    EXPECT_EQ(text(p, true), "Ticks(X);Ticks(Y);Time(Y);U(Y);I(Y)\r\n"
                             "1;0.25;05/03/2023 14:07:09:0123;230.5;-1.5E-7\r\n"
                             "2;0.5;05/03/2023 14:07:10:0123;230.5;-1.5E-7\r\n"
                             "3;0.75;05/03/2023 14:07:11:0123;230.5;-1.5E-7\r\n");
    // The plain layout writes the date channel as a number.
    EXPECT_TRUE(text(p, false).split('\n').at(1).startsWith("1;0.25;44990.588"));
    EXPECT_FALSE(text(p, false).contains("05/03/2023"));
    // The system's decimal separator and another column separator.
    p.channels[1].points[0].y = 1;
    // Splitting at the line feed leaves the carriage return at the end of the row, so the expected
    // text has to carry it.
    EXPECT_EQ(PlotDataSimpleText(p, '\t', false, 1, ',').split('\n').at(1), "1\t0,25\t1\t230,5\t-1,5E-7\r");
}

TEST(PlotDataFile, GapsShortChannelsAndNoChannels)
{
    EXPECT_EQ(text(PlotData{}, false), "\r\n");

    PlotData p;
    p.channels = {{"A", {{1, 10}}},
                  {"B", {{1, 20}, {2, 0, PlotDataPoint::Null}, {3, 0, PlotDataPoint::Empty}}},
                  {"C", {}}};
    // Rows run to the end of the longest channel, here B with three points. X comes from A, so
    // rows 2 and 3 begin with a blank X although B has 2 and 3 there. A missing point leaves its
    // field blank, while Null and Empty points are written as words.
    EXPECT_EQ(text(p, false, ','), "A(X),A(Y),B(Y),C(Y)\r\n"
                                   "1,10,20,\r\n"
                                   ",,Null,\r\n"
                                   ",,Empty,\r\n");
}

TEST(PlotDataFile, DateTimeTexts)
{
    EXPECT_EQ(PlotDateTimeText(dayCount(2024, 12, 31, 23, 59, 59, 7), '.'), "31/12/2024 23:59:59:0007");
    EXPECT_EQ(PlotDateTimeText(0, '.'), "30/12/1899 00:00:00:0000");
    // A value that is no date is still written, as a number.
    EXPECT_EQ(PlotDateTimeText(1e300, '.'), "1E300");
    // The exact text for NaN is left open; it just must not be empty.
    EXPECT_EQ(PlotDateTimeText(std::nan(""), '.').isEmpty(), false);
}

TEST(PlotDataFile, SaveWritesCodePageAndReportsFailures)
{
    QTemporaryDir dir;
    PlotData p;
    p.channels = {{QStringLiteral("Ток"), {{1, 2}}}};
    p.DataFileFormat = ipdffTextSimple;
    p.DataFileColumnSeparator = ipdfcsExcel;
    int after = 0;
    p.OnAfterSaveData = [&after](PlotData&) { ++after; };
    const QString name = dir.filePath("a.csv");
    SavePlotData(p, name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.left(3), QByteArray("\xD2\xEE\xEA")); // "Ток" in Windows-1251
    EXPECT_EQ(p.lastDataFile, name);
    EXPECT_EQ(after, 1);

    // A failed save must throw and leave the state of the last good one: the callback count stays
    // at 1 and lastDataFile keeps the first name.
    try {
        SavePlotData(p, dir.filePath("no/such/dir/b.csv"));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith("Error Saving Data - ")) << e.message().toStdString();
    }
    EXPECT_EQ(after, 1);
    EXPECT_EQ(p.lastDataFile, name);
}
