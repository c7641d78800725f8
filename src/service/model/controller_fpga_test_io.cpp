/*
 * Fetches the result image of an input/output test from the controller's RAM and turns it into
 * fault messages for its lines. Decode gets the image address with Synchronize, reads the bytes
 * and passes them to Analyse, which rebuilds the results from nothing: bytes become bit planes,
 * planes become pair and level samples, and these are judged for stuck lines, shorts, breaks and
 * wrong levels. The steps share the member arrays, so their order counts. Lines are recognised by
 * the names LineName gives them, which steer the judging as well as the message text.
 */
#include "controller_fpga_test_io.h"

#include "platform/app_error.h"
#include "service/model/terminal_project.h"
#include "service/protocol/terminal_context.h"

#include <vector>

namespace
{

ServiceTerminalForm* form()
{
    if (!TerminalContext.Form)
        throw AppError(QStringLiteral("Сервисный терминал не открыт"));
    return TerminalContext.Form;
}

const QString kTest1 = QStringLiteral("test 1: Ошибка на линии ");

// Lines whose level in a test is expected high where every other line is low.
bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Whether a sample bit is an error in level test `test` (0 for test 2 ...),
// part 1 (bit a) or part 2 (bit b).
bool levelError(int test, bool second, const QString& name, uint8_t bit)
{
    // Low is expected unless a case below names the line: in test 0 part 1 a 0 on null is an
    // error, as is a 1 on tk(0). Tests without a case expect low on all lines.
    bool expectHigh = false;
    switch (test) {
    case 0:
        expectHigh = second ? isOneOf(name, {"clks", "er(0)"}) : isOneOf(name, {"null", "p(12)"});
        break;
    case 2:
        expectHigh = second ? isOneOf(name, {"clks", "er(0)", "null", "p(12)"}) : isOneOf(name, {"er(0)"});
        break;
    default:
        break;
    }
    return expectHigh ? bit == 0 : bit == 1;
}

} // namespace

T_Controller_Fpga_Test_Io::T_Controller_Fpga_Test_Io()
{
    clear();
}

QString T_Controller_Fpga_Test_Io::LineName(int line)
{
    struct Group {
        int first, last;
        const char* prefix;
        int firstIndex;
    };
    static const Group groups[] = {
        {0, 15, "tk(", 0},  {16, 23, "ds(", 0}, {24, 31, "so(", 0},  {32, 39, "sdo(", 0}, {40, 49, "sdi(", 0},
        {50, 55, "er(", 1}, {56, 63, "p(", 0},  {64, 65, "sdo(", 8}, {66, 70, "p(", 8},
    };
    for (const Group& g : groups)
        if (line >= g.first && line <= g.last)
            return QLatin1String(g.prefix) + QString::number(g.firstIndex + line - g.first) +
                   QLatin1Char(')');
    switch (line) {
    case 71:
        return QStringLiteral("null");
    case 72:
        return QStringLiteral("clks");
    case 73:
        return QStringLiteral("er(0)");
    default:
        return QString();
    }
}

uint8_t T_Controller_Fpga_Test_Io::SampleBit(int line, int sample) const
{
    return uint8_t((planes[size_t(line / 8)][size_t(sample)] >> (line % 8)) & 1);
}

bool T_Controller_Fpga_Test_Io::Synchronize()
{
    return RunServiceCommand(form(), 13, 1, {},
                             [this](const T_ExtendBiosVar& r) { image_address = r.data_in[0]; });
}

bool T_Controller_Fpga_Test_Io::Run(uint32_t& code)
{
    return RunServiceCommand(form(), 13, 2, {}, [&code](const T_ExtendBiosVar& r) { code = r.data_in[0]; });
}

bool T_Controller_Fpga_Test_Io::Decode()
{
    // The address must be fresh before the read below uses it. Any failure before Analyse leaves
    // the previous diagnosis in place.
    if (!Synchronize())
        return false;
    if (!TerminalProject)
        throw AppError(QStringLiteral("Сервисный терминал не открыт"));
    std::vector<uint8_t> read(kIoImageBytes);
    if (!TerminalProject->controller->ram->Read(image_address, kIoImageBytes, read.data(), QString()))
        return false;
    Analyse(read.data());
    return true;
}

void T_Controller_Fpga_Test_Io::Analyse(const uint8_t* read)
{
    // clear comes first because the stuck-line flags and short_count are only ever raised by the
    // later steps, and findHardFaults precedes findShorts, which reads its verdicts.
    clear();
    fill(read);
    findHardFaults();
    findShorts();
    findOpens();
    judgeLevels();
    collectMessages();
}

void T_Controller_Fpga_Test_Io::clear()
{
    image_words.fill(0);
    image_bytes.fill(0);
    for (auto& p : planes)
        p.fill(0);
    for (int n = 0; n < kIoLines; ++n) {
        T_Io_Line& l = lines[size_t(n)];
        l = T_Io_Line{};
        // The reset wiped number and name, and later steps find special lines by name.
        l.number = n;
        l.name = LineName(n);
    }
    for (auto& test : tests)
        for (int n = 0; n < kIoLines; ++n)
            test[size_t(n)] = T_Io_Level{LineName(n)};
    messages.clear();
}

void T_Controller_Fpga_Test_Io::fill(const uint8_t* read)
{
    for (int i = 0; i < kIoImageWords; ++i) {
        // Words arrive high byte first, while image_bytes holds the low byte first: bytes 12 34
        // (hex) give the word 1234 and are stored as 34 12.
        image_words[size_t(i)] = uint16_t(read[2 * i] << 8 | read[2 * i + 1]);
        image_bytes[size_t(2 * i)] = read[2 * i + 1];
        image_bytes[size_t(2 * i + 1)] = read[2 * i];
    }
    // A sample takes ten bytes, one per plane, so plane 4 of sample 3 is byte 34.
    for (int s = 0; s < kIoSamples; ++s)
        for (int p = 0; p < kIoPlanes; ++p)
            planes[size_t(p)][size_t(s)] = image_bytes[size_t(10 * s + p)];
    for (int n = 0; n < kIoLines; ++n)
        for (int l = 0; l < kIoLines; ++l) {
            T_Io_Pair& pair = lines[size_t(n)].pairs[size_t(l)];
            // Two samples in a row belong to each partner line: l = 5 uses offsets 10 and 11.
            // Level tests below use the same layout, a then b.
            pair.kvo_to_contr = SampleBit(n, kIoFirstPairSample + 2 * l);
            pair.kvo_to_kvo = SampleBit(n, kIoFirstPairSample + 2 * l + 1);
        }
    for (int t = 0; t < kIoLevelTests; ++t)
        for (int n = 0; n < kIoLines; ++n) {
            T_Io_Level& level = tests[size_t(t)][size_t(n)];
            level.a = SampleBit(n, kIoFirstLevelSample + 2 * t);
            level.b = SampleBit(n, kIoFirstLevelSample + 2 * t + 1);
        }
}

void T_Controller_Fpga_Test_Io::findHardFaults()
{
    // A line stuck at a level spoils what every later line shows, so the
    // diagnosis stops at the first one.
    for (T_Io_Line& line : lines) {
        // Computed over all partners, the line itself included: both bits set throughout means
        // gnd, only one of them throughout picks a mixed fault, and no bit at all means vcc.
        bool allFirst = true, allSecond = true, any = false;
        for (const T_Io_Pair& p : line.pairs) {
            allFirst = allFirst && p.kvo_to_contr;
            allSecond = allSecond && p.kvo_to_kvo;
            any = any || p.kvo_to_contr || p.kvo_to_kvo;
        }
        if (allFirst && allSecond)
            line.gnd = true;
        else if (allSecond)
            line.open_then_gnd = true;
        else if (allFirst)
            line.gnd_then_open = true;
        // The clock line is not driven during the test, so silence is its healthy state.
        else if (!any && line.name != QLatin1String("clks"))
            line.vcc = true;
        if (line.hardFault())
            return;
    }
}

void T_Controller_Fpga_Test_Io::findShorts()
{
    for (int k = 0; k < kIoLines; ++k) {
        T_Io_Line& line = lines[size_t(k)];
        if (line.hardFault())
            return;
        for (int l = 0; l < k; ++l) {
            if (lines[size_t(l)].hardFault())
                break;
            const T_Io_Pair& p = line.pairs[size_t(l)];
            if (p.kvo_to_contr || p.kvo_to_kvo) {
                line.short_to[size_t(l)] = true;
                ++line.short_count;
            }
        }
    }
}

void T_Controller_Fpga_Test_Io::findOpens()
{
    for (int k = 0; k < kIoLines; ++k) {
        T_Io_Line& line = lines[size_t(k)];
        const T_Io_Pair& own = line.pairs[size_t(k)];
        // These two lines are not connected through on the board.
        if (line.name == QLatin1String("null") || line.name == QLatin1String("p(12)"))
            continue;
        // Judged from the line's pair with itself, and also for lines after a hard fault, where
        // findShorts has already stopped.
        line.open = own.kvo_to_kvo == 1 && own.kvo_to_contr == 0;
    }
}

void T_Controller_Fpga_Test_Io::judgeLevels()
{
    for (int t = 0; t < kIoLevelTests; ++t)
        for (T_Io_Level& level : tests[size_t(t)]) {
            level.error1 = levelError(t, false, level.name, level.a);
            level.error2 = levelError(t, true, level.name, level.b);
        }
}

void T_Controller_Fpga_Test_Io::addMessage(const QString& text)
{
    // Messages beyond the limit are dropped silently, so the order in collectMessages decides
    // which ones remain.
    if (messages.size() < kIoMaxMessages)
        messages << text;
}

void T_Controller_Fpga_Test_Io::collectMessages()
{
    for (const T_Io_Line& line : lines) {
        const QString head = kTest1 + line.name;
        if (line.gnd)
            addMessage(head + QStringLiteral(": кз на Gnd!"));
        if (line.open_then_gnd)
            addMessage(head + QStringLiteral(": controller -> обрыв -> кз на Gnd -> kvo"));
        if (line.gnd_then_open)
            addMessage(head + QStringLiteral(": controller -> кз на Gnd -> обрыв -> kvo"));
        if (line.vcc)
            addMessage(head + QStringLiteral(": кз на Vcc!"));
        for (int m = 0; m < kIoLines; ++m)
            if (line.short_to[size_t(m)])
                addMessage(head + QStringLiteral(": кз на линию ") + lines[size_t(m)].name +
                           QStringLiteral(" !"));
        if (line.open)
            addMessage(head + QStringLiteral(": обрыв !"));
    }
    // Each level test line by line, a line's part 1 right before its part 2.
    for (int t = 0; t < kIoLevelTests; ++t) {
        // The pair test is numbered 1, so t = 0 is reported as test 2, with .1 for error1 and .2
        // for error2.
        const QString number = QString::number(t + 2);
        for (const T_Io_Level& level : tests[size_t(t)]) {
            if (level.error1)
                addMessage(QStringLiteral("test %1.1: Ошибка на линии ").arg(number) + level.name +
                           QLatin1Char('!'));
            if (level.error2)
                addMessage(QStringLiteral("test %1.2: Ошибка на линии ").arg(number) + level.name +
                           QLatin1Char('!'));
        }
    }
}
