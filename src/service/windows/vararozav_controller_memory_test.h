#pragma once
// The controller memory test window: the bounds and bus timing of the
// controller's RAM, FLASH and FPGA zones as the controller reports them, its
// own memory test over a range of one zone, its timing tuning, and hand-made
// timings written back.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QLineEdit;
class QPushButton;
class ServiceTerminalForm;

class TVArarozav_ControllerMemoryTestForm : public QWidget
{
    Q_OBJECT
  public:
    // One zone's panel; its components are named with the zone's prefix
    // ("Ram_", "Flash_", "Fpga_") before the names below.
    struct ZonePanel {
        QString prefix;
        uint8_t synchronizeCommand = 0;
        QLineEdit* time_zone = nullptr;
        QLineEdit* start_address = nullptr;
        QLineEdit* end_address = nullptr;
        QLineEdit* minimum_start_address_for_test = nullptr;
        QLineEdit* maximum_end_address_for_test = nullptr;
        QLineEdit* test_start_address = nullptr;
        QLineEdit* test_end_address = nullptr;
        QLineEdit* test_size = nullptr;
        QLineEdit* test_times = nullptr;
        // lead, active, trail of reading, then of writing
        std::array<QLineEdit*, 6> timing{};
        QPushButton* TestBnt = nullptr;
        QPushButton* TuneTimingBnt = nullptr;
        QPushButton* WriteTimingBnt = nullptr;
    };

    explicit TVArarozav_ControllerMemoryTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);

    void Command_SynchronizeBtnClick();
    void TestBntClick(ZonePanel& panel);
    void TuneTimingBntClick(ZonePanel& panel);
    void WriteTimingBntClick(ZonePanel& panel);
    // A test start or end address changed: the size follows.
    void TestAddressChange(ZonePanel& panel);

    QPushButton* Command_SynchronizeBtn = nullptr;
    ZonePanel Ram, Flash, Fpga;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QWidget* buildPanel(ZonePanel& panel, const QString& caption, bool flash);
    bool synchronizePanel(ZonePanel& panel);
    static void showTiming(ZonePanel& panel, const uint32_t* words);
    static std::vector<uint32_t> testWords(const ZonePanel& panel);

    ServiceTerminalForm* terminal_;
};
