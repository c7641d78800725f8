#pragma once
// Plot points saved as delimited text a spreadsheet opens: one X column (from
// channel 0) and one Y column per channel. No widgets here: the window hands
// over its plot's points as PlotData.
#include <QByteArray>
#include <QChar>
#include <QString>

#include <functional>
#include <vector>

enum TPlotDataFileFormat {
    ipdffText = 0,
    ipdffCompactInterval = 1,
    ipdffTextSimple = 2,
    ipdffTextSimplePlus = 3
};
enum TPlotDataFileColumnSeparator { ipdfcsTab = 0, ipdfcsComma = 1, ipdfcsExcel = 2 };

struct PlotDataPoint {
    enum Kind { Normal, Null, Empty };
    double x = 0;
    double y = 0;
    Kind kind = Normal;
};

struct PlotDataChannel {
    QString title;
    std::vector<PlotDataPoint> points;
};

struct PlotData {
    std::vector<PlotDataChannel> channels;
    int DataFileFormat = ipdffText;
    int DataFileColumnSeparator = ipdfcsTab;
    QString lastDataFile;
    std::function<void(PlotData&)> OnAfterSaveData;
};

QChar PlotColumnSeparator(int separator); // tab, ',' or ';'
// The decimal separator numbers are written with: the system's.
QChar SystemDecimalSeparator();

// General floating-point text: up to 15 significant digits, exponent for very
// large or small values.
QString PlotNumberText(double v, QChar decimalSeparator);
// A date-time day count (days since 30 Dec 1899) as "dd/mm/yyyy hh:nn:ss:zzzz";
// a value that is no date is written as a number.
QString PlotDateTimeText(double dayCount, QChar decimalSeparator);

// The text of the simple layouts, lines ended by CR LF, in Windows-1251.
QByteArray PlotDataSimpleText(const PlotData& plot, QChar separator, bool plus, int dateChannel,
                              QChar decimalSeparator);
// Writes that text to the file at once, replacing it; throws AppError on failure.
void WritePlotDataSimple(const PlotData& plot, const QString& fileName, bool plus, int dateChannel);
// By the plot's DataFileFormat; failures raise "Error Saving Data - " + the reason.
// The component's own layouts (0 and 1) are written as the plain simple layout.
void SavePlotData(PlotData& plot, const QString& fileName);
