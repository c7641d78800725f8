#pragma once
// The benchsim executable on a pseudo-terminal, for end-to-end tests: started
// with extra options, it serves until the object goes away (or kill()).
//
// Started with posix_spawn rather than QProcess: QProcess's child start runs
// in the parent's address space past ThreadSanitizer's back, which then loses
// track of the main thread's locks and reports races on the serial port that
// are not there. posix_spawn's child calls nothing instrumented before exec.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

class SimProcess
{
  public:
    // Starts $BENCHSIM with the options and waits (bounded) for the pty path it prints.
    explicit SimProcess(const QStringList& options = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const { return !device_.isEmpty(); }
    QString device() const { return device_; }
    QString error() const { return error_; }
    // The frames the simulator received so far, one hex line each (no trailing 0x00).
    QStringList requests() const;
    // SIGKILL: the master side vanishes at once, as an unplugged adapter does.
    void kill();

  private:
    QString readFirstLine(int budgetMs);

    pid_t pid_ = -1;
    // Our ends of its stdin (held open: its end tells the simulator to stop) and stdout.
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    QTemporaryDir dir_;
    QString device_;
    QString error_;
    QString logPath_;
};
