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
    int q = 0;      // the N of Y = K * sample / 2^N
    double k = 1.0; // the coefficient
};

// Channels of rows 1 to 32 that the table has (rows past 32 are not used).
// A cell that does not read (a Q format that is no "Q0".."Q29", a
// coefficient that is no number) or a row with nothing in it gets the
// default and one line in problems naming its row and column; the rows
// after it are read as usual.
std::vector<OscilChannel> OscilChannelsOf(const OscilTableRows& rows, QStringList* problems);
