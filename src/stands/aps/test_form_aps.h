#pragma once
// The APS-imitation stand: request 'C' with fourteen task values and six
// words of simulated APS inputs from a check list; 192 status lamps, 24
// values. Its settings (task values included) are restored when shown and
// saved when closed.
#include "stands/ain/stand_form.h"

#include <array>

class QListWidget;

class TTestFormAPS : public TAinStandForm
{
    Q_OBJECT
  public:
    explicit TTestFormAPS(QWidget* parent = nullptr);

    void UpdateCBOut();
    QListWidget* inputs() const { return RxCheckListBox1; }

  protected:
    void prepareRequest() override { UpdateCBOut(); }
    int layRequest() override;

  private:
    std::array<TRxSpinEdit*, 14> tasks_{}; // FUst, Moment, rxOut1 .. rxOut12
    QListWidget* RxCheckListBox1 = nullptr;
};

extern TTestFormAPS* TestFormAPS;
