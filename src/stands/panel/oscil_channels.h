#pragma once
// The oscilloscope's channel table: a header row and one row per channel
// (name, Q format, coefficient), kept as delimited text a spreadsheet opens.
// No widgets here: the window shows the rows in its grid.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

constexpr int kOscilTableChannels = 32; // rows 1 to 32 name the channels
constexpr int kOscilTableColumns = 4;
constexpr int kOscilMaxQ = 29; // "Q0" to "Q29"

using OscilTableRows = std::vector<QStringList>;

// The header row and 32 rows of defaults ("Ch_r", "Канал_r", "Q0", "1.0").
OscilTableRows NewOscilTable();

// The separator the first two lines agree on: among , ; # tab | @ * - + &
// (in this order of preference) the one that occurs equally often in both
// and more often than the others; a comma when none does.
QChar DetectOscilSeparator(const QString& text);
// Rows of fields; a quoted field may hold the separator, quotes ("") and
// line breaks. Lines end with CR LF or LF; a last empty line is no row.
OscilTableRows ParseOscilTable(const QString& text, QChar separator);
// The text ParseOscilTable reads back: a field holding the separator, a
// quote or a line break is quoted; every line ends with CR LF.
QString OscilTableText(const OscilTableRows& rows, QChar separator);

// The file's bytes as text: UTF-8 after its byte order mark, else Windows-1251.
QString DecodeOscilTableFile(const QByteArray& bytes);
QByteArray EncodeOscilTableFile(const QString& text);

struct OscilChannel {
    QString name;
    int q = 0;      // the N of Y = K * sample / 2^N, never negative
    double k = 1.0; // the coefficient
};

// Reads rows 1 to 32 that the table has (rows past 32 are not used) into
// channels[r - 1], in order; channels grows to 32 (with defaults) first.
// Column 2 must be "Q" followed by digits, column 3 a number; a row with
// nothing in its name, Q and coefficient takes the defaults. The first cell
// that does not read stops it: error names the conversion error, the row
// and the column, the rows before it keep what they read and the others what
// channels held. rows is the number of rows read.
struct OscilChannelsRead {
    int rows = 0;
    QString error; // empty when every row read
};
OscilChannelsRead ReadOscilChannels(const OscilTableRows& rows, std::vector<OscilChannel>& channels);
