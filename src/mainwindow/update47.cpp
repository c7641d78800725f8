#include "update47.h"

#include "update_signature.h"
#include "web_copy.h"

#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/ticks.h"
#include "platform/widgets/handler_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

const char* const kUpdateIniName = "update.ini";
const char* const kUpdateIniSection = "Update";
const char* const kUpdateHostKey = "Host";
const char* const kUpdatePublicKeyKey = "PublicKey";

TFormUpdate47* FormUpdate47 = nullptr;

#ifndef TARVO_VERSION
#define TARVO_VERSION "0.0.0"
#endif

namespace
{
// The texts that readSettings, swapIn and WebCopy's errorInfo supply start with their own space,
// so they are joined to this directly. The text from VerifyUpdateFile has none, and
// WebCopy1FileDone adds it.
const QString kUpdateError = QStringLiteral("Ошибка обновления!");

// Needs both slashes, because downloadUrl puts the host directly before it and the program name
// directly after it.
const char* const kDownloadPath = "/all_public/public_tarvolin/raw/branch/master/";
} // namespace

TFormUpdate47::TFormUpdate47(const QString& appDir, QWidget* parent)
    : QDialog(parent), appDir_(appDir), version_(QStringLiteral(TARVO_VERSION))
{
    setObjectName(QStringLiteral("FormUpdate47"));
    setWindowTitle(QStringLiteral("Обновление"));
    setModal(true);

    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setAlignment(Qt::AlignCenter);
    ErrorLabel->setMinimumWidth(260);
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setRange(0, 100);
    Button1 = new QPushButton(QStringLiteral("Обновить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(ErrorLabel);
    v->addWidget(pb1);
    v->addLayout(buttons);

    WebCopy1 = new WebCopy(this);
    WebCopy1->setObjectName(QStringLiteral("WebCopy1"));

    connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(WebCopy1, &WebCopy::copyProgress, this,
            [this](qint64 b, qint64 t) { RunGuarded([&] { WebCopy1CopyProgress(b, t); }); });
    connect(WebCopy1, &WebCopy::fileDone, this, [this] { RunGuarded([this] { WebCopy1FileDone(); }); });
    connect(WebCopy1, &WebCopy::errorInfo, this,
            [this](int c, const QString& t) { RunGuarded([&] { WebCopy1ErrorInfo(c, t); }); });
    connect(WebCopy1, &WebCopy::connectError, this,
            [this] { RunGuarded([this] { WebCopy1ConnectError(); }); });
    connect(WebCopy1, &WebCopy::copyDone, this, [this] { RunGuarded([this] { WebCopy1CopyDone(); }); });
    connect(WebCopy1, &WebCopy::copyCancel, this, [this] { RunGuarded([this] { WebCopy1CopyCancel(); }); });

    clearStatus();
    FormUpdate47 = this;
}

TFormUpdate47::~TFormUpdate47()
{
    // A window created later takes the global pointer over, so a window clears it only while it
    // still names this one.
    if (FormUpdate47 == this)
        FormUpdate47 = nullptr;
}

QString TFormUpdate47::programName()
{
    return QStringLiteral("tarvolin_test_14");
}
QString TFormUpdate47::downloadName()
{
    return QStringLiteral("tarvolin_test_14n");
}
QString TFormUpdate47::oldName()
{
    return QStringLiteral("tarvolin_test_14_old");
}

// Reads the host from the file again at each call. StrictMode makes a malformed host give an
// invalid URL, which readSettings can report, where the tolerant mode would try to repair it.
QUrl TFormUpdate47::downloadUrl() const
{
    TIniFile ini(appDir_ + QLatin1String(kUpdateIniName));
    const QString host =
        ini.readString(QLatin1String(kUpdateIniSection), QLatin1String(kUpdateHostKey), QString()).trimmed();
    return QUrl(QStringLiteral("https://") + host + QLatin1String(kDownloadPath) + programName(),
                QUrl::StrictMode);
}

// Tests in order for missing keys, a usable address and the form of the key, and returns the first
// complaint. Two missing keys are named in one message. *host and *key are filled in even when the
// result is an error.
QString TFormUpdate47::readSettings(QString* host, QString* key) const
{
    const QString file = appDir_ + QLatin1String(kUpdateIniName);
    TIniFile ini(file);
    const QString section = QLatin1String(kUpdateIniSection);
    *host = ini.readString(section, QLatin1String(kUpdateHostKey), QString()).trimmed();
    *key = ini.readString(section, QLatin1String(kUpdatePublicKeyKey), QString()).trimmed();
    QStringList missing;
    if (host->isEmpty())
        missing << QLatin1String(kUpdateHostKey);
    if (key->isEmpty())
        missing << QLatin1String(kUpdatePublicKeyKey);
    if (!missing.isEmpty())
        return QStringLiteral(" В файле %1 в разделе [%2] не задано: %3.")
            .arg(file, section, missing.join(QStringLiteral(", ")));
    // Tests the complete address as the download will use it, not just the host text.
    const QUrl url = downloadUrl();
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral(" В файле %1 неверный адрес сервера: %2=%3.")
            .arg(file, QLatin1String(kUpdateHostKey), *host);
    if (!IsEd25519PublicKey(*key))
        return QStringLiteral(" В файле %1 ключ %2 не открытый ключ Ed25519 (64 шестнадцатеричные цифры).")
            .arg(file, QLatin1String(kUpdatePublicKeyKey));
    return {};
}
void TFormUpdate47::clearStatus()
{
    ErrorLabel->clear();
    pb1->setValue(0);
    pb1->hide();
}

void TFormUpdate47::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    RunGuarded([this] {
        FormShow();
        FormActivate();
    });
}

void TFormUpdate47::done(int r)
{
    // Closing the window ends a download in progress; the program stays as it is.
    WebCopy1->cancel();
    WebCopy1->progressDialog()->hide();
    QDialog::done(r);
}

void TFormUpdate47::FormShow()
{
    clearStatus();
}

// Centres the window over its parent's frame: a parent at left 100 and 800 wide puts a 300 wide
// dialog at 100 + 400 - 150 = 350. Without a parent the position is left alone.
void TFormUpdate47::FormActivate()
{
    const QWidget* main = parentWidget();
    if (!main)
        return;
    const QRect g = main->frameGeometry();
    move(g.left() + g.width() / 2 - width() / 2, g.top() + g.height() / 2 - height() / 2);
}

void TFormUpdate47::Button1Click()
{
    // Must come before the assignments below: a second click would otherwise reset complete_ and
    // publicKey_ under the run that still needs them.
    if (WebCopy1->busy())
        return;
    clearStatus();
    complete_ = false;
    // Nothing is fetched before it is known where from and how to check it.
    QString host;
    const QString wrong = readSettings(&host, &publicKey_);
    if (!wrong.isEmpty()) {
        dialogs().message(kUpdateError + wrong);
        return;
    }
    QFile::remove(appDir_ + downloadName());
    ErrorLabel->setText(QStringLiteral("Старт..."));
    pb1->show();
    WebCopy1->start(downloadUrl(), appDir_ + downloadName());
}

// Besides moving the bar, this is where complete_ becomes true, which WebCopy1FileDone requires.
// For example, 512 of 2048 bytes shows 25 and leaves complete_ false; 2048 of 2048 shows 100 and
// sets it. Later reports do not take it back; only the next click does.
void TFormUpdate47::WebCopy1CopyProgress(qint64 bytes, qint64 total)
{
    if (total <= 0)
        return; // size unknown: nothing to show, and never "complete"
    if (bytes == total)
        complete_ = true;
    pb1->setValue(int(RoundHalfEven(double(bytes) * 100.0 / double(total))));
}

void TFormUpdate47::WebCopy1FileDone()
{
    clearStatus();
    const QString download = appDir_ + downloadName();
    // Without a report in which the bytes equalled a known total, the file is neither verified nor
    // installed.
    if (!complete_) {
        dialogs().message(kUpdateError);
        return;
    }
    QString version, why;
    if (!VerifyUpdateFile(download, WebCopy1->signature(), programName(), publicKey_, &version, &why)) {
        // An unverified file must never be started, so it does not stay either.
        QFile::remove(download);
        dialogs().message(kUpdateError + QStringLiteral(" ") + why);
        return;
    }
    // Only a strictly older version raises the question: with 14.1.0 running, 14.0.9 asks, while
    // 14.1.0 and 14.2 go straight on. The comparison uses the version the signature covers, so it
    // has to follow VerifyUpdateFile.
    if (CompareUpdateVersions(version, version_) < 0 && !olderAccepted(version)) {
        QFile::remove(download);
        return;
    }
    ErrorLabel->setText(QStringLiteral("OK"));
    const QString failure = swapIn();
    if (!failure.isEmpty()) {
        ErrorLabel->clear();
        dialogs().message(kUpdateError + failure);
        return;
    }
    dialogs().message(QStringLiteral("Обновление завершено! Перезапустите программу!"));
}

bool TFormUpdate47::olderAccepted(const QString& update) const
{
    // Installing an older build takes a deliberate Yes: Enter and Esc say No.
    return dialogs().yesNoDefaultNo(QStringLiteral("Загруженная версия %1 старше работающей версии %2. "
                                                   "Установить более старую версию?")
                                        .arg(update, version_)) == Dialogs::Answer::Yes;
}

// Moves the program to the old name and the download to the program's name. All three paths lie in
// the same folder. The steps that can fail without touching the program come first.
QString TFormUpdate47::swapIn()
{
    const QString program = appDir_ + programName();
    const QString download = appDir_ + downloadName();
    const QString old = appDir_ + oldName();
    // The new program starts as the old one did.
    QFile::Permissions perms =
        QFileInfo::exists(program)
            ? QFile::permissions(program)
            : QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Done while the download still has its own name, so a failure here leaves the program in
    // place. Owner read and execute are added even if the present program lacks them, since the
    // next start needs both.
    if (!QFile::setPermissions(download, perms | QFile::ExeOwner | QFile::ReadOwner))
        return QStringLiteral(" Не удалось сделать файл исполняемым: ") + download;
    // QFile::rename does not overwrite an existing target, so the copy kept by the previous update
    // has to go before the program can take that name.
    if (QFileInfo::exists(old) && !QFile::remove(old))
        return QStringLiteral(" Не удалось удалить ") + old;
    // Remembered now because after the rename the program's name is free in either case, and the
    // rollback must know whether there is anything to put back.
    const bool hadProgram = QFileInfo::exists(program);
    if (hadProgram && !QFile::rename(program, old))
        return QStringLiteral(" Не удалось переименовать ") + program;
    if (!QFile::rename(download, program)) {
        // Put the running program back under its name.
        if (hadProgram)
            QFile::rename(old, program);
        return QStringLiteral(" Не удалось переименовать ") + download;
    }
    return {};
}

// The text already names the cause, so the code is not used. WebCopy emits copyDone next, and that
// clears the label and the bar.
void TFormUpdate47::WebCopy1ErrorInfo(int, const QString& text)
{
    dialogs().message(kUpdateError + text);
}

void TFormUpdate47::WebCopy1ConnectError()
{
    dialogs().message(QStringLiteral("Ошибка соединения!"));
}

// Follows fileDone, errorInfo and connectError, so the "OK" of a successful run stays only until
// WebCopy1FileDone has returned. A cancelled run comes through WebCopy1CopyCancel instead.
void TFormUpdate47::WebCopy1CopyDone()
{
    clearStatus();
}

void TFormUpdate47::WebCopy1CopyCancel()
{
    clearStatus();
}
