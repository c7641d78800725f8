/*
 * Tests and tunes the controller's RAM, FLASH and FPGA memory zones through three panels built by
 * one function and served by one set of handlers, each told which panel it acts for. Synchronising
 * reads zone number, address limits and timings from the controller into the fields. The test,
 * tune and write commands then take their arguments from those fields, which are the only store of
 * this state, so until a synchronisation they send the initial "0" as the zone. All commands
 * belong to group 14 and run under the busy rule.
 */
#include "vararozav_controller_memory_test.h"

#include "platform/str_to_int.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/screen_fit.h"
#include "service/protocol/terminal_context.h"
#include "vararozav_board_support.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace
{

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Addresses and sizes are "$" and eight hex digits, timings any signed 32-bit number.
QStringList longestValues()
{
    QStringList texts{QStringLiteral("-2147483648"), QStringLiteral("4294967295")};
    // Which hex digit is widest depends on the font, so each of the 16 is tried at full length,
    // from "$00000000" to "$FFFFFFFF".
    for (QChar digit : QStringLiteral("0123456789ABCDEF"))
        texts << QStringLiteral("$") + QString(8, digit);
    return texts;
}

// Text that is not a number makes the conversion fail by exception, so a caller that reads its
// fields first sends nothing on bad input.
uint32_t word(const QLineEdit* e)
{
    return StrToWord(e->text());
}

} // namespace

TVArarozav_ControllerMemoryTestForm::TVArarozav_ControllerMemoryTestForm(ServiceTerminalForm* terminal,
                                                                         QWidget* parent)
    : QWidget(parent, Qt::Window), terminal_(terminal)
{
    setObjectName(QStringLiteral("VArarozav_ControllerMemoryTestForm"));
    setWindowTitle(QStringLiteral("Controller Memory Test"));

    // The prefix has to be set before buildPanel(), which makes the object names from it, such as
    // "Ram_test_size". The command number selects which zone's limits synchronizePanel() asks for.
    Ram.prefix = QStringLiteral("Ram_");
    Ram.synchronizeCommand = 1;
    Flash.prefix = QStringLiteral("Flash_");
    Flash.synchronizeCommand = 2;
    Fpga.prefix = QStringLiteral("Fpga_");
    Fpga.synchronizeCommand = 3;

    auto* column = new QVBoxLayout(this);
    Command_SynchronizeBtn =
        button(this, QStringLiteral("Command_SynchronizeBtn"), QStringLiteral("Синхронизировать"));
    column->addWidget(Command_SynchronizeBtn, 0, Qt::AlignLeft);
    auto* panels = new QHBoxLayout;
    panels->addWidget(buildPanel(Ram, QStringLiteral("RAM"), false));
    panels->addWidget(buildPanel(Flash, QStringLiteral("FLASH"), true));
    panels->addWidget(buildPanel(Fpga, QStringLiteral("FPGA"), false));
    column->addLayout(panels);

    connect(Command_SynchronizeBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Command_SynchronizeBtnClick(); }); });
    for (ZonePanel* p : {&Ram, &Flash, &Fpga}) {
        // The lambdas capture this reference to the member panel, which lives as long as the form.
        // Capturing the loop pointer by reference would leave them with a dead variable.
        ZonePanel& panel = *p;
        connect(panel.TestBnt, &QPushButton::clicked, this,
                [this, &panel] { RunGuarded([&] { TestBntClick(panel); }); });
        connect(panel.TuneTimingBnt, &QPushButton::clicked, this,
                [this, &panel] { RunGuarded([&] { TuneTimingBntClick(panel); }); });
        connect(panel.WriteTimingBnt, &QPushButton::clicked, this,
                [this, &panel] { RunGuarded([&] { WriteTimingBntClick(panel); }); });
        // textChanged also fires when code sets the text, so synchronizePanel() gets the size
        // recalculated without asking for it. For FLASH that includes the read-only end address.
        for (QLineEdit* e : {panel.test_start_address, panel.test_end_address})
            connect(e, &QLineEdit::textChanged, this,
                    [this, &panel] { RunGuarded([&] { TestAddressChange(panel); }); });
    }
}

QWidget* TVArarozav_ControllerMemoryTestForm::buildPanel(ZonePanel& panel, const QString& caption, bool flash)
{
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(panel.prefix + QStringLiteral("Panel"));
    // Fields start as "0" rather than empty, so each one holds a number even before the first
    // synchronisation.
    auto edit = [&](const char* name, bool editable, const QString& text = QStringLiteral("0")) {
        auto* e = new QLineEdit(text, box);
        e->setObjectName(panel.prefix + QLatin1String(name));
        e->setReadOnly(!editable);
        FitFieldTo(e, longestValues());
        return e;
    };
    panel.time_zone = edit("time_zone", false);
    panel.start_address = edit("start_address", false);
    panel.end_address = edit("end_address", false);
    panel.minimum_start_address_for_test = edit("minimum_start_address_for_test", false);
    panel.maximum_end_address_for_test = edit("maximum_end_address_for_test", false);
    panel.test_start_address = edit("test_start_address", true);
    // The flash test runs from RAM over a length the engineer gives.
    panel.test_end_address = edit("test_end_address", !flash);
    // Elsewhere the size is read-only and follows from the two addresses. For FLASH it can be
    // typed, but a later change of the start address replaces it with a computed value.
    panel.test_size = edit("test_size", flash);
    panel.test_times = edit("test_times", true, QStringLiteral("1"));
    // This order is also the order of the words exchanged with the controller: showTiming() fills
    // the fields from the reply by index, and WriteTimingBntClick() sends them back by index.
    const char* timingNames[] = {"read_timing_lead",  "read_timing_active",  "read_timing_trail",
                                 "write_timing_lead", "write_timing_active", "write_timing_trail"};
    for (size_t i = 0; i < panel.timing.size(); ++i)
        panel.timing[i] = edit(timingNames[i], true);
    panel.TestBnt = button(box, panel.prefix + QStringLiteral("TestBnt"), QStringLiteral("Test"));
    panel.TuneTimingBnt =
        button(box, panel.prefix + QStringLiteral("TuneTimingBnt"), QStringLiteral("Tune timing"));
    panel.WriteTimingBnt =
        button(box, panel.prefix + QStringLiteral("WriteTimingBnt"), QStringLiteral("Write timing"));

    auto* g = new QGridLayout(box);
    int row = 0;
    auto line = [&](const QString& label, QWidget* w) {
        g->addWidget(new QLabel(label, box), row, 0);
        g->addWidget(w, row, 1);
        ++row;
    };
    line(QStringLiteral("time zone"), panel.time_zone);
    line(QStringLiteral("Start address"), panel.start_address);
    line(QStringLiteral("End address"), panel.end_address);
    line(QStringLiteral("Minimum Start address for test "), panel.minimum_start_address_for_test);
    line(QStringLiteral("Maximum End address for test"), panel.maximum_end_address_for_test);

    auto* test = new QGroupBox(QStringLiteral("Test"), box);
    auto* tg = new QGridLayout(test);
    tg->addWidget(new QLabel(QStringLiteral("Start address"), test), 0, 0);
    tg->addWidget(panel.test_start_address, 0, 1);
    tg->addWidget(new QLabel(QStringLiteral("End address"), test), 1, 0);
    tg->addWidget(panel.test_end_address, 1, 1);
    tg->addWidget(new QLabel(QStringLiteral("Size, words"), test), 2, 0);
    tg->addWidget(panel.test_size, 2, 1);
    tg->addWidget(new QLabel(QStringLiteral("проходов"), test), 3, 0);
    tg->addWidget(panel.test_times, 3, 1);
    if (flash)
        tg->addWidget(new QLabel(QStringLiteral("    при тесте \r\nиспользуется\r\n         RAM"), test), 0,
                      2, 4, 1);
    g->addWidget(test, row++, 0, 1, 2);

    const char* timingCaptions[] = {"Lead", "Active", "Trail"};
    for (int side = 0; side < 2; ++side) {
        auto* t =
            new QGroupBox(side == 0 ? QStringLiteral("Read timing") : QStringLiteral("Write timing"), box);
        auto* ttg = new QGridLayout(t);
        for (int i = 0; i < 3; ++i) {
            ttg->addWidget(new QLabel(QLatin1String(timingCaptions[i]), t), 0, i);
            // Read timings take indexes 0 to 2 and write timings 3 to 5; the write "Active" field
            // is 1 * 3 + 1 = 4.
            ttg->addWidget(panel.timing[size_t(side * 3 + i)], 1, i);
        }
        g->addWidget(t, row++, 0, 1, 2);
    }
    auto* actions = new QHBoxLayout;
    actions->addWidget(panel.TestBnt);
    actions->addWidget(panel.TuneTimingBnt);
    actions->addWidget(panel.WriteTimingBnt);
    g->addLayout(actions, row++, 0, 1, 2);
    // Row is now one past the last used row, so this empty row takes the spare height and the
    // fields stay together at the top.
    g->setRowStretch(row, 1);
    return box;
}

void TVArarozav_ControllerMemoryTestForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Centred at each opening by the program, but not when the window system brings it back, so a
    // moved window keeps its place after being minimised.
    if (!e->spontaneous())
        CentreOnScreen(this);
}

void TVArarozav_ControllerMemoryTestForm::TestAddressChange(ZonePanel& panel)
{
    // Both conversions come first, so a half-typed number leaves the size as it was.
    const uint32_t start = word(panel.test_start_address);
    const uint32_t end = word(panel.test_end_address);
    // Both ends are inclusive: $00001000 to $00001FFF gives $00001000 words. The arithmetic is
    // unsigned and wraps, so an end just below the start gives 0, and so does the full 32-bit
    // range.
    panel.test_size->setText(DollarHex8(end - start + 1u));
}

void TVArarozav_ControllerMemoryTestForm::showTiming(ZonePanel& panel, const uint32_t* words)
{
    // Words must hold at least as many values as there are timing fields. The cast shows them as
    // signed, so 0xFFFFFFFF appears as -1.
    for (size_t i = 0; i < panel.timing.size(); ++i)
        panel.timing[i]->setText(QString::number(int32_t(words[i])));
}

// Needs two commands: the first brings the zone number and limits, the second asks for the timings
// of that zone. If the second fails, the new limits stay on screen beside the old timings.
bool TVArarozav_ControllerMemoryTestForm::synchronizePanel(ZonePanel& panel)
{
    const bool bounds =
        RunServiceCommand(terminal_, 14, panel.synchronizeCommand, {}, [&](const T_ExtendBiosVar& r) {
            panel.time_zone->setText(QString::number(r.data_in[0]));
            panel.start_address->setText(DollarHex8(r.data_in[1]));
            panel.end_address->setText(DollarHex8(r.data_in[2]));
            panel.minimum_start_address_for_test->setText(DollarHex8(r.data_in[3]));
            panel.maximum_end_address_for_test->setText(DollarHex8(r.data_in[4]));
            // The test range defaults to the widest one the controller allows. Setting the start
            // first computes a size with the old end, which setting a different end then corrects.
            panel.test_start_address->setText(panel.minimum_start_address_for_test->text());
            panel.test_end_address->setText(panel.maximum_end_address_for_test->text());
        });
    if (!bounds)
        return false;
    // The zone is read back from the field just filled, so this command cannot be moved ahead of
    // the first.
    return RunServiceCommand(terminal_, 14, 4, {word(panel.time_zone)},
                             [&](const T_ExtendBiosVar& r) { showTiming(panel, r.data_in); });
}

void TVArarozav_ControllerMemoryTestForm::Command_SynchronizeBtnClick()
{
    RunUnderBusyRule([this] {
        // Stops at the first failure, so the panels after it keep the values they had.
        for (ZonePanel* p : {&Ram, &Flash, &Fpga})
            if (!synchronizePanel(*p))
                return;
    });
}

// Zone, start, size and passes of a test or a tune. The fields are read in
// the order the bench has always read them, so of two fields without a number
// the same one is reported.
std::vector<uint32_t> TVArarozav_ControllerMemoryTestForm::testWords(const ZonePanel& panel)
{
    // Locals fix the reading order. Calling word() inside the braces below would read the fields
    // in list order, zone and start before size and passes, and another bad field would be
    // reported first.
    const uint32_t size = word(panel.test_size);
    const uint32_t passes = word(panel.test_times);
    const uint32_t start = word(panel.test_start_address);
    return {word(panel.time_zone), start, size, passes};
}

void TVArarozav_ControllerMemoryTestForm::TestBntClick(ZonePanel& panel)
{
    RunUnderBusyRule([&] {
        // The fields are converted before the command starts, so a bad number stops the test
        // before anything is sent. The empty callback means that the panel's fields are left as
        // they are.
        const std::vector<uint32_t> args = testWords(panel);
        RunServiceCommand(terminal_, 14, 6, args, {},
                          {.logLine = QStringLiteral("Controller memory: test zone %1 ... ").arg(args[0])});
    });
}

void TVArarozav_ControllerMemoryTestForm::TuneTimingBntClick(ZonePanel& panel)
{
    RunUnderBusyRule([&] {
        const std::vector<uint32_t> args = testWords(panel);
        // Takes the same four arguments as the test, but the reply starts with the timings found.
        // They overwrite the panel's timing fields, from which WriteTimingBntClick() would send
        // them.
        RunServiceCommand(
            terminal_, 14, 7, args, [&](const T_ExtendBiosVar& r) { showTiming(panel, r.data_in); },
            {.logLine = QStringLiteral("Controller memory: tune timing for zone %1 ... ").arg(args[0])});
    });
}

void TVArarozav_ControllerMemoryTestForm::WriteTimingBntClick(ZonePanel& panel)
{
    RunUnderBusyRule([&] {
        // Seven words: the zone, then the six timings in field order. Timing i goes to word i + 1,
        // so write "Active", index 4, is word 5.
        std::vector<uint32_t> args(7);
        for (size_t i = 0; i < panel.timing.size(); ++i)
            args[i + 1] = word(panel.timing[i]);
        // Filled last although it is sent first, so a timing that is not a number is the one
        // reported.
        args[0] = word(panel.time_zone);
        RunServiceCommand(
            terminal_, 14, 5, args, {},
            {.logLine = QStringLiteral("Controller memory: write timing for zone %1 ... ").arg(args[0])});
    });
}
