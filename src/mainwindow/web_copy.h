#pragma once
// The update window's downloader: one file over HTTPS into a target path,
// with its detached signature, reporting through signals as the window
// expects, and a progress dialog the user can cancel.
#include "platform/checked_file.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

class WebCopy : public QObject
{
    Q_OBJECT
  public:
    explicit WebCopy(QWidget* dialogParent);
    ~WebCopy() override;

    // Fetches url + ".sig" into memory, then url into target (created afresh).
    void start(const QUrl& url, const QString& target);
    // As the user's "Отмена" would.
    void cancel();
    bool busy() const { return reply_ != nullptr; }
    QByteArray signature() const { return signature_; }
    QProgressDialog* progressDialog() const { return dialog_; }

    // Downloads larger than this are refused: no published program is near it.
    static constexpr qint64 kMaxFileSize = 512ll * 1024 * 1024;
    static constexpr qint64 kMaxSignatureSize = 1024;
    // A transfer that receives nothing for this long ends with a message.
    static constexpr int kTransferTimeoutMs = 30000;
    void setStallLimitMs(int ms) { stallLimitMs_ = ms; }

  signals:
    void copyProgress(qint64 bytes, qint64 total);
    void fileDone();
    void errorInfo(int code, const QString& text);
    void connectError();
    void copyDone();
    void copyCancel();

  private:
    void getSignature();
    void getFile();
    void signatureFinished();
    void fileReadyRead();
    void fileProgress(qint64 bytes, qint64 total);
    void fileFinished();
    // Reports a failed reply; true when it was one.
    bool failed(QNetworkReply* reply);
    void endCopy();
    void updateDialog(qint64 bytes, qint64 total);
    // Watches the reply in reply_: any sign of the server restarts the wait.
    void watch();
    void stalledOut();

    QNetworkAccessManager* nam_;
    QPointer<QProgressDialog> dialog_;
    QNetworkReply* reply_ = nullptr;
    CheckedFile file_{QString()};
    QUrl url_;
    QByteArray signature_;
    QElapsedTimer elapsed_;
    QTimer* stall_;
    int stallLimitMs_ = kTransferTimeoutMs;
    bool cancelled_ = false;
    bool tooLarge_ = false;
    bool writeFailed_ = false;
    bool stalled_ = false;
};
