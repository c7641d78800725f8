// The 96-pin IO test's decode over result images built by hand.
#include "service/model/controller_fpga_test_io.h"
#include "tools/benchsim/benchsim.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// GoogleTest finds this overload by argument-dependent lookup. QString lives in the global
// namespace, so the function must stay outside the anonymous one below, or failed comparisons
// print lists of character codes instead of messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// A result image in the order the memory read delivers it: 165 samples of
// five words, each word high byte first; line n is bit n mod 16 of word n div 16.
struct Image {
    std::vector<uint8_t> read = std::vector<uint8_t>(kIoImageBytes, 0);

    void set(int line, int sample, bool high)
    {
        const int word = 5 * sample + line / 16;
        const int bit = line % 16;
        // The high byte of the word comes first.
        const int at = 2 * word + (bit < 8 ? 1 : 0);
        const uint8_t mask = uint8_t(1u << (bit % 8));
        read[size_t(at)] = high ? uint8_t(read[size_t(at)] | mask) : uint8_t(read[size_t(at)] & ~mask);
    }
    // Pair l of a line: what the controller and the board saw while line l was driven.
    void pair(int line, int l, bool contr, bool kvo)
    {
        set(line, 9 + 2 * l, contr);
        set(line, 10 + 2 * l, kvo);
    }
    // Also overwrites the line's own pair, l == line, so a call with (false, true) or (false,
    // false) removes the healthy mark.
    void allPairs(int line, bool contr, bool kvo)
    {
        for (int l = 0; l < kIoLines; ++l)
            pair(line, l, contr, kvo);
    }
    // Level samples as a sound board gives them.
    void soundLevels()
    {
        // Samples 157 to 164 follow the last pair, whose bits sit at 155 and 156. The samples not
        // set here, 159, 160, 163 and 164, are sound when every line is low, which the zeroed
        // image already gives.
        for (int n = 0; n < kIoLines; ++n) {
            const bool nullOrP12 = n == 71 || n == 70;
            const bool clksOrEr0 = n == 72 || n == 73;
            set(n, 157, nullOrP12);
            set(n, 158, clksOrEr0);
            set(n, 161, n == 73);
            set(n, 162, nullOrP12 || clksOrEr0);
        }
    }
    // The base that the damage cases start from: each line answers on both sides while it is
    // driven itself and stays low while any other line is driven.
    static Image healthy()
    {
        Image img;
        for (int n = 0; n < kIoLines; ++n)
            img.pair(n, n, true, true);
        img.soundLevels();
        return img;
    }
};

// A new decoder for each call, so no finding of an earlier image can leak into the result.
QStringList decode(const Image& img)
{
    T_Controller_Fpga_Test_Io io;
    io.Analyse(img.read.data());
    return io.messages;
}

QString t1(const char* line, const QString& suffix)
{
    return QStringLiteral("test 1: Ошибка на линии ") + QLatin1String(line) + suffix;
}

QStringList opensExcept(std::initializer_list<int> skipped)
{
    QStringList out;
    for (int n = 0; n < kIoLines; ++n) {
        bool skip = n == 70 || n == 71;
        for (int s : skipped)
            skip = skip || s == n;
        if (!skip)
            out << QStringLiteral("test 1: Ошибка на линии ") + T_Controller_Fpga_Test_Io::LineName(n) +
                       QStringLiteral(": обрыв !");
    }
    return out;
}

TEST(FpgaTestIoLayout, BytesOfEveryWordAreExchangedBeforeTheSamplesAreTaken)
{
    struct Case {
        int readByte, bit;
        int line, sample;
    };
    const Case cases[] = {
        {1, 0, 0, 0},  // the second byte of word 0 is its low byte: lines 0..7
        {0, 0, 8, 0},  // the first byte is the high one: lines 8..15
        {3, 0, 16, 0}, // word 1, low byte
        {8, 1, 73, 0}, // word 4, high byte: lines 72 and 73
        {9, 7, 71, 0}, // word 4, low byte: plane 8, up to "null"
        {11, 0, 0, 1}, // the next sample starts five words on
        {1648, 0, 72, 164},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> read(kIoImageBytes, 0);
        read[size_t(c.readByte)] = uint8_t(1u << c.bit);
        T_Controller_Fpga_Test_Io io;
        io.Analyse(read.data());
        // The whole grid is scanned, so a bit that shows up in a second place fails as surely as
        // one that is missing.
        for (int line = 0; line < kIoLines; ++line)
            for (int s = 0; s < kIoSamples; ++s)
                ASSERT_EQ(io.SampleBit(line, s), line == c.line && s == c.sample ? 1 : 0)
                    << "read byte " << c.readByte << " bit " << c.bit << ": line " << line << " sample " << s;
    }

    std::vector<uint8_t> read(kIoImageBytes, 0);
    read[0] = 0x12;
    read[1] = 0x34;
    T_Controller_Fpga_Test_Io io;
    io.Analyse(read.data());
    EXPECT_EQ(io.image_words[0], 0x1234);
    EXPECT_EQ(io.image_bytes[0], 0x34);
    EXPECT_EQ(io.image_bytes[1], 0x12);
    EXPECT_EQ(io.planes[0][0], 0x34);
    EXPECT_EQ(io.planes[1][0], 0x12);
}

TEST(FpgaTestIoLayout, LineNames)
{
    const std::pair<int, const char*> names[] = {
        {0, "tk(0)"},   {15, "tk(15)"}, {16, "ds(0)"},  {23, "ds(7)"},  {24, "so(0)"},
        {32, "sdo(0)"}, {39, "sdo(7)"}, {40, "sdi(0)"}, {49, "sdi(9)"}, {50, "er(1)"},
        {55, "er(6)"},  {56, "p(0)"},   {63, "p(7)"},   {64, "sdo(8)"}, {65, "sdo(9)"},
        {66, "p(8)"},   {70, "p(12)"},  {71, "null"},   {72, "clks"},   {73, "er(0)"},
    };
    for (const auto& [line, name] : names)
        EXPECT_EQ(T_Controller_Fpga_Test_Io::LineName(line), QLatin1String(name)) << line;
}

// The expected list is compared whole, so an extra message or a changed order fails the case too.
struct DecodeCase {
    const char* name;
    std::function<void(Image&)> damage; // applied to a healthy image
    QStringList expected;
};

TEST(FpgaTestIoDecode, Diagnoses)
{
    const DecodeCase cases[] = {
        {"healthy", [](Image&) {}, {}},
        {"every line open: its own pair seen by the board only",
         [](Image& img) {
             // The board side alone being high in a line's own pair is what marks it as open.
             for (int n = 0; n < kIoLines; ++n)
                 img.pair(n, n, false, true);
         },
         opensExcept({})},
        {"short to Gnd stops the diagnosis at that line",
         [](Image& img) {
             img.allPairs(3, true, true);
             img.allPairs(5, false, false); // would be a Vcc short
             img.pair(6, 0, true, false);   // would be a short to tk(0)
             img.pair(40, 40, false, true); // an open line is still found
         },
         {t1("tk(3)", ": кз на Gnd!"), t1("sdi(0)", ": обрыв !")}},
        {"short to Vcc",
         [](Image& img) {
             img.allPairs(20, false, false);
             img.allPairs(21, false, false);
             img.pair(30, 2, true, true);
         },
         {t1("ds(4)", ": кз на Vcc!")}},
        {"open, then short to Gnd: every board-side bit high (its own pair then reads as open, too)",
         [](Image& img) { img.allPairs(2, false, true); },
         {t1("tk(2)", ": controller -> обрыв -> кз на Gnd -> kvo"), t1("tk(2)", ": обрыв !")}},
        {"short to Gnd, then open: every controller-side bit high",
         [](Image& img) { img.allPairs(2, true, false); },
         {t1("tk(2)", ": controller -> кз на Gnd -> обрыв -> kvo")}},
        {"a short is reported once, as a message of the higher line",
         [](Image& img) { img.pair(10, 2, true, false); },
         {t1("tk(10)", ": кз на линию tk(2) !")}},
        {"shorts of one line in the order of the lines, then its open",
         [](Image& img) {
             // Set in falling order on purpose, to show that the messages follow the line numbers.
             // One high bit on either side is enough for a short to a lower line.
             img.pair(30, 30, false, true);
             img.pair(30, 12, false, true);
             img.pair(30, 5, true, true);
             img.pair(31, 30, true, false);
         },
         {t1("so(6)", ": кз на линию tk(5) !"), t1("so(6)", ": кз на линию tk(12) !"),
          t1("so(6)", ": обрыв !"), t1("so(7)", ": кз на линию so(6) !")}},
        {"a line driven into a later one is not a short of the earlier line",
         [](Image& img) { img.pair(2, 10, true, true); },
         {}},
        {"a silent clock line is no Vcc short and does not stop the diagnosis",
         [](Image& img) {
             img.allPairs(72, false, false);
             img.allPairs(73, false, false);
         },
         {t1("er(0)", ": кз на Vcc!")}},
        {"null and p(12) never report an open line",
         [](Image& img) {
             img.pair(70, 70, false, true);
             img.pair(71, 71, false, true);
             img.pair(69, 69, false, true);
         },
         {t1("p(11)", ": обрыв !")}},
    };
    for (const DecodeCase& c : cases) {
        Image img = Image::healthy();
        c.damage(img);
        EXPECT_EQ(decode(img), c.expected) << c.name;
    }
}

// Each case flips one level bit of the healthy image and expects exactly one message. The number
// follows from the sample: 162 is 5 past 157, and 5 = 2 * 2 + 1 gives test 2 + 2 = 4, part 2.
TEST(FpgaTestIoDecode, LevelTestsWithTheirExceptions)
{
    struct Case {
        int sample, line;
        bool high;
        const char* expected;
    };
    const Case cases[] = {
        {157, 0, true, "test 2.1: Ошибка на линии tk(0)!"},
        {157, 71, false, "test 2.1: Ошибка на линии null!"},
        {157, 70, false, "test 2.1: Ошибка на линии p(12)!"},
        {158, 5, true, "test 2.2: Ошибка на линии tk(5)!"},
        {158, 72, false, "test 2.2: Ошибка на линии clks!"},
        {158, 73, false, "test 2.2: Ошибка на линии er(0)!"},
        {159, 71, true, "test 3.1: Ошибка на линии null!"},
        {160, 73, true, "test 3.2: Ошибка на линии er(0)!"},
        {161, 73, false, "test 4.1: Ошибка на линии er(0)!"},
        {161, 72, true, "test 4.1: Ошибка на линии clks!"},
        {162, 70, false, "test 4.2: Ошибка на линии p(12)!"},
        {162, 0, true, "test 4.2: Ошибка на линии tk(0)!"},
        {163, 72, true, "test 5.1: Ошибка на линии clks!"},
        {164, 70, true, "test 5.2: Ошибка на линии p(12)!"},
    };
    for (const Case& c : cases) {
        Image img = Image::healthy();
        img.set(c.line, c.sample, c.high);
        EXPECT_EQ(decode(img), QStringList{QString::fromUtf8(c.expected)}) << c.sample << " " << c.line;
    }
}

TEST(FpgaTestIoDecode, OrderOfMessages)
{
    // Two lines failing both parts of two level tests, and a line-test fault:
    // the line tests come first, then each level test line by line, a line's
    // part 1 right before its part 2.
    Image img = Image::healthy();
    img.pair(9, 9, false, true);
    // Both lines are low in these four samples on a sound board, so each bit set here is one
    // error, eight in all.
    for (int line : {1, 2}) {
        img.set(line, 157, true);
        img.set(line, 158, true);
        img.set(line, 159, true);
        img.set(line, 160, true);
    }
    const QStringList expected = {
        t1("tk(9)", ": обрыв !"),           "test 2.1: Ошибка на линии tk(1)!",
        "test 2.2: Ошибка на линии tk(1)!", "test 2.1: Ошибка на линии tk(2)!",
        "test 2.2: Ошибка на линии tk(2)!", "test 3.1: Ошибка на линии tk(1)!",
        "test 3.2: Ошибка на линии tk(1)!", "test 3.1: Ошибка на линии tk(2)!",
        "test 3.2: Ошибка на линии tk(2)!",
    };
    EXPECT_EQ(decode(img), expected);
}

TEST(FpgaTestIoDecode, AtMostThe1001FirstFindingsAreKept)
{
    // Every line shorted to every lower one; the last line, all high, is a
    // ground short. Findings: 1 + 2 + ... + 72 shorts, then level errors.
    Image img = Image::healthy();
    for (int k = 0; k < kIoLines; ++k)
        for (int l = 0; l < k; ++l)
            img.pair(k, l, true, true);
    for (int n = 0; n < kIoLines; ++n)
        img.set(n, 163, true); // 74 level errors more, all past the limit

    T_Controller_Fpga_Test_Io io;
    io.Analyse(img.read.data());
    ASSERT_EQ(io.messages.size(), kIoMaxMessages);
    EXPECT_EQ(io.messages.front(), t1("tk(1)", ": кз на линию tk(0) !"));
    // 44 * 45 / 2 = 990 shorts up to line 44; line 45 (sdi(5)) adds its eleventh at 1001.
    EXPECT_EQ(io.messages.back(), t1("sdi(5)", ": кз на линию tk(10) !"));
    // The limit cuts the message list only. The per-line results are still filled in for lines
    // whose messages no longer fit.
    EXPECT_TRUE(io.lines[73].gnd);
    EXPECT_EQ(io.lines[72].short_count, 72);
}

TEST(FpgaTestIoDecode, ANewAnalysisForgetsTheLastOne)
{
    // Leaves a line fault and a level fault behind, so that both kinds of stored result have
    // something to forget. Sample 163 is test 5.1, kept under index 3 because the level tests
    // start at 2.
    Image bad = Image::healthy();
    bad.allPairs(0, true, true);
    bad.set(5, 163, true);
    T_Controller_Fpga_Test_Io io;
    io.Analyse(bad.read.data());
    // Without a finding from the first run, the checks after the second one would prove nothing.
    ASSERT_FALSE(io.messages.isEmpty());
    io.Analyse(Image::healthy().read.data());
    EXPECT_TRUE(io.messages.isEmpty());
    EXPECT_FALSE(io.lines[0].gnd);
    EXPECT_FALSE(io.tests[3][5].error1);
}

TEST(FpgaTestIoDecode, TheSimulatorsImagesReadAsItMeansThem)
{
    std::vector<uint8_t> image = SimIoTest::HealthyImage();
    T_Controller_Fpga_Test_Io io;
    io.Analyse(image.data());
    EXPECT_TRUE(io.messages.isEmpty()) << io.messages.join('\n').toStdString();

    for (const auto& [line, sample] : {std::pair{0, 0}, {15, 3}, {16, 9}, {71, 157}, {73, 164}}) {
        std::vector<uint8_t> one(kIoImageBytes, 0);
        SimIoTest::SetSample(one, line, sample, true);
        io.Analyse(one.data());
        // The decoder has to find the bit that the simulator wrote. Reading it back through the
        // simulator alone would not show a layout that differs between the two.
        EXPECT_EQ(io.SampleBit(line, sample), 1) << line << " " << sample;
        EXPECT_TRUE(SimIoTest::Sample(one, line, sample));
    }
}

} // namespace
