#pragma once
// The AIN control window: request 'B' carries command words 1 to 6 (words 3
// to 6 from the "TK Test" and "DigIO Test" pages); 192 status lamps, 24
// values. Its settings are restored when shown and saved when closed.
#include "stand_form.h"

class TTestFormAll : public TAinStandForm
{
    Q_OBJECT
  public:
    explicit TTestFormAll(QWidget* parent = nullptr);

    void CheckBox81Click(int n); // CheckBox81Click .. CheckBox88Click
    void UpdateCBOut();
    // Boxes 33 to 88 (nullptr outside).
    QCheckBox* testBox(int n) const;

  protected:
    void prepareRequest() override { UpdateCBOut(); }
    int layRequest() override;
    void afterActivate() override;

  private:
    std::vector<QCheckBox*> testBoxes_; // index = box number, 33 to 88
};

extern TTestFormAll* TestFormAll;
