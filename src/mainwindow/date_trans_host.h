#pragma once
// The main window as the maintenance tools see it: its fields by component
// name, its log Memo1, the expert mode and the "LockRS" switch.
#include "mainwindow/maintenance/main_host.h"

class QObject;
class TDateTrans;

class DateTransHost : public MainHost
{
  public:
    // Only binds the reference, so the adapter may be created before the window's controls exist,
    // as long as no call is made until then.
    explicit DateTransHost(TDateTrans& w) : w_(w) {}

    QString text(const QString& component) override;
    void setText(const QString& component, const QString& text) override;
    bool checked(const QString& component) override;
    void setChecked(const QString& component, bool on) override;
    int itemIndex(const QString& component) override;
    void setItemIndex(const QString& component, int index) override;
    int findItem(const QString& component, const QString& caption) override;
    double value(const QString& component) override;
    void setValue(const QString& component, double v) override;
    void setEnabled(const QString& component, bool on) override;
    bool isEnabled(const QString& component) override;
    void setVisible(const QString& component, bool on) override;
    bool isVisible(const QString& component) override;
    void releaseButton(const QString& component) override;

    // The returned LogLine is what appendLog needs to extend that same line later.
    LogLine addLog(const QString& line) override;
    void appendLog(LogLine line, const QString& text) override;

    bool fullMode() override;
    void checkLockRS() override;
    bool lockRS() override;
    void setLockRS(bool on) override;

  private:
    QObject* find(const QString& component) const;
    // Not owned; the window must outlive this object.
    TDateTrans& w_;
};
