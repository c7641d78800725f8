#pragma once
// The project, bus, memory test and board test windows of the service
// terminal: created hidden with its main window, shown by the buttons of its
// "Дополнительные окна" page, and gone with it (they are its children, so no
// window or timer of theirs outlives the command layer they talk through).
#include <QObject>

class TVArarozav_form;
class TVArarozav_ProjectForm;
class TVArarozav_KvoFpgaSerialBusForm;
class TVArarozav_KvoSp6CpldSerialBusForm;
class TVArarozav_KvoFpgaParallelBusForm;
class TVArarozav_ControllerMemoryTestForm;
class TVArarozav_TkTestForm;
class TVArarozav_OutTestForm;
class TVArarozav_InTestForm;
class TVArarozav_AdcTestForm;

class TVArarozav_BoardWindows : public QObject
{
    Q_OBJECT
  public:
    explicit TVArarozav_BoardWindows(TVArarozav_form* form);

    // The form's buttons, by their names.
    void Project_FormBtnClick();
    void KvoFpgaSerialBus_FormBtnClick();
    void KvoSp6CpldSerialBus_FormBtnClick();
    void KvoFpgaParallellBus_FormBtnClick();
    void ControllerMemoryTest_FormBtnClick();
    void TestTk_BtnClick();
    void TestOut_BtnClick();
    void TestIn_BtnClick();
    void TestAdc_BtnClick();

    TVArarozav_ProjectForm* ProjectForm = nullptr;
    TVArarozav_KvoFpgaSerialBusForm* KvoFpgaSerialBusForm = nullptr;
    TVArarozav_KvoSp6CpldSerialBusForm* KvoSp6CpldSerialBusForm = nullptr;
    TVArarozav_KvoFpgaParallelBusForm* KvoFpgaParallelBusForm = nullptr;
    TVArarozav_ControllerMemoryTestForm* ControllerMemoryTestForm = nullptr;
    TVArarozav_TkTestForm* TkTestForm = nullptr;
    TVArarozav_OutTestForm* OutTestForm = nullptr;
    TVArarozav_InTestForm* InTestForm = nullptr;
    TVArarozav_AdcTestForm* AdcTestForm = nullptr;
};
