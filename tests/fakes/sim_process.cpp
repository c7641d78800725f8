/*
 * Starts the simulator with a request log in a temporary folder and takes the first line it prints
 * as the device path. When any step fails, device_ stays empty and error_ says why, so check ok()
 * before using device().
 */
#include "sim_process.h"

#include <QDir>
#include <QFile>

SimProcess::SimProcess(const QStringList& options)
{
    QString exe = qEnvironmentVariable("BENCHSIM");
    if (exe.isEmpty()) {
        error_ = "BENCHSIM is not set";
        return;
    }
    logPath_ = QDir(dir_.path()).filePath("requests.log");
    QStringList args = options;
    args << "--request-log" << logPath_;
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(exe, args);
    if (!proc_.waitForStarted(10000)) {
        error_ = "benchsim did not start: " + proc_.errorString();
        return;
    }
    QByteArray line;
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
        // A wait that merely times out is repeated, up to 100 times 200 ms or 20 seconds in all;
        // only a process that is no longer running ends the loop early.
        if (!proc_.waitForReadyRead(200) && proc_.state() != QProcess::Running)
            break;
        line += proc_.readAll();
    }
    QString path = QString::fromUtf8(line).section('\n', 0, 0).trimmed();
    if (!path.startsWith("/dev/"))
        error_ = "benchsim printed no device: " + path;
    else
        device_ = path;
}

SimProcess::~SimProcess()
{
    kill();
}

void SimProcess::kill()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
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
