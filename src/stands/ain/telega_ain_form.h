#pragma once
// "Телега АИН": created with the other stand windows and never shown. It
// keeps its poll off and names its settings file, nothing more.
#include <QDialog>

class QCheckBox;
class QTimer;
class TFormStorage;

class TTelegaAINForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TTelegaAINForm(QWidget* parent = nullptr);
    ~TTelegaAINForm() override;

    TFormStorage& storage() const { return *storage_; }

  private:
    QCheckBox* OprosC;
    QTimer* Timer1;
    TFormStorage* storage_; // FormStorage2
};

extern TTelegaAINForm* TelegaAINForm;
