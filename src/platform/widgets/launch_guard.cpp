/*
 * Restores, raises and activates a window that is visible, minimized included; null or hidden
 * gives false.
 */
#include "launch_guard.h"

#include <QWidget>

bool BringForwardIfShown(QWidget* window)
{
    if (!window || !window->isVisible())
        return false;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}
