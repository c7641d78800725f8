#pragma once
// A FIFO that no reader may block on. Should a reader block on it anyway (a
// plain open() waits for a writer), a writer opens and closes it, so the
// reader sees an empty pipe and the test fails on what it then finds, rather
// than hanging until the harness kills it.
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FifoUnblocker
{
  public:
    explicit FifoUnblocker(const QString& path) : path_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(path_.constData(), 0644) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                // Succeeds only while a reader has the FIFO open.
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoUnblocker()
    {
        stop_ = true;
        thread_.join();
    }
    FifoUnblocker(const FifoUnblocker&) = delete;
    FifoUnblocker& operator=(const FifoUnblocker&) = delete;

    bool made() const { return made_; }

  private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
