#pragma once
// The benchsim executable on a pseudo-terminal, for end-to-end tests: started
// with extra options, it serves until the object goes away (or kill()).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess
{
  public:
    // Starts $BENCHSIM with the options and waits for the pty path it prints.
    explicit SimProcess(const QStringList& options = {});
    ~SimProcess();

    bool ok() const { return !device_.isEmpty(); }
    QString device() const { return device_; }
    QString error() const { return error_; }
    // The frames the simulator received so far, one hex line each (no trailing 0x00).
    QStringList requests() const;
    // SIGKILL: the master side vanishes at once, as an unplugged adapter does.
    void kill();

  private:
    QProcess proc_;
    QTemporaryDir dir_;
    QString device_;
    QString error_;
    QString logPath_;
};
