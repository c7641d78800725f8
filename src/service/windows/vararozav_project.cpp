/*
 * A dialog that selects the boards of a project and starts it through group 6 commands. One table
 * fixes the order of the board boxes, and a box's index is also its bit in the use mask, both when
 * a reply is unpacked into the boxes and when the boxes are packed for initialization.
 * Synchronizing overwrites the user's choice with the reported one, while initialization sends the
 * boxes as they stand. Two further boxes supply the reload flags, the first one governing the
 * second.
 */
#include "vararozav_project.h"

#include "platform/widgets/handler_guard.h"
#include "service/protocol/terminal_context.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// A row's position in the table is its bit number, so rows can't be reordered or inserted without
// changing the mask's meaning. userMayChange just greys the box out; a greyed box that is checked
// still counts in the mask.
struct PlaneBox {
    const char* name;
    const char* caption;
    bool userMayChange;
};

// In bit order of the use mask. The boards the bench has no slot for cannot
// be chosen here, but a read still shows what the controller reports.
const PlaneBox kPlaneBoxes[TVArarozav_ProjectForm::kPlanes] = {
    {"useit_Tk0", "tk0", true},
    {"useit_Tk1", "tk1", true},
    {"useit_Tk2", "tk2", true},
    {"useit_Tk3", "tk3", true},
    {"useit_Tk4", "tk4", false},
    {"useit_Tk5", "tk5", false},
    {"useit_Tk6", "tk6", false},
    {"useit_Tk7", "tk7", false},
    {"useit_In0", "in0", true},
    {"useit_In1", "in1", true},
    {"useit_In2", "in2", true},
    {"useit_In3", "in3", false},
    {"useit_Out0", "out0", true},
    {"useit_Out1", "out1", true},
    {"useit_Out2", "out2", true},
    {"useit_Out3", "out3", false},
    {"useit_Adc0", "adc0", true},
    {"useit_Adc1", "adc1", true},
    {"useit_Adc2", "adc2", false},
    {"useit_Adc3", "adc3", false},
    {"useit_Hwp0", "hwp0", true},
    {"useit_Hwp1", "hwp1", true},
    {"useit_Hwp2", "hwp2", false},
    {"useit_Hwp3", "hwp3", false},
    {"useit_Dispatcher", "dispatcher", true},
    {"useit_Zimra0", "zimra0", true},
    {"useit_Zimra1", "zimra1", true},
    {"useit_Ss0", "ss0", true},
    {"useit_Ss1", "ss1", false},
};

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
// and send its command. Turning that off leaves sending to a deliberate press.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TVArarozav_ProjectForm::TVArarozav_ProjectForm(ServiceTerminalForm* terminal, QWidget* parent)
    : QDialog(parent), terminal_(terminal)
{
    setObjectName(QStringLiteral("VArarozav_ProjectForm"));
    setWindowTitle(QStringLiteral("Project"));

    auto* column = new QVBoxLayout(this);
    auto* actions = new QHBoxLayout;
    SyncronizeBtn = button(this, "SyncronizeBtn", QStringLiteral("Синхронизировать"));
    Command_Project_Init_Btn = button(this, "Command_Project_Init_Btn", QStringLiteral("-> Init -> Start"));
    Command_Project_RemotePlane_Reload_Btn =
        button(this, "Command_Project_RemotePlane_Reload_Btn", QStringLiteral("Remote plane Reload"));
    actions->addWidget(SyncronizeBtn);
    actions->addWidget(Command_Project_Init_Btn);
    actions->addWidget(Command_Project_RemotePlane_Reload_Btn);
    column->addLayout(actions);

    Command_Project_OnInit_ReloadControllerFpga =
        new QCheckBox(QStringLiteral("Reload Controller Fpga"), this);
    Command_Project_OnInit_ReloadControllerFpga->setObjectName(
        QStringLiteral("Command_Project_OnInit_ReloadControllerFpga"));
    Command_Project_OnInit_ReloadRemotePlane =
        new QCheckBox(QStringLiteral("Reload Remote plane(tk, in,..)"), this);
    Command_Project_OnInit_ReloadRemotePlane->setObjectName(
        QStringLiteral("Command_Project_OnInit_ReloadRemotePlane"));
    column->addWidget(Command_Project_OnInit_ReloadControllerFpga);
    column->addWidget(Command_Project_OnInit_ReloadRemotePlane);

    auto* group = new QGroupBox(QStringLiteral("Задействовать"), this);
    group->setObjectName(QStringLiteral("useit_Group"));
    auto* grid = new QGridLayout(group);
    // Storing each box under its table index is what lets the mask code work with k alone.
    for (int k = 0; k < kPlanes; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(kPlaneBoxes[k].caption), group);
        box->setObjectName(QLatin1String(kPlaneBoxes[k].name));
        box->setEnabled(kPlaneBoxes[k].userMayChange);
        useit[size_t(k)] = box;
    }
    // One column per kind of board, as the engineers read the project.
    const int columns[][2] = {{0, 8}, {8, 12}, {12, 16}, {16, 20}, {20, 24}, {24, 29}};
    // Each pair is a half-open range of indices, and the row is the distance from its start: out1
    // has index 13, so it lands in column 2, row 13 - 12 = 1. A box outside the ranges would never
    // get a place in the grid, so they must follow the table.
    for (int c = 0; c < 6; ++c)
        for (int k = columns[c][0]; k < columns[c][1]; ++k)
            grid->addWidget(useit[size_t(k)], k - columns[c][0], c);
    column->addWidget(group);

    connect(SyncronizeBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SyncronizeBtnClick(); }); });
    connect(Command_Project_Init_Btn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Command_Project_Init_BtnClick(); }); });
    connect(Command_Project_RemotePlane_Reload_Btn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Command_Project_RemotePlane_Reload_BtnClick(); }); });
    connect(Command_Project_OnInit_ReloadControllerFpga, &QCheckBox::toggled, this,
            [this] { RunGuarded([this] { Command_Project_OnInit_ReloadControllerFpgaClick(); }); });

    // Done after the connections on purpose: the change fires toggled, and the handler then checks
    // and locks the remote plane box as well. Setting it earlier would skip that. The box is then
    // locked itself, so the user can't clear either flag.
    Command_Project_OnInit_ReloadControllerFpga->setChecked(true);
    Command_Project_OnInit_ReloadControllerFpga->setEnabled(false);
}

// Clearing the controller box just unlocks the second box and leaves its check mark in place.
void TVArarozav_ProjectForm::Command_Project_OnInit_ReloadControllerFpgaClick()
{
    // A reloaded controller FPGA forgets its remote planes, so they go with it.
    if (Command_Project_OnInit_ReloadControllerFpga->isChecked()) {
        Command_Project_OnInit_ReloadRemotePlane->setChecked(true);
        Command_Project_OnInit_ReloadRemotePlane->setEnabled(false);
    } else {
        Command_Project_OnInit_ReloadRemotePlane->setEnabled(true);
    }
}

// Box k becomes bit k: tk0, tk2 and in0 checked give 1 + 4 + 0x100 = 0x105. The shift works on 32
// bits, so the table can't grow past 32 boards.
uint32_t TVArarozav_ProjectForm::useMask() const
{
    uint32_t mask = 0;
    for (int k = 0; k < kPlanes; ++k)
        if (useit[size_t(k)]->isChecked())
            mask |= 1u << k;
    return mask;
}

// Bit 0 asks for the controller FPGA reload and bit 1 for the remote planes, so both boxes checked
// give 3.
uint32_t TVArarozav_ProjectForm::initFlags() const
{
    return (Command_Project_OnInit_ReloadControllerFpga->isChecked() ? 1u : 0u) |
           (Command_Project_OnInit_ReloadRemotePlane->isChecked() ? 2u : 0u);
}

// The inverse of useMask: a reply of 0x105 checks tk0, tk2 and in0 and clears the rest, greyed
// boxes included. useitSlots keeps the reported state, which later clicks on the boxes don't
// alter. The board boxes have no handler, so setting them sends nothing.
void TVArarozav_ProjectForm::SyncronizeBtnClick()
{
    RunUnderBusyRule([this] {
        RunServiceCommand(terminal_, 6, 1, {}, [this](const T_ExtendBiosVar& r) {
            for (int k = 0; k < kPlanes; ++k) {
                useitSlots[size_t(k)] = (r.data_in[0] >> k & 1u) != 0;
                useit[size_t(k)]->setChecked(useitSlots[size_t(k)]);
            }
        });
    });
}

// Command 2 carries the flags first and the mask second. Command 3 follows only if command 2
// returned true, so a failed initialization is not followed by a start. Both run inside one busy
// section, as a single action.
void TVArarozav_ProjectForm::Command_Project_Init_BtnClick()
{
    RunUnderBusyRule([this] {
        if (RunServiceCommand(terminal_, 6, 2, {initFlags(), useMask()}))
            RunServiceCommand(terminal_, 6, 3);
    });
}

// Takes effect at once and carries no arguments: neither the board boxes nor the reload flags
// influence it.
void TVArarozav_ProjectForm::Command_Project_RemotePlane_Reload_BtnClick()
{
    RunUnderBusyRule([this] { RunServiceCommand(terminal_, 6, 7); });
}
