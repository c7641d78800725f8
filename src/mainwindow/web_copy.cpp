#include "web_copy.h"

#include "platform/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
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

QPushButton* dialogButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// Only the folder is handed to the desktop: the file itself is never started from here.
// Without a file manager the desktop opens nothing: the user hears so.
void showFolder(const QString& folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        dialogs().message(
            QStringLiteral("Не удалось открыть папку %1").arg(QDir::toNativeSeparators(folder)));
}

} // namespace

WebCopyDialog::WebCopyDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebCopyProgress"));
    setWindowTitle(QStringLiteral("Скачивание"));
    setWindowModality(Qt::WindowModal);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("WebCopyText"));
    text_->setMinimumWidth(320);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("WebCopyBar"));
    bar_->setRange(0, 100);
    cancel_ = dialogButton("WebCopyCancel", QStringLiteral("Отмена"), this);
    openFile_ = dialogButton("WebCopyOpenFile", QStringLiteral("Open file"), this);
    openFolder_ = dialogButton("WebCopyOpenFolder", QStringLiteral("Open folder"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openFile_);
    buttons->addWidget(openFolder_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* v = new QVBoxLayout(this);
    v->addWidget(text_);
    v->addWidget(bar_);
    v->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &WebCopyDialog::cancelClicked);
    // The file went into the program's folder: both show that folder.
    for (QPushButton* b : {openFile_, openFolder_})
        connect(b, &QPushButton::clicked, this, [this] { showFolder(QFileInfo(target_).absolutePath()); });
    begin(QString());
}

void WebCopyDialog::begin(const QString& text)
{
    completed_ = false;
    target_.clear();
    text_->setText(text);
    bar_->setValue(0);
    cancel_->setText(QStringLiteral("Отмена"));
    openFile_->hide();
    openFolder_->hide();
}

void WebCopyDialog::progress(const QString& text, int percent)
{
    text_->setText(text);
    bar_->setValue(percent);
}

void WebCopyDialog::complete(const QString& text, const QString& target)
{
    completed_ = true;
    target_ = target;
    text_->setText(text);
    bar_->setValue(100);
    cancel_->setText(QStringLiteral("Закрыть"));
    openFile_->show();
    openFolder_->show();
}

void WebCopyDialog::cancelClicked()
{
    if (completed_)
        hide();
    else
        emit canceled();
}

void WebCopyDialog::reject()
{
    cancelClicked();
}

QString WebCopy::TimeText(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s < 60)
        return QStringLiteral("%1 сек.").arg(s);
    return QStringLiteral("%1 мин. %2 сек.").arg(s / 60).arg(s % 60);
}

WebCopy::WebCopy(QWidget* dialogParent)
    : QObject(dialogParent), nam_(new QNetworkAccessManager(this)), stall_(new QTimer(this))
{
    // A server that accepts the connection and then sends nothing would hold
    // the download for ever: our own timer gives up on it, with a message.
    stall_->setSingleShot(true);
    connect(stall_, &QTimer::timeout, this, &WebCopy::stalledOut);
    dialog_ = new WebCopyDialog(dialogParent);
    dialog_->hide();
    connect(dialog_, &WebCopyDialog::canceled, this, &WebCopy::cancel);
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
    cancelled_ = tooLarge_ = writeFailed_ = stalled_ = false;
    file_.setFileName(target);
    elapsed_.start();
    dialog_->begin(QStringLiteral("Скачивание\nФайл : %1").arg(url.fileName()));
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
    // The window stays with the completion until the user closes it.
    const qint64 ms = elapsed_.elapsed();
    dialog_->complete(QStringLiteral("Скачивание завершено\nФайл : %1\nПрогресс : %2 из %2\nВремя : %3")
                          .arg(url_.fileName())
                          .arg(QFileInfo(file_.fileName()).size())
                          .arg(TimeText(ms)),
                      file_.fileName());
    emit fileDone();
    emit copyDone();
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

void WebCopy::updateDialog(qint64 bytes, qint64 total)
{
    const qint64 ms = std::max<qint64>(1, elapsed_.elapsed());
    const qint64 speed = bytes * 1000 / ms; // bytes per second
    QString text =
        QStringLiteral("Скачивание\nФайл : %1\nПрогресс : %2 из %3\nСкорость : %4 КБ/сек.\nВремя : %5")
            .arg(url_.fileName())
            .arg(bytes)
            .arg(total > 0 ? QString::number(total) : QStringLiteral("?"))
            .arg(speed / 1024)
            .arg(TimeText(ms));
    if (total > 0 && speed > 0)
        text += QStringLiteral("\nОсталось времени : ") + TimeText((total - bytes) * 1000 / speed);
    dialog_->progress(text, total > 0 ? int(bytes * 100 / total) : 0);
}
