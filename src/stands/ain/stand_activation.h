#pragma once
// Which activations of a stand window count: the first of each showing, and
// a switch back to it from another window of this program that is not modal.
// The closing of a message box, an input query or another modal window does
// not count, nor the return from another application, nor a popup closing.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>

class StandActivation : public QObject
{
  public:
    StandActivation(QWidget* form, std::function<void()> onActivate);

    // The window was just shown: this is the showing's activation, and the
    // focus that arrives because of it is not another one.
    void shown();
    // The decision for one change of the application's focus window
    // (nullptr: another application took the focus). Runs the activation
    // when it counts and returns whether it did.
    bool focusChanged(QWindow* now);

    static bool passesUnnoticed(const QWindow* w);

  private:
    QPointer<QWidget> form_;
    std::function<void()> onActivate_;
    QPointer<QWindow> last_;
    bool lastUnnoticed_ = true;
};
