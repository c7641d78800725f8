#pragma once
// The MODBUS register editor: "Read" fetches ten holding registers from
// 0x0E00 with function 3 into edit fields, "Write" sends the fields back
// with function 16. Nothing polls and nothing is kept in settings.
#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

class LogMemo;
class QGroupBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class TApdStatusLight;
class TLampButton;
class TRxSpinEdit;

class TTestKlimatForm : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int kLogLimit = 100;
    static constexpr int kRows = 100; // edits and labels the editor holds

    explicit TTestKlimatForm(QWidget* parent = nullptr);

    // The handlers, by the names the bench's engineers know them.
    void FormShow();
    void FormClose();
    void BitBtn2Click();
    void bStartClick();
    void bStopClick();
    void ReadAnalog();
    void WriteAnalog();

    // Good and failed exchanges, reads and writes alike; never reset.
    static int goodCount();
    static int failCount();
    int32_t registerValue(int k) const { return values_[size_t(k)]; }

    // Row k (from 1) of the editor.
    QLineEdit* edit(int k) const { return edits_[size_t(k - 1)]; }
    QLabel* label(int k) const { return labels_[size_t(k - 1)]; }
    LogMemo* log() const { return Memo1; }

    TLampButton* bStart = nullptr; // "Read"
    TLampButton* bStop = nullptr;  // "Write"
    QLCDNumber* VrCounter1 = nullptr;
    QLCDNumber* VrCounter2 = nullptr;
    QLCDNumber* VrCounter3 = nullptr;
    QLCDNumber* Clock = nullptr;
    TApdStatusLight* LightRSAnalog = nullptr;
    TApdStatusLight* LightRSDigital = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    LogMemo* Memo1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

  private:
    void showCounters();

    std::vector<QLineEdit*> edits_;
    std::vector<QLabel*> labels_;
    std::array<int32_t, kRows> values_{};
};

extern TTestKlimatForm* TestKlimatForm;
