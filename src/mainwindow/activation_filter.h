#pragma once
// Tells which activations of a window are the ones the bench's windows react
// to: its first showing, and a switch back to it from another window of this
// program that is not modal. The closing of a modal window, a message box or
// an input query does not count, nor does the return from another
// application (the window that had the focus before is still this one), nor
// the closing of a popup such as a drop-down list.
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

class ActivationFilter : public QObject
{
  public:
    // Follows the application's focus window and calls onActivate for each
    // activation of watched that counts.
    ActivationFilter(std::function<QWindow*()> watched, std::function<void()> onActivate,
                     QObject* parent = nullptr);

    // The decision for one change of the focus window (nullptr: the program
    // lost the focus to another application); true when it counts.
    bool focusChanged(QWindow* now);

    // True for a window whose return from does not count: modal, or a popup,
    // tool tip or other transient window.
    static bool passesUnnoticed(const QWindow* w);

  private:
    std::function<QWindow*()> watched_;
    std::function<void()> onActivate_;
    bool firstDone_ = false;
    QPointer<QWindow> last_;
    bool lastUnnoticed_ = true; // kept: the window may be gone when the focus comes back
};
