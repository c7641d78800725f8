#pragma once
// What the main window's maintenance tools need of the window: its fields by
// component name, its log, the link switches. The window implements it over
// its widgets; tests implement it over a map, so the tools run without a display.
#include <QString>

#include <cstdint>

class MainHost
{
  public:
    using LogLine = int64_t;
    virtual ~MainHost() = default;

    // Text of an edit, a label's caption, a combo's text; "" for an unknown name.
    virtual QString text(const QString& component) = 0;
    virtual void setText(const QString& component, const QString& text) = 0;
    virtual bool checked(const QString& component) = 0;
    virtual void setChecked(const QString& component, bool on) = 0;
    virtual int itemIndex(const QString& component) = 0; // radio groups, lists
    virtual void setItemIndex(const QString& component, int index) = 0;
    // The index of the item whose caption is caption, -1 when there is none.
    virtual int findItem(const QString& component, const QString& caption) = 0;
    virtual double value(const QString& component) = 0; // spin edits
    virtual void setValue(const QString& component, double v) = 0;
    virtual void setEnabled(const QString& component, bool on) = 0;
    virtual bool isEnabled(const QString& component) = 0;
    virtual void setVisible(const QString& component, bool on) = 0;
    virtual bool isVisible(const QString& component) = 0;
    // A speed button of a group stays down after a click until its handler releases it.
    virtual void releaseButton(const QString& component) = 0;

    // Memo1: a new line (it becomes the MemoLineIndex line when asked), and
    // appending to a line by its handle.
    virtual LogLine addLog(const QString& line) = 0;
    virtual void appendLog(LogLine line, const QString& text) = 0;

    virtual bool fullMode() = 0;
    // "LockRS": ticking it opens the port (its handler does).
    virtual void checkLockRS() = 0;
    virtual bool lockRS() = 0;
    virtual void setLockRS(bool on) = 0;
};
