#pragma once
// Keeps the user's hands off a set of controls while a condition holds (the
// port controls while an exchange is in progress): mouse, keyboard and wheel
// input to them and to their children is swallowed. Changes the program makes
// still go through.
#include <QObject>
#include <QWidget>

#include <functional>

class InputLock : public QObject
{
  public:
    InputLock(std::function<bool()> locked, QObject* parent = nullptr);
    // Watches the widget and every widget inside it (now and added later).
    void watch(QWidget* w);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<bool()> locked_;
};
