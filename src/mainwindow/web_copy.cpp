/*
 * Downloads a file in two requests, first its signature into memory and then the file itself to
 * disk, with a progress dialog and a timer against silence. Control runs from start through
 * getSignature, signatureFinished and getFile to fileFinished, and reply_ is non-null just while a
 * request is under way. Whoever stops a transfer sets a flag first and then aborts; failed() turns
 * the flags into one reported outcome. A cancelled run emits copyCancel alone, and the other
 * endings emit their own signal and then copyDone.
 */
#include "web_copy.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

namespace
{

// These errors mean that no connection came about, and are reported by connectError without
// details. The others go out through errorInfo with their text.
bool isConnectFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

QString secs(qint64 ms)
{
    return QString::number(ms / 1000) + QStringLiteral(" сек.");
}

} // namespace

WebCopy::WebCopy(QWidget* dialogParent)
    : QObject(dialogParent), nam_(new QNetworkAccessManager(this)), stall_(new QTimer(this))
{
    // A server that accepts the connection and then sends nothing would hold
    // the download for ever: our own timer gives up on it, with a message.
    stall_->setSingleShot(true);
    connect(stall_, &QTimer::timeout, this, &WebCopy::stalledOut);
    dialog_ = new QProgressDialog(dialogParent);
    dialog_->setObjectName(QStringLiteral("WebCopyProgress"));
    dialog_->setWindowTitle(QStringLiteral("Скачивание"));
    dialog_->setCancelButtonText(QStringLiteral("Отмена"));
    // Otherwise the dialog would close and reset itself on reaching 100, before the last bytes are
    // written and the file is committed.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setRange(0, 100);
    // A new QProgressDialog has a timer running that would show it by itself after a few seconds;
    // reset() stops it.
    dialog_->reset();
    dialog_->hide();
    connect(dialog_, &QProgressDialog::canceled, this, &WebCopy::cancel);
}

WebCopy::~WebCopy()
{
    if (reply_) {
        // abort() emits finished at once, so without the disconnect the slots would run and emit
        // signals from an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

void WebCopy::start(const QUrl& url, const QString& target)
{
    if (reply_)
        return;
    url_ = url;
    signature_.clear();
    // Cleared once per run and not per request, since failed() reads the same flags after the
    // signature and after the file.
    cancelled_ = tooLarge_ = writeFailed_ = stalled_ = false;
    file_.setFileName(target);
    elapsed_.start();
    dialog_->setLabelText(QStringLiteral("Файл : %1").arg(url.fileName()));
    dialog_->setValue(0);
    dialog_->show();
    getSignature();
}

void WebCopy::cancel()
{
    if (!reply_)
        return;
    // Set before abort(), which runs the finished slot before it returns; the other way round
    // failed() would report an ordinary network error.
    cancelled_ = true;
    reply_->abort();
}

// The signature goes first, so if it cannot be had the program is never requested. The suffix is
// added to the path alone, which leaves a query in the address intact.
void WebCopy::getSignature()
{
    QUrl sigUrl = url_;
    sigUrl.setPath(url_.path() + QStringLiteral(".sig"));
    QNetworkRequest req(sigUrl);
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
    reply_ = nam_->get(req);
    watch();
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 bytes, qint64) {
        if (bytes > kMaxSignatureSize && reply_) {
            tooLarge_ = true;
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, &WebCopy::signatureFinished);
}

// Rearms the timer at each sign of life, so the limit applies to silence and not to the whole
// download: with a limit of 10000 ms a transfer may take an hour as long as no gap lasts 10
// seconds. The captured reply is compared with reply_ so that a late signal of a finished request
// cannot rearm the timer.
void WebCopy::watch()
{
    QNetworkReply* reply = reply_;
    auto restart = [this, reply] {
        if (reply_ == reply)
            stall_->start(stallLimitMs_);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, restart);
    connect(reply, &QNetworkReply::readyRead, this, restart);
    connect(reply, &QNetworkReply::downloadProgress, this, restart);
    connect(reply, &QNetworkReply::encrypted, this, restart);
    // Armed at once, so that a connection that never gets as far as a first signal is covered too.
    stall_->start(stallLimitMs_);
}

void WebCopy::stalledOut()
{
    if (!reply_)
        return;
    stalled_ = true;
    reply_->abort();
}

void WebCopy::signatureFinished()
{
    stall_->stop();
    QNetworkReply* reply = reply_;
    // Cleared before failed() emits anything, so that a handler calling cancel() finds no
    // transfer. deleteLater keeps the reply alive until control is back in the event loop, so it
    // can still be read below.
    reply_ = nullptr;
    reply->deleteLater();
    if (failed(reply))
        return;
    signature_ = reply->readAll();
    getFile();
}

void WebCopy::getFile()
{
    if (!file_.open()) {
        emit errorInfo(0, QStringLiteral(" ") + file_.errorString());
        endCopy();
        return;
    }
    QNetworkRequest req(url_);
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
    reply_ = nam_->get(req);
    watch();
    connect(reply_, &QNetworkReply::readyRead, this, &WebCopy::fileReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &WebCopy::fileProgress);
    connect(reply_, &QNetworkReply::finished, this, &WebCopy::fileFinished);
}

void WebCopy::fileReadyRead()
{
    if (!reply_)
        return;
    // Read before the status test, so the body of an error page is taken out of the reply and
    // dropped.
    const QByteArray chunk = reply_->readAll();
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return; // an error page is not the program
    // Tested before writing, so the chunk that would pass the limit is not written. abort() runs
    // fileFinished before it returns, so reply_ must not be used after it.
    if (file_.size() + chunk.size() > kMaxFileSize) {
        tooLarge_ = true;
        reply_->abort();
        return;
    }
    if (!file_.write(chunk)) {
        writeFailed_ = true;
        reply_->abort();
    }
}

void WebCopy::fileProgress(qint64 bytes, qint64 total)
{
    // Only a status of success carries the program; an error page is no progress.
    const int status = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (status != 200 || tooLarge_ || writeFailed_)
        return;
    updateDialog(bytes, total);
    emit copyProgress(bytes, total);
}

void WebCopy::fileFinished()
{
    stall_->stop();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError && !writeFailed_ && !tooLarge_ &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        // Bytes may still be waiting in the reply when it finishes; without this the end of the
        // program would be missing. A failed write or commit sets writeFailed_, which failed()
        // then reports, so that call has to come later.
        const QByteArray rest = reply->readAll();
        if (!file_.write(rest) || !file_.commit())
            writeFailed_ = true;
    }
    file_.discard();
    if (failed(reply)) {
        // A failed or cancelled download is never left to be taken for the program.
        QFile::remove(file_.fileName());
        return;
    }
    dialog_->hide();
    // The receiver checks and installs the file inside this signal, so the file must already be
    // committed, and copyDone follows only when that work is over.
    emit fileDone();
    endCopy();
}

// Returns false, with nothing emitted, for a good reply; otherwise it has reported the outcome and
// the caller just returns. The flags are tested before the reply's own error because our aborts
// make that error "operation canceled", which would hide the real cause.
bool WebCopy::failed(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (cancelled_) {
        file_.discard();
        dialog_->hide();
        emit copyCancel();
        return true;
    }
    QString text;
    if (stalled_)
        text = QStringLiteral(" Сервер не присылает данных %1 с: ").arg(stallLimitMs_ / 1000.0) +
               reply->url().toString();
    else if (tooLarge_)
        text = QStringLiteral(" Файл слишком велик: ") + reply->url().toString();
    else if (writeFailed_)
        text = QStringLiteral(" ") + file_.errorString();
    else if (reply->error() != QNetworkReply::NoError) {
        if (isConnectFailure(reply->error())) {
            file_.discard();
            dialog_->hide();
            emit connectError();
            endCopy();
            return true;
        }
        text = QStringLiteral(" ") + reply->errorString();
    } else if (status != 200)
        text = QStringLiteral(" HTTP %1: %2").arg(status).arg(reply->url().toString());
    else
        return false;
    file_.discard();
    dialog_->hide();
    // The HTTP status is preferred as the code, so a missing page gives 404. If no header had
    // arrived the status is 0 and the network error is sent instead, 5 for an aborted request.
    emit errorInfo(status ? status : int(reply->error()), text);
    endCopy();
    return true;
}

void WebCopy::endCopy()
{
    dialog_->hide();
    emit copyDone();
}

// Shows averages since start(), signature request included. With 3072000 of 6144000 bytes after
// 2000 ms the speed is 1536000 bytes per second, shown as 1500, the remaining time 2 seconds and
// the bar 50. An unknown total shows "?" and leaves the bar where it is.
void WebCopy::updateDialog(qint64 bytes, qint64 total)
{
    // At least 1 ms, because the next line divides by it.
    const qint64 ms = std::max<qint64>(1, elapsed_.elapsed());
    const qint64 speed = bytes * 1000 / ms; // bytes per second
    QString text = QStringLiteral("Файл : %1\nПрогресс : %2 из %3\nСкорость : %4 КБ/сек.\nВремя : %5")
                       .arg(url_.fileName())
                       .arg(bytes)
                       .arg(total > 0 ? QString::number(total) : QStringLiteral("?"))
                       .arg(speed / 1024)
                       .arg(secs(ms));
    // The speed rounds down to 0 below one byte per second, and dividing by it must be avoided.
    if (total > 0 && speed > 0)
        text += QStringLiteral("\nОсталось времени : ") + secs((total - bytes) * 1000 / speed);
    dialog_->setLabelText(text);
    if (total > 0)
        dialog_->setValue(int(bytes * 100 / total));
}
