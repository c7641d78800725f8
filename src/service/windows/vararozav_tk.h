#pragma once
// The Tk board's own window: a frame for board pages yet to come, with no
// exchange of its own. The service main window keeps four of them.
#include <QWidget>

class QTabWidget;

class TVArarozav_TkForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TVArarozav_TkForm(QWidget* parent = nullptr);

    QTabWidget* PageControl1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
};
