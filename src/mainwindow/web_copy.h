#pragma once
// The update window's downloader: one file over HTTPS into a target path,
// with its detached signature, reporting through signals as the window
// expects, and a progress dialog the user can cancel.
#include "platform/checked_file.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QWidget;

// The downloader's own progress window: the file, its progress, speed, time
// taken and time left while it downloads ("Отмена" cancels); at the end
// "завершено", "Закрыть", and the two buttons that show where the file went.
class WebCopyDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit WebCopyDialog(QWidget* parent);

    // A download begins: progress at 0, "Отмена", the open buttons hidden.
    void begin(const QString& text);
    void progress(const QString& text, int percent);
    // The file is in: "завершено", "Закрыть", and the open buttons for target.
    void complete(const QString& text, const QString& target);
    bool completed() const { return completed_; }

    QLabel* text() const { return text_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* openFileButton() const { return openFile_; }
    QPushButton* openFolderButton() const { return openFolder_; }

  signals:
    void canceled();

  protected:
    void reject() override; // Esc and the window's close: as the button would

  private:
    void cancelClicked();

    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QPushButton* openFile_;
    QPushButton* openFolder_;
    QString target_;
    bool completed_ = false;
};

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
    WebCopyDialog* progressDialog() const { return dialog_; }
    // A time as the progress window shows it: "42 сек.", from a minute on "1 мин. 5 сек.".
    static QString TimeText(qint64 ms);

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
    QPointer<WebCopyDialog> dialog_;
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
