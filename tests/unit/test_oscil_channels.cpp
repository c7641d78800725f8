// The oscilloscope's channel table as delimited text, and the channels it gives.
#include "stands/panel/oscil_channels.h"

#include <gtest/gtest.h>

TEST(OscilChannels, NewTableIsHeaderAnd32Defaults)
{
    const OscilTableRows rows = NewOscilTable();
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows[0], (QStringList{"Каналы", "Имя", "Q(iQMath)", "Норм.Коэф."}));
    EXPECT_EQ(rows[32], (QStringList{"Ch_32", "Канал_32", "Q0", "1.0"}));
    std::vector<OscilChannel> channels;
    const OscilChannelsRead read = ReadOscilChannels(rows, channels);
    EXPECT_EQ(read.rows, 32);
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(channels.size(), 32u);
    EXPECT_EQ(channels[4].name, "Канал_5");
    EXPECT_EQ(channels[4].q, 0);
    EXPECT_EQ(channels[4].k, 1.0);
}

TEST(OscilChannels, SeparatorIsTheOneBothLinesAgreeOn)
{
    struct Case {
        const char* text;
        char separator;
    } cases[] = {
        {"a,b,c,d\r\n1,2,3,4\r\n", ','},
        {"a;b;c;d\r\n1;2;3.5;4\r\n", ';'},
        {"a\tb\tc\td\n1\t2\t3\t4\n", '\t'},
        {"a;b,c;d;e\n1;2;3;4\n", ';'}, // the comma is not in line 2
        {"a|b|c\n\"x|y\"|2|3\n", '|'}, // a quoted separator does not count
        {"a-b;c;d\n1-2;3;4\n", ';'},   // two semicolons beat one minus
        {"a,b;c\n1,2;3\n", ','},       // equal counts: the earlier one
        {"abc\ndef\n", ','},           // none: a comma
        {"Ch_1;Канал_1;Q0;1,0", ';'},  // one line only
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectOscilSeparator(QString::fromUtf8(c.text)), QChar(c.separator)) << c.text;
}

TEST(OscilChannels, TextReadsAndWritesBackUnchanged)
{
    const char* files[] = {
        "Каналы;Имя;Q(iQMath);Норм.Коэф.\r\nCh_1;Ток фазы A;Q15;2,5\r\nCh_2;\"a;b\";Q3;1.0\r\n",
        "Каналы,Имя,Q(iQMath),Норм.Коэф.\r\nCh_1,\"He said "
        "\"\"hi\"\"\",Q0,1.0\r\nCh_2,\"two\nlines\",Q1,3\r\n",
        "Каналы,Имя,Q(iQMath),Норм.Коэф.,extra\r\nCh_1,,Q0,1.0,\r\n",
    };
    for (const char* f : files) {
        const QString text = QString::fromUtf8(f);
        const QChar sep = DetectOscilSeparator(text);
        const OscilTableRows rows = ParseOscilTable(text, sep);
        EXPECT_EQ(OscilTableText(rows, sep), text) << f;
        // And through the file's Windows-1251 bytes.
        EXPECT_EQ(DecodeOscilTableFile(EncodeOscilTableFile(text)), text);
    }
    const OscilTableRows rows = ParseOscilTable(QString::fromUtf8(files[0]), QLatin1Char(';'));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (QStringList{"Ch_2", "a;b", "Q3", "1.0"}));
    // LF line ends and no line end at the last line read the same.
    EXPECT_EQ(ParseOscilTable("a,b\nc,d", QLatin1Char(',')), (OscilTableRows{{"a", "b"}, {"c", "d"}}));
    // A byte order mark means UTF-8.
    EXPECT_EQ(DecodeOscilTableFile("\xEF\xBB\xBF"
                                   "Q\xC3\xA9"),
              QString::fromUtf8("Qé"));
    // Texts that Windows-1251 cannot keep go out as UTF-8 and come back whole:
    // characters it lacks, and a start whose bytes would read as the mark.
    for (const char* t : {"Ch_1;名前;Q0;1\r\n", "п»їCh;a;Q0;1\r\n"}) {
        const QString text = QString::fromUtf8(t);
        EXPECT_EQ(DecodeOscilTableFile(EncodeOscilTableFile(text)), text) << t;
    }
    EXPECT_EQ(EncodeOscilTableFile(QStringLiteral("Ch;a")), QByteArray("Ch;a")); // plain text stays 1251
}

TEST(OscilChannels, TheFirstBadCellStopsTheReadingAndIsNamed)
{
    const QString head = QString::fromUtf8("Каналы;Имя;Q(iQMath);Норм.Коэф.\n"
                                           "Ch_1;U;Q15;2,5\n"
                                           "Ch_2;;q30;1e-3\n" // Q30 reads: N is the digits
                                           "Ch_3;;;\n"        // a row with nothing: defaults
                                           "Ch_4\n");         // so is a row of one field
    struct Case {
        const char* row5;
        int rows;
        const char* error;
    } cases[] = {
        {"Ch_5;P;Q7;0.5", 5, ""},
        {"Ch_5;P;X7;0.5", 4, "строка 5, столбец 2: 'X7' is not a valid integer value"},
        {"Ch_5;P;Q;0.5", 4, "строка 5, столбец 2: '' is not a valid integer value"},
        {"Ch_5;P;Q1.5;0.5", 4, "строка 5, столбец 2: '1.5' is not a valid integer value"},
        {"Ch_5;P;Q99999999999;0.5", 4, "строка 5, столбец 2: '99999999999' is not a valid integer value"},
        {"Ch_5;P;Q7;abc", 4, "строка 5, столбец 3: Cell does not contain a float value"},
        {"Ch_5;P;Q7", 4, "строка 5, столбец 3: Cell does not contain a float value"},
    };
    for (const Case& c : cases) {
        const OscilTableRows rows =
            ParseOscilTable(head + QString::fromUtf8(c.row5) + "\nCh_6;V;Q1;3\n", QLatin1Char(';'));
        // What an earlier reading left: rows at and after a bad cell keep it.
        std::vector<OscilChannel> ch(32, OscilChannel{"old", 9, 7.0});
        const OscilChannelsRead read = ReadOscilChannels(rows, ch);
        EXPECT_EQ(read.rows, c.rows == 5 ? 6 : c.rows) << c.row5;
        EXPECT_EQ(read.error.isEmpty(), !*c.error) << c.row5;
        EXPECT_TRUE(!*c.error || read.error.endsWith(QString::fromUtf8(c.error))) << read.error.toStdString();
        ASSERT_EQ(ch.size(), 32u);
        EXPECT_EQ(ch[0].name, "U");
        EXPECT_EQ(ch[0].q, 15);
        EXPECT_EQ(ch[0].k, 2.5);
        EXPECT_EQ(ch[1].name, "Канал_2");
        EXPECT_EQ(ch[1].q, 30);
        EXPECT_EQ(ch[1].k, 1e-3);
        EXPECT_EQ(ch[2].q, 0);
        EXPECT_EQ(ch[3].name, "Канал_4");
        EXPECT_EQ(ch[3].k, 1.0);
        const bool whole = c.rows == 5;
        EXPECT_EQ(ch[4].name, whole ? "P" : "old") << c.row5;
        EXPECT_EQ(ch[5].q, whole ? 1 : 9);
        EXPECT_EQ(ch[6].name, "old"); // no row 7
    }
    // Rows past 32 are not used.
    OscilTableRows many = NewOscilTable();
    many.push_back({"Ch_33", "x", "Q", "y"});
    std::vector<OscilChannel> ch;
    EXPECT_TRUE(ReadOscilChannels(many, ch).error.isEmpty());
}
