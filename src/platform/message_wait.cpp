#include "platform/message_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void WaitForWindowMessages(int ms)
{
    if (ms <= 0 || !QCoreApplication::instance()) {
        QCoreApplication::processEvents();
        return;
    }
    // The timer only bounds the sleep: its event ends the wait like any other.
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    bound.start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
