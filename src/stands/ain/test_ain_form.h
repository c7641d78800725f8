#pragma once
// The AIN test window: request 'C' with the frequency reference, the torque
// value and command words 1 and 2; 96 status lamps, 24 values. It only reads
// its settings file.
#include "stand_form.h"

class TTestAinForm : public TAinStandForm
{
    Q_OBJECT
  public:
    explicit TTestAinForm(QWidget* parent = nullptr);

  protected:
    int layRequest() override;
};

extern TTestAinForm* TestAinForm;
