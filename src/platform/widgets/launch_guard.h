#pragma once
// A launcher whose window is already up only brings that window forward. A
// second exec() of a modal window returns at once, and a caller that then
// tidies up after "its" showing would free the window the first showing
// still runs in.
class QWidget;

// True when the window was showing already (and is now in front).
bool BringForwardIfShown(QWidget* window);
