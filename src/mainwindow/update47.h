#pragma once
// The self-update window: downloads the newest published program beside the
// running one, checks the publisher's signature and swaps it in by renames;
// the next start runs the new program.
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class WebCopy;

// The settings file of the update, in the program's folder, and its keys.
extern const char* const kUpdateIniName;      // "update.ini"
extern const char* const kUpdateIniSection;   // "Update"
extern const char* const kUpdateHostKey;      // "Host": host[:port] of the update server
extern const char* const kUpdatePublicKeyKey; // "PublicKey": Ed25519 public key, 64 hex digits

class TFormUpdate47 : public QDialog
{
    Q_OBJECT
  public:
    // appDir: the program's folder, ending with '/'.
    explicit TFormUpdate47(const QString& appDir, QWidget* parent = nullptr);
    ~TFormUpdate47() override;

    // The program and its two companions in the program's folder.
    static QString programName();  // "tarvolin_test_14"
    static QString downloadName(); // "tarvolin_test_14n"
    static QString oldName();      // "tarvolin_test_14_old"
    QUrl downloadUrl() const;

    // The version of the running program, which an update is compared with.
    void setProgramVersion(const QString& version) { version_ = version; }

    void FormShow();
    void FormActivate();
    void Button1Click();
    void WebCopy1CopyProgress(qint64 bytes, qint64 total);
    void WebCopy1FileDone();
    void WebCopy1ErrorInfo(int code, const QString& text);
    void WebCopy1ConnectError();
    void WebCopy1CopyDone();
    void WebCopy1CopyCancel();

    QLabel* ErrorLabel = nullptr;
    QPushButton* Button1 = nullptr; // "Обновить"
    QProgressBar* pb1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // close
    WebCopy* WebCopy1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

  private:
    void clearStatus();
    // Host and key from update.ini; an empty text when both are usable,
    // otherwise what is missing or wrong, naming the file and the key.
    QString readSettings(QString* host, QString* key) const;
    // The verified download is older than the running program: installed
    // only when the user says so.
    bool olderAccepted(const QString& update) const;
    // The swap by renames; an empty text on success, otherwise what went wrong.
    QString swapIn();

    QString appDir_;
    QString version_;
    QString publicKey_; // the key checked before the download began
    bool complete_ = false;
};

extern TFormUpdate47* FormUpdate47;
