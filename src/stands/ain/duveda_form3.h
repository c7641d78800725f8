#pragma once
// The AIN remote-control window: request 'A' with ten set-points and command
// words 1 and 2; 224 status lamps, 48 values. It only reads its settings
// file and never changes the station address its launcher gave.
#include "stand_form.h"

#include <array>

class TDuvedaForm3 : public TAinStandForm
{
    Q_OBJECT
  public:
    explicit TDuvedaForm3(QWidget* parent = nullptr);

  protected:
    int layRequest() override;

  private:
    std::array<TRxSpinEdit*, 10> params_{}; // FUst, Moment, RxParametr3 .. RxParametr10
};

extern TDuvedaForm3* DuvedaForm3;
