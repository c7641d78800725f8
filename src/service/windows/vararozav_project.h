#pragma once
// The project window: which remote boards (planes) the controller's project
// uses, read from the controller, chosen here, and sent with "Init" and
// "Start"; it can also make the controller reload its remote planes.
#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QPushButton;
class ServiceTerminalForm;

class TVArarozav_ProjectForm : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int kPlanes = 29; // bits 0..28 of the use mask

    explicit TVArarozav_ProjectForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);

    void SyncronizeBtnClick();
    void Command_Project_Init_BtnClick();
    void Command_Project_RemotePlane_Reload_BtnClick();
    void Command_Project_OnInit_ReloadControllerFpgaClick();

    // The mask the boxes make (bit k: box k checked) and the init flags.
    uint32_t useMask() const;
    uint32_t initFlags() const;

    QPushButton* SyncronizeBtn = nullptr;
    QPushButton* Command_Project_Init_Btn = nullptr;
    QPushButton* Command_Project_RemotePlane_Reload_Btn = nullptr;
    QCheckBox* Command_Project_OnInit_ReloadControllerFpga = nullptr;
    QCheckBox* Command_Project_OnInit_ReloadRemotePlane = nullptr;
    // By bit: useit_Tk0..7, useit_In0..3, useit_Out0..3, useit_Adc0..3,
    // useit_Hwp0..3, useit_Dispatcher, useit_Zimra0..1, useit_Ss0..1.
    std::array<QCheckBox*, kPlanes> useit{};
    // The bits of the last read.
    std::array<bool, kPlanes> useitSlots{};

  private:
    ServiceTerminalForm* terminal_;
};
