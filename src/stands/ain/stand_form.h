#pragma once
// The common design of the AIN stand windows and the APS stand: one request
// per "Full Start" or per tick of the cyclic poll, the reply shown as lamps
// (status bits), value fields and plot curves (signed values), one log line
// per request. Each member adds its own controls, frame and settings file.
#include "stand_frames.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class LogMemo;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class StandActivation;
class TApdStatusLight;
class TFormStorage;
class TiPlot;
class TRxSpinEdit;

class TAinStandForm : public QDialog
{
    Q_OBJECT
  public:
    struct Config {
        StandFrame frame;
        QString iniName; // in AppDir
        QString section;
        StandErrorTexts errors = StandErrorTexts::Single;
        int lampCount = 192;        // lamps on the window
        int lampWords = 6;          // status words that light lamps
        bool commandBoxes = true;   // CheckBox1 .. CheckBox32
        bool restoreOnShow = false; // the storage restores at each showing too
        bool saveOnClose = false;
        QStringList valueCaptions; // design captions of LabelCu1 ..
    };
    static constexpr int kLogLimit = 100;

    ~TAinStandForm() override;

    // The handlers, by the names the bench's engineers know them.
    void FormShow();
    void FormActivate();
    void FormCloseQuery();
    void CheckBoxClick(int n); // CheckBox1Click .. CheckBox32Click
    void AdrAinChange();
    void RSC();
    void BitBtn12Click();
    void OprosCClick();
    void Timer1Timer();
    void on_off_status_light8(int firstLamp, uint16_t word);
    void InitGraph();
    void DrawGraph();
    void BitBtn2Click();

    const Config& config() const { return cfg_; }
    int goodCount() const { return good_; }
    int failCount() const { return fail_; }
    bool busy() const { return busy_; }

    TFormStorage& storage() const { return *storage_; }
    LogMemo* log() const { return Memo1; }
    TiPlot* plot() const { return iPlot1; }
    QTimer* timer() const { return Timer1; }
    // Lamp n (from 1), value field of value j (from 1), command box n (from 1);
    // nullptr where the window has none.
    TApdStatusLight* lamp(int n) const;
    TRxSpinEdit* valueField(int j) const;
    QCheckBox* commandBox(int n) const;

  protected:
    TAinStandForm(const Config& cfg, QWidget* parent);

    // What a member adds to the exchange: its preparation (before the log
    // line) and its request, laid in CmdBuf; returns the request length.
    virtual void prepareRequest() {}
    virtual int layRequest() = 0;
    // Runs at the end of each activation.
    virtual void afterActivate() {}

    // Builders for the members' layouts.
    // A set-point field holds what a request field carries and shows no
    // decimals; a real one keeps a fraction it is given, one of integer kind
    // takes whole numbers only.
    enum class SetpointKind { Real, Integer };
    TRxSpinEdit* makeSetpoint(const QString& name, const QString& labelName, const QString& caption,
                              SetpointKind kind);
    void placeSetpoints(QGridLayout* grid, const std::vector<TRxSpinEdit*>& fields, int columns);
    // A page scrolls where it fills a tab of its own; one that shares its
    // window with the others is laid out whole.
    QWidget* makeLampPage(const std::vector<std::pair<int, int>>& ranges, bool scroll = true);
    QWidget* makeValuePage(int first, int last, int columns, bool scroll = true);
    // Boxes first..last in columns of perColumn; captions by box number.
    QWidget* makeBoxColumns(const std::vector<QCheckBox*>& boxes, int perColumn);
    QCheckBox* makeBox(int n, const QString& caption);
    // The left column: address (when shown), set-points group, log, poll,
    // buttons, counters and the link lamp.
    QWidget* makeLeftColumn(const QString& setpointsTitle, QWidget* setpoints, bool showAddress);
    // The family's controls that this member keeps hidden.
    void addHiddenFamilyControls();
    void assemble(QWidget* left, QWidget* center, QWidget* right);
    // Stored property "<component>_<property>" of the settings file.
    void store(const QString& component, const QString& property);

    static QString lampPlaceholder(int n);
    static QStringList commandCaptions(); // design captions of CheckBox1 .. CheckBox32
    // Design captions of the value fields: the nine of the first group, then
    // the members' repeats.
    static QStringList nineValueCaptions();

    double setpoint(const TRxSpinEdit* f) const;

    Config cfg_;
    TRxSpinEdit* FUst = nullptr;
    TRxSpinEdit* Moment = nullptr;
    TRxSpinEdit* AdrAin = nullptr;
    QLabel* LabelAdrAin = nullptr;
    QCheckBox* OprosC = nullptr;
    QPushButton* BitBtn12 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* LabelCount1 = nullptr;
    QLabel* LabelCount2 = nullptr;
    TApdStatusLight* LightRS = nullptr;
    LogMemo* Memo1 = nullptr;
    TiPlot* iPlot1 = nullptr;
    QTimer* Timer1 = nullptr;
    TFormStorage* storage_ = nullptr; // FormStorage2

    std::vector<TApdStatusLight*> lamps_; // index = lamp number
    std::vector<QLabel*> lampLabels_;
    std::vector<TRxSpinEdit*> vars_; // index = value number
    std::vector<QLabel*> varLabels_;
    std::vector<QCheckBox*> boxes_; // index = box number
    std::vector<TRxSpinEdit*> setpoints_;
    std::vector<QLabel*> setpointLabels_;

  private:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

    void restoreSettings();
    void logClampedSetpoints();
    void setTimer1Enabled(bool on);
    void applyTimer1();
    void lightLamps();

    StandActivation* activation_ = nullptr;
    std::set<QString> storedComponents_;
    int good_ = 0;
    int fail_ = 0;
    bool busy_ = false;
    bool clampsLogged_ = false; // in this showing
    bool timer1Enabled_ = false;
    int64_t memoLine_ = 0;
};

// Runs a handler at a slot boundary: an error is shown in a message box.
void StandHandler(const std::function<void()>& f);
