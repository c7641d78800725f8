#pragma once
// The MODBUS master window: reads an analog block of up to 32 holding
// registers (shown as numbers) and a digital block of up to 16 (shown as 256
// bit panels) with function 3, writes single registers of either block with
// function 6, and can poll both blocks alternately.
#include <QColor>
#include <QDialog>

#include <array>
#include <cstdint>

class LogMemo;
struct RtuOutcome;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TApdStatusLight;
class TFormStorage;
class TRxSpinEdit;

class TVelmorForm : public QDialog
{
    Q_OBJECT
  public:
    enum class BitState { Outside, NotRead, One, Zero }; // grey, yellow, red, green
    static constexpr int kLogLimit = 100;
    static const QColor kButtonFace;

    explicit TVelmorForm(QWidget* parent = nullptr);
    ~TVelmorForm() override;

    // The handlers, by the names the bench's engineers know them.
    void FormShow();
    void FormDeactivate();
    void FormClose();
    void ReadAnalog();
    void ReadDigital();
    void btnAnalogClick();
    void btnDigitalClick();
    void WordSetButtonClick();
    void DiggSetButtonClick();
    void DigiClick();
    void AnaspinChange();
    void DigispinChange();
    void RxSpinEdit7Change();
    void OprosCClick();
    void Timer1Timer();

    // Counters of this window's reads: accepted and failed, never reset.
    static int goodCount();
    static int failCount();
    static bool pollPhase(); // true: the next poll step reads the analog block
    bool busy() const { return busy_; }

    QLabel* wordPanel(int k) const { return wordPanels_[size_t(k)]; }
    QLabel* bitPanel(int n) const { return bitPanels_[size_t(n)]; }
    BitState bitState(int n) const { return bitStates_[size_t(n)]; }
    QCheckBox* digiBox(int i) const { return digiBoxes_[size_t(i)]; }
    LogMemo* log() const { return Memo1; }
    QTimer* timer() const { return Timer1; }

    TRxSpinEdit* Anaspin = nullptr;
    TRxSpinEdit* Digispin = nullptr;
    TRxSpinEdit* RxSpinEdit7 = nullptr;
    QPushButton* btnAnalog = nullptr;
    QPushButton* btnDigital = nullptr;
    QCheckBox* OprosC = nullptr;
    QCheckBox* CheckBoxCycle = nullptr; // "Цикл"
    QSpinBox* WordAddrEdit = nullptr;
    TRxSpinEdit* WordValueEdit = nullptr;
    QPushButton* WordSetButton = nullptr;
    TRxSpinEdit* DiggAddrEdit = nullptr;
    TRxSpinEdit* DiggValueEdit = nullptr;
    QPushButton* DiggSetButton = nullptr;
    TApdStatusLight* LightRSAnalog = nullptr;
    TApdStatusLight* LightRSDigital = nullptr;
    QLabel* LabelCount1 = nullptr;
    QLabel* LabelCount2 = nullptr;
    LogMemo* Memo1 = nullptr;
    QGroupBox* GroupBox = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool event(QEvent* e) override;

  private:
    // One function 3 read of the block; analog decodes values, digital bits.
    void readBlock(bool analog);
    // One function 6 write of a register of the block.
    void writeRegister(int32_t reg, double value);
    // A lost device stops the poll, with a log line that says so.
    void stopPollAtLoss(const RtuOutcome& o);
    void setTimer1Enabled(bool on);
    void paintBit(int n, BitState s);
    void paintWordPanel(int k, bool inside);

    std::array<QLabel*, 32> wordPanels_{};
    std::array<QLabel*, 256> bitPanels_{};
    std::array<BitState, 256> bitStates_{};
    std::array<QCheckBox*, 16> digiBoxes_{};
    TFormStorage* FormStorage2 = nullptr;
    bool busy_ = false;
    bool timer1Enabled_ = false;
};

extern TVelmorForm* VelmorForm;
