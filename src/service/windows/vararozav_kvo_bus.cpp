/*
 * Two kinds of window send group 7 commands to a terminal. The register form builds its fields
 * from a constant layout, so its two subclasses differ just in texts, object names and command
 * numbers. A click passes through RunGuarded into a handler, which does its work under
 * RunUnderBusyRule: it turns the field texts into numbers, sends them, and for a read puts the
 * reply back into a field. The parallel bus form uses the same path for a check box whose state
 * can be sent out or refreshed from a reply.
 */
#include "vararozav_kvo_bus.h"

#include "platform/str_to_int.h"
#include "platform/widgets/handler_guard.h"
#include "service/protocol/terminal_context.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// The parent owns the returned field, so callers keep a plain pointer and never delete it. The
// object name goes through Latin-1, so names in the layouts have to stay plain ASCII.
QLineEdit* edit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The values are matched to Layout's fields by position, so a new field there must be added at the
// same place in both tables. Here 8 is the write command and 9 the read command.
const TSerialBusRegisterForm::Layout kFpgaLayout = {
    "VArarozav_KvoFpgaSerialBusForm",
    "Kvo.fpga serial bus",
    "Последовательная шина для связи с Kvo.fpga",
    "(платы tk, in, out, adc, speed_sensor)",
    8,
    9,
    "Command_Kvo_Fpga_Serial_bus_ReadWrite_Plane_address",
    "Command_Kvo_Fpga_Serial_bus_Write_Reg_address",
    "Command_Kvo_Fpga_Serial_bus_Write_Value_hex",
    "Command_Kvo_Fpga_Serial_bus_Read_Reg_address",
    "Command_Kvo_Fpga_Serial_bus_Read_Value_hex",
    "Command_Kvo_Fpga_Serial_bus_WriteBtn",
    "Command_Kvo_Fpga_Serial_bus_ReadBtn",
};

// Same register window with commands 10 for write and 11 for read.
const TSerialBusRegisterForm::Layout kCpldLayout = {
    "VArarozav_KvoSp6CpldSerialBusForm",
    "KvoSp6.cpld serial bus",
    "Последовательная шина для связи с Kvo_sp6.cpld",
    "(платы tk, in, out, adc, speed_sensor...)",
    10,
    11,
    "Plane_address",
    "Write_Reg_address",
    "Write_Value_hex",
    "Read_Reg_address",
    "Read_Value_hex",
    "Command_WriteBtn",
    "Command_Kvo_Fpga_Serial_bus_ReadBtn",
};

} // namespace

// Qt::Window gives the form its own top-level window even when it has a parent, which still owns
// it. The command numbers are copied because the handlers need them after the layout reference is
// gone.
TSerialBusRegisterForm::TSerialBusRegisterForm(const Layout& layout, ServiceTerminalForm* terminal,
                                               QWidget* parent)
    : QWidget(parent, Qt::Window), terminal_(terminal), writeCommand_(layout.writeCommand),
      readCommand_(layout.readCommand)
{
    setObjectName(QLatin1String(layout.objectName));
    // Layout texts hold Cyrillic in UTF-8, so they need fromUtf8 where the object names do not.
    setWindowTitle(QString::fromUtf8(layout.caption));

    PlaneAddress = edit(this, layout.planeAddress, QStringLiteral("0"));
    // The leading "$" marks the number as hexadecimal; the value field below leaves it out because
    // the write handler adds it.
    WriteRegAddress = edit(this, layout.writeRegAddress, QStringLiteral("$1008"));
    WriteValueHex = edit(this, layout.writeValue, QStringLiteral("0301"));
    ReadRegAddress = edit(this, layout.readRegAddress, QStringLiteral("$1022"));
    ReadValueHex = edit(this, layout.readValue, QString());
    // Filled from a read's reply, so typing is blocked.
    ReadValueHex->setReadOnly(true);
    WriteBtn = button(this, layout.writeBtn, QStringLiteral("Записать"));
    ReadBtn = button(this, layout.readBtn, QStringLiteral("Прочитать"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QString::fromUtf8(layout.heading1), this));
    column->addWidget(new QLabel(QString::fromUtf8(layout.heading2), this));
    // Column 1 holds the write side and column 2 the read side, each with its button underneath.
    // The board address in row 0 serves both.
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("Адрес платы"), this), 0, 0);
    g->addWidget(PlaneAddress, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Адрес регистра"), this), 1, 0);
    g->addWidget(WriteRegAddress, 1, 1);
    g->addWidget(ReadRegAddress, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Байт (hex)"), this), 2, 0);
    g->addWidget(WriteValueHex, 2, 1);
    g->addWidget(ReadValueHex, 2, 2);
    g->addWidget(WriteBtn, 3, 1);
    g->addWidget(ReadBtn, 3, 2);
    column->addLayout(g);
    column->addStretch();

    connect(WriteBtn, &QPushButton::clicked, this, [this] { RunGuarded([this] { WriteBtnClick(); }); });
    connect(ReadBtn, &QPushButton::clicked, this, [this] { RunGuarded([this] { ReadBtnClick(); }); });
}

// All three texts are converted before the command goes out, so a conversion that throws would
// leave with nothing sent.
void TSerialBusRegisterForm::WriteBtnClick()
{
    RunUnderBusyRule([this] {
        const uint32_t plane = StrToWord(PlaneAddress->text());
        const uint32_t reg = StrToWord(WriteRegAddress->text());
        // The value is always hexadecimal, so it is typed without the "$".
        const uint32_t value = StrToWord(QStringLiteral("$") + WriteValueHex->text());
        // The order of the words is board, register, value. The initial texts give 0, 0x1008 and
        // 0x0301. No reply handler is passed, so a write leaves the window's fields as they were.
        RunServiceCommand(terminal_, 7, writeCommand_, {plane, reg, value});
    });
}

void TSerialBusRegisterForm::ReadBtnClick()
{
    RunUnderBusyRule([this] {
        const uint32_t plane = StrToWord(PlaneAddress->text());
        const uint32_t reg = StrToWord(ReadRegAddress->text());
        RunServiceCommand(terminal_, 7, readCommand_, {plane, reg}, [this](const T_ExtendBiosVar& r) {
            // Keeps the low 16 bits and pads them to four digits: a reply word of 0x1002A is shown
            // as "002A". QString writes hex digits in lower case, hence toUpper.
            ReadValueHex->setText(
                QStringLiteral("%1").arg(r.data_in[0] & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper());
        });
    });
}

TVArarozav_KvoFpgaSerialBusForm::TVArarozav_KvoFpgaSerialBusForm(ServiceTerminalForm* terminal,
                                                                 QWidget* parent)
    : TSerialBusRegisterForm(kFpgaLayout, terminal, parent)
{
}

TVArarozav_KvoSp6CpldSerialBusForm::TVArarozav_KvoSp6CpldSerialBusForm(ServiceTerminalForm* terminal,
                                                                       QWidget* parent)
    : TSerialBusRegisterForm(kCpldLayout, terminal, parent)
{
}

// Nothing is sent while the window is built, so the box starts clear whatever the real state is,
// until a synchronization sets it.
TVArarozav_KvoFpgaParallelBusForm::TVArarozav_KvoFpgaParallelBusForm(ServiceTerminalForm* terminal,
                                                                     QWidget* parent)
    : QWidget(parent, Qt::Window), terminal_(terminal)
{
    setObjectName(QStringLiteral("VArarozav_KvoFpgaParallelBusForm"));
    setWindowTitle(QStringLiteral("Kvo.fpga parallel bus"));
    Tune_ParallelBus_EnableDisable = new QCheckBox(QStringLiteral("Enable"), this);
    Tune_ParallelBus_EnableDisable->setObjectName(QStringLiteral("Tune_ParallelBus_EnableDisable"));
    Command_SynchronizeBtn = button(this, "Command_SynchronizeBtn", QStringLiteral("Синхронизировать"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(Tune_ParallelBus_EnableDisable);
    column->addWidget(Command_SynchronizeBtn);
    column->addStretch();

    // The box's handler runs for the program's changes too: a synchronization
    // that changes it meets the busy flag it holds and sends nothing.
    connect(Tune_ParallelBus_EnableDisable, &QCheckBox::toggled, this,
            [this] { RunGuarded([this] { Tune_ParallelBus_EnableDisableClick(); }); });
    connect(Command_SynchronizeBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Command_SynchronizeBtnClick(); }); });
}

// The toggled signal arrives after the box has changed, so isChecked is the new state: command 5
// when it is now set, 6 when it is now clear.
void TVArarozav_KvoFpgaParallelBusForm::Tune_ParallelBus_EnableDisableClick()
{
    RunUnderBusyRule(
        [this] { RunServiceCommand(terminal_, 7, Tune_ParallelBus_EnableDisable->isChecked() ? 5 : 6); });
}

void TVArarozav_KvoFpgaParallelBusForm::Command_SynchronizeBtnClick()
{
    RunUnderBusyRule([this] {
        // Just bit 0 of the reply counts: 3 sets the box, 2 clears it. Keep setChecked inside this
        // callback, since outside the busy rule the change would go back out as command 5 or 6.
        RunServiceCommand(terminal_, 7, 7, {}, [this](const T_ExtendBiosVar& r) {
            Tune_ParallelBus_EnableDisable->setChecked((r.data_in[0] & 1u) != 0);
        });
    });
}
