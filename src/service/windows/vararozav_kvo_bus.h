#pragma once
// Direct access to the remote boards' programmable logic: one register of a
// board's FPGA or CPLD over the serial bus, and the controller FPGA's
// parallel bus switched on or off.
#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class ServiceTerminalForm;

// The register window both serial bus windows are made of.
class TSerialBusRegisterForm : public QWidget
{
    Q_OBJECT
  public:
    struct Layout {
        const char* objectName;
        const char* caption;
        const char* heading1;
        const char* heading2;
        uint8_t writeCommand; // of group 7
        uint8_t readCommand;
        const char* planeAddress; // component names
        const char* writeRegAddress;
        const char* writeValue;
        const char* readRegAddress;
        const char* readValue;
        const char* writeBtn;
        const char* readBtn;
    };

    TSerialBusRegisterForm(const Layout& layout, ServiceTerminalForm* terminal, QWidget* parent);

    void WriteBtnClick();
    void ReadBtnClick();

    QLineEdit* PlaneAddress = nullptr;
    QLineEdit* WriteRegAddress = nullptr;
    QLineEdit* WriteValueHex = nullptr;
    QLineEdit* ReadRegAddress = nullptr;
    QLineEdit* ReadValueHex = nullptr;
    QPushButton* WriteBtn = nullptr;
    QPushButton* ReadBtn = nullptr;

  private:
    ServiceTerminalForm* terminal_;
    uint8_t writeCommand_;
    uint8_t readCommand_;
};

class TVArarozav_KvoFpgaSerialBusForm : public TSerialBusRegisterForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_KvoFpgaSerialBusForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
};

class TVArarozav_KvoSp6CpldSerialBusForm : public TSerialBusRegisterForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_KvoSp6CpldSerialBusForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
};

class TVArarozav_KvoFpgaParallelBusForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TVArarozav_KvoFpgaParallelBusForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);

    void Tune_ParallelBus_EnableDisableClick();
    void Command_SynchronizeBtnClick();

    QCheckBox* Tune_ParallelBus_EnableDisable = nullptr;
    QPushButton* Command_SynchronizeBtn = nullptr;

  private:
    ServiceTerminalForm* terminal_;
};
