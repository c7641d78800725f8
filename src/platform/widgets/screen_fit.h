#pragma once
// Bench PCs often have small screens (1366x768): windows take at most what
// the screen's available area leaves, and windows that hold more than that
// scroll instead of running off the screen.
#include <QSize>
#include <QStringList>

class QScrollArea;
class QWidget;

// The window's layout and controls move into a scroll area that fills the
// window; the window can then be made as small as the screen needs.
QScrollArea* ScrollWindowContent(QWidget* window);

// The size the window's frame may take at most on its screen.
QSize ScreenRoomFor(const QWidget* window);

// After a placement was restored and controls were shown or hidden: the
// window as large as its controls need, cut to the room on the screen, and
// its frame inside the screen's available area.
void KeepWithinScreen(QWidget* window);

// Resizes to the wanted size, cut to the room on the screen.
void ResizeWithinScreen(QWidget* window, QSize wanted);

// Puts the window's frame in the middle of its screen's available area,
// its top-left corner never off the screen.
void CentreOnScreen(QWidget* window);

class QLineEdit;
// Wide enough to show each of the texts whole ("$FFFFFFFF", "-2147483648").
void FitFieldTo(QLineEdit* field, const QStringList& longest);
