#include "sim_process.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

SimProcess::SimProcess(const QStringList& options)
{
    const QByteArray exe = qgetenv("BENCHSIM");
    if (exe.isEmpty()) {
        error_ = "BENCHSIM is not set";
        return;
    }
    logPath_ = QDir(dir_.path()).filePath("requests.log");
    QStringList args = options;
    // It also ends when its stdin does: a test program that dies without its
    // destructors (a sanitizer's halt, a crash) leaves no simulator behind to
    // hold the test runner's output pipe open.
    args << "--request-log" << logPath_ << "--stdin-control";

    // Everything the child needs is laid out before the spawn.
    std::vector<QByteArray> held{exe};
    for (const QString& a : args)
        held.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : held)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = QString("benchsim did not start: pipe: ") + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    // stderr stays ours, so its complaints show in the test's output; no
    // other descriptor of the test (an open port above all) goes along.
    posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
    const int rc = ::posix_spawn(&pid_, exe.constData(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        error_ = QString("benchsim did not start: ") + std::strerror(rc);
        return;
    }
    const QString path = readFirstLine(20000);
    if (!path.startsWith("/dev/"))
        error_ = "benchsim printed no device: " + path;
    else
        device_ = path;
}

QString SimProcess::readFirstLine(int budgetMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(budgetMs);
    QByteArray line;
    while (!line.contains('\n')) {
        const int left = msLeft(deadline);
        if (left == 0)
            break;
        pollfd p{stdoutFd_, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // it ended (or closed its stdout) before a whole line
        line.append(buf, int(n));
    }
    return QString::fromLocal8Bit(line).section('\n', 0, 0).trimmed();
}

SimProcess::~SimProcess()
{
    kill();
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
}

void SimProcess::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so the reap comes soon; the bound only keeps
    // a process stuck in the kernel from hanging the test program.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    for (;;) {
        const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR) || msLeft(deadline) == 0)
            break;
        ::poll(nullptr, 0, 5);
    }
    pid_ = -1;
}

QStringList SimProcess::requests() const
{
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            out << QString::fromLatin1(l.trimmed());
    return out;
}
