// The self-update window against an HTTPS server on loopback with a
// self-signed certificate that only this test trusts.
#include "fakes/scripted_dialogs.h"
#include "mainwindow/update47.h"
#include "mainwindow/web_copy.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <map>
#include <memory>

namespace
{

// Runs the self-update from the button click to the swapped files: a test publishes a program and
// its Ed25519 signature on an HTTPS server inside the test process, starts the update, then checks
// the message shown, the files in a temporary program folder and sometimes the paths requested.
// The certificate is made once for the suite and added to the default TLS settings, while the
// signing key, folder, server and form are new for each test. The fixture passes the server's port
// and the public key to the form through update.ini. Server and form depend on the same Qt event
// loop, so a transfer advances only while a test waits in it.
struct Cert {
    QSslCertificate cert;
    QSslKey key;
};

// A fresh self-signed certificate for "localhost" from the openssl tool.
Cert makeCert(const QString& dir)
{
    const QString crt = dir + "/c.pem", key = dir + "/k.pem";
    QProcess p;
    // -nodes leaves the key file without a passphrase, so it can be read back below. The
    // alternative name must match the host in the download address, which is why update.ini says
    // localhost and not an IP address.
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days",
                        "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    p.waitForFinished(60000);
    QFile c(crt), k(key);
    Cert out;
    // If the tool is absent or fails, the files cannot be opened and the certificate stays null;
    // SetUp checks for that before a test body runs.
    if (c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly)) {
        out.cert = QSslCertificate(c.readAll(), QSsl::Pem);
        out.key = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
    }
    return out;
}

// Holds one key pair for its lifetime. Every Signer generates its own, so a second one stands for
// a publisher whose key is not in update.ini.
struct Signer {
    EVP_PKEY* key = nullptr;
    Signer() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~Signer() { EVP_PKEY_free(key); }
    QString publicHex() const
    {
        unsigned char raw[32];
        // Goes in as the room available and comes back as the bytes written. An Ed25519 public key
        // has 32 bytes, so the text is 64 hexadecimal digits.
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &len);
        return QByteArray(reinterpret_cast<char*>(raw), int(len)).toHex();
    }
    // The signature file of a published program: what it is, and the signature
    // over that line and the program.
    QByteArray signFile(const QByteArray& program, const QByteArray& version,
                        const QByteArray& name = "tarvolin_test_14") const
    {
        const QByteArray head = name + ' ' + version + '\n';
        // The signature covers the first line and the program joined together, so altering the
        // name, the version or a byte of the program breaks it. For version 14.0.0 the file is
        // "tarvolin_test_14 14.0.0", a line end, 128 hexadecimal digits and a line end.
        return head + sign(head + program).toHex() + '\n';
    }
    QByteArray sign(const QByteArray& data) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t len = sizeof sig;
        // Ed25519 takes no separate digest, hence the null, and signs the whole message in one
        // call instead of piece by piece.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<char*>(sig), int(len));
    }
};

// Answers GET requests from a table of paths; a path with stall set is
// never answered (onStall runs when it is asked for).
class HttpsServer : public QObject
{
  public:
    // Tests fill this as {status, body}, so these two fields must stay first; the others then keep
    // their defaults and give a normal, complete answer.
    struct Reply {
        int status = 200;
        QByteArray body;
        bool stall = false;
        int cutAt = -1;      // when set, only this much of the announced body is sent ...
        bool silent = false; // ... and then the server says nothing more instead of hanging up
    };
    explicit HttpsServer(const Cert& c)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(c.cert);
        conf.setPrivateKey(c.key);
        server.setSslConfiguration(conf);
        connect(&server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (auto* s = static_cast<QSslSocket*>(server.nextPendingConnection()))
                serve(s);
        });
        // Port 0 lets the system pick a free port, which the fixture then reads with port() and
        // writes to update.ini.
        server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }
    // Looked up at each request, so a test can change the answers while the server runs. An
    // unlisted path gets a 404.
    std::map<QByteArray, Reply> replies;
    std::vector<QByteArray> asked; // the paths asked for, in order
    std::function<void()> onStall;
    QSslServer server;

  private:
    void serve(QSslSocket* s)
    {
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        // One buffer for each connection, held by the handler, since serve() has returned long
        // before the bytes arrive.
        auto buf = std::make_shared<QByteArray>();
        connect(s, &QSslSocket::readyRead, s, [this, s, buf] {
            *buf += s->readAll();
            // A request may come in several pieces; nothing is answered until the blank line that
            // ends the headers is in.
            if (!buf->contains("\r\n\r\n"))
                return;
            // In "GET /path HTTP/1.1" the second word is the path.
            const QByteArray path = buf->split(' ').value(1);
            buf->clear();
            // Noted before the lookup, so missing and stalled paths are recorded as well.
            asked.push_back(path);
            auto it = replies.find(path);
            // A copy, so the reply in hand stays as it was even if onStall changes the table.
            const Reply r = it == replies.end() ? Reply{404, "missing"} : it->second;
            if (!r.stall)
                s->write("HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                         QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n");
            if (r.stall) {
                if (onStall)
                    onStall();
                return;
            }
            // The header has already announced the full body size. With cutAt at 20000 and a body
            // of 40000 bytes the client can tell that half is missing.
            s->write(r.cutAt >= 0 ? r.body.left(r.cutAt) : r.body);
            // Closing sends what is still buffered first. Without the close the client sees
            // neither more data nor an end, and only its own stall limit can finish the transfer.
            if (!r.silent)
                s->disconnectFromHost();
        });
    }
};

const char* const kUpdatePath = "/all_public/public_tarvolin/raw/branch/master/tarvolin_test_14";
const QString kDone = QStringLiteral("Обновление завершено! Перезапустите программу!");
const QString kUpdateError = QStringLiteral("Ошибка обновления!");

// Different seeds give different contents, so a comparison tells which program is in place: seed 1
// starts 1, 8, 15 and seed 5 starts 5, 12, 19.
QByteArray payload(int n, char seed)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Members are destroyed in reverse order, so the form goes before the server, the scripted dialogs
// and the folder it works with.
class UpdateE2e : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        certDir = new QTemporaryDir;
        trusted = new Cert(makeCert(certDir->path()));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificate(trusted->cert);
        // The default is set before any form or server exists. Certificate checking stays on; the
        // test certificate is merely added to the trusted ones, which lets the stranger's
        // certificate still be refused.
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    static void TearDownTestSuite()
    {
        delete trusted;
        delete certDir;
    }

    void SetUp() override
    {
        ASSERT_FALSE(trusted->cert.isNull());
        dir = tmp.path() + '/';
        writeFile(dir + "tarvolin_test_14", "old program");
        server = std::make_unique<HttpsServer>(*trusted);
        ASSERT_TRUE(server->server.isListening());
        // The server must be listening by now, because its port number goes into the file.
        configure(server->port(), signer.publicHex());
        form = std::make_unique<TFormUpdate47>(dir);
        form->setProgramVersion("14.0.0");
    }

    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // Tests call this again after the form exists and expect the next update to use the new
    // values.
    void configure(int port, const QString& key)
    {
        writeFile(dir + "update.ini", "[Update]\r\nHost=localhost:" + QByteArray::number(port) +
                                          "\r\nPublicKey=" + key.toLatin1() + "\r\n");
    }
    // Everything the program may find in its folder is as it was before the update.
    void expectUntouched(const std::string& name)
    {
        EXPECT_EQ(readAll(dir + "tarvolin_test_14"), "old program") << name;
        EXPECT_FALSE(QFile::exists(dir + "tarvolin_test_14_old")) << name;
        EXPECT_FALSE(QFile::exists(dir + "tarvolin_test_14n")) << name;
        // The form itself is never shown, so isVisible() would be false whatever the bar's state;
        // isVisibleTo() asks whether the bar would appear along with the form.
        EXPECT_FALSE(form->pb1->isVisibleTo(form.get())) << name;
        EXPECT_FALSE(form->WebCopy1->busy()) << name;
    }
    void publish(const QByteArray& program, const QByteArray& signature)
    {
        // Replaces the whole reply, so stall, cutAt and silent left by an earlier case are
        // switched off again.
        server->replies[kUpdatePath] = {200, program};
        server->replies[QByteArray(kUpdatePath) + ".sig"] = {200, signature};
    }
    // Clicks "Обновить" and waits (generously) for the outcome's message.
    QString update()
    {
        // The count is taken before the click, so a message shown during the click itself also
        // ends the wait.
        const size_t before = dlg.shown.size();
        form->Button1Click();
        // At most 300 waits of 50 ms, about 15 seconds; if nothing was shown by then the result is
        // an empty string, which matches no expected message.
        for (int i = 0; i < 300 && dlg.shown.size() == before; ++i)
            QTest::qWait(50);
        // The newest message wins: when a question is answered and the completion follows within
        // one wait, the caller gets the completion.
        return dlg.shown.size() > before ? dlg.shown.back().text : QString();
    }

    inline static QTemporaryDir* certDir = nullptr;
    inline static Cert* trusted = nullptr;
    QTemporaryDir tmp;
    QString dir;
    Signer signer;
    ScriptedDialogs dlg;
    std::unique_ptr<HttpsServer> server;
    std::unique_ptr<TFormUpdate47> form;
};

TEST_F(UpdateE2e, SignedDownloadSwapsInAndSecondUpdateReplacesOld)
{
    EXPECT_EQ(form->downloadUrl().toString(),
              QStringLiteral("https://localhost:%1%2").arg(server->port()).arg(kUpdatePath));
    const QByteArray v1 = payload(1500000, 1);
    publish(v1, signer.signFile(v1, "14.0.0")); // the same version is no downgrade
    ASSERT_EQ(update(), kDone);
    EXPECT_EQ(dlg.count(kDone), 1);
    EXPECT_EQ(dlg.shown.size(), 1u); // nothing asked
    EXPECT_FALSE(form->pb1->isVisibleTo(form.get()));
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), v1);
    EXPECT_EQ(readAll(dir + "tarvolin_test_14_old"), "old program");
    EXPECT_FALSE(QFile::exists(dir + "tarvolin_test_14n"));
    // The old file was created without execute permission, so this bit has to come from the
    // update.
    EXPECT_TRUE(QFile::permissions(dir + "tarvolin_test_14") & QFile::ExeOwner);

    const QByteArray v2 = payload(1000, 5);
    publish(v2, signer.signFile(v2, "14.1"));
    ASSERT_EQ(update(), kDone);
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), v2);
    // Only one earlier program is kept: the second update puts v1 where "old program" was.
    EXPECT_EQ(readAll(dir + "tarvolin_test_14_old"), v1);
}

// What the desktop was asked to open, instead of a file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Called by name through setUrlHandler, so it must remain a slot called open that takes a
    // single QUrl.
    void open(const QUrl& url) { opened << url; }
};

// The downloader's window after the file is in: it says so, "Отмена" has
// become "Закрыть", and both open buttons show the program's folder; nothing
// is started.
TEST_F(UpdateE2e, TheProgressWindowShowsTheCompletionAndWhereTheFileWent)
{
    const QByteArray v1 = payload(200000, 4);
    publish(v1, signer.signFile(v1, "14.1"));
    ASSERT_EQ(update(), kDone);
    WebCopyDialog* window = form->WebCopy1->progressDialog();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->completed());
    EXPECT_TRUE(window->text()->text().startsWith(QStringLiteral("Скачивание завершено\n")))
        << window->text()->text().toStdString();
    EXPECT_TRUE(window->text()->text().contains(QStringLiteral("Время : ")))
        << window->text()->text().toStdString();
    EXPECT_EQ(window->cancelButton()->text(), QStringLiteral("Закрыть"));
    ASSERT_TRUE(window->openFileButton()->isVisible());
    ASSERT_TRUE(window->openFolderButton()->isVisible());

    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    window->openFolderButton()->click();
    window->openFileButton()->click();
    // Removed before the catcher goes out of scope, and so that the next click takes the ordinary
    // route to the desktop.
    QDesktopServices::unsetUrlHandler("file");
    QStringList opened;
    for (const QUrl& u : desktop.opened)
        opened << u.toString();
    // dir ends in a slash, so absolutePath() gives the folder itself: "/tmp/x/" becomes "/tmp/x".
    // Without the slash it would give the parent.
    const QString folder = QUrl::fromLocalFile(QFileInfo(dir).absolutePath()).toString();
    EXPECT_EQ(opened, (QStringList{folder, folder})) << opened.join('|').toStdString();

    // A desktop with no file manager to start opens nothing, and says so.
    {
        QTemporaryDir nothing;
        const QByteArray path = qgetenv("PATH");
        // An empty folder as the search path leaves no program to be found by name. The variable
        // belongs to the whole process, so it is put back right after the click.
        qputenv("PATH", QFile::encodeName(nothing.path()));
        const size_t before = dlg.shown.size();
        window->openFolderButton()->click();
        qputenv("PATH", path);
        ASSERT_EQ(dlg.shown.size(), before + 1);
        EXPECT_EQ(dlg.shown.back().text,
                  QStringLiteral("Не удалось открыть папку %1").arg(QFileInfo(dir).absolutePath()));
    }

    window->cancelButton()->click(); // closes; there is nothing to cancel
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), v1);

    // The next download starts with "Отмена" and no open buttons.
    server->replies[kUpdatePath].stall = true;
    // Shows that the callback ran; otherwise the checks inside it could be skipped without a
    // failure.
    bool seen = false;
    server->onStall = [&] {
        seen = true;
        EXPECT_EQ(window->cancelButton()->text(), QStringLiteral("Отмена"));
        EXPECT_FALSE(window->openFileButton()->isVisible());
        window->cancelButton()->click();
    };
    // Not update(): a cancelled download shows no message, so that helper would wait out its full
    // time.
    form->Button1Click();
    for (int i = 0; i < 300 && form->WebCopy1->busy(); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UpdateE2e, FailuresLeaveTheProgramAlone)
{
    const QByteArray v1 = payload(40000, 3);
    Signer other;
    const QByteArray signedV1 = signer.signFile(v1, "14.2.0");
    // Only the readable version changes; the signature still belongs to the 14.2.0 line. As 15.0.0
    // is newer than the running 14.0.0, the question about older builds plays no part here.
    QByteArray relabelled = signedV1;
    relabelled.replace("14.2.0", "15.0.0");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message; // the start of the message shown
    } cases[] = {
        {"wrong signer", [&] { publish(v1, other.signFile(v1, "14.2.0")); }, kUpdateError},
        {"tampered", [&] { publish(v1 + "x", signedV1); }, kUpdateError},
        {"another version line than was signed", [&] { publish(v1, relabelled); }, kUpdateError},
        {"signed for another program", [&] { publish(v1, signer.signFile(v1, "14.2.0", "other_tool")); },
         kUpdateError},
        {"bare signature of the file alone", [&] { publish(v1, signer.sign(v1)); }, kUpdateError},
        {"no signature",
         [&] {
             // Assigning the whole table also drops the signature published by the cases before.
             server->replies = {{kUpdatePath, {200, v1}}};
         },
         kUpdateError},
        {"no file",
         [&] {
             server->replies = {{QByteArray(kUpdatePath) + ".sig", {200, signedV1}}};
         },
         kUpdateError},
        {"truncated",
         [&] {
             publish(v1, signedV1);
             server->replies[kUpdatePath].cutAt = 20000;
         },
         kUpdateError},
        {"refused", [&] { configure(1, signer.publicHex()); }, QStringLiteral("Ошибка соединения!")},
    };
    for (const Case& c : cases) {
        // Every case starts from working settings; its own arrange() then spoils one thing.
        configure(server->port(), signer.publicHex());
        c.arrange();
        const QString shown = update();
        EXPECT_TRUE(shown.startsWith(c.message)) << c.name << ": " << shown.toStdString();
        EXPECT_NE(shown, kDone) << c.name;
        expectUntouched(c.name);
    }
}

// Where to fetch from and how to check it come first: a missing or unusable
// setting is named, with its file, and nothing is fetched.
TEST_F(UpdateE2e, MissingSettingsAreNamedAndNothingIsFetched)
{
    const QByteArray v1 = payload(1000, 4);
    publish(v1, signer.signFile(v1, "14.2.0"));
    const QByteArray host = "Host=localhost:" + QByteArray::number(server->port()) + "\r\n";
    const QByteArray key = "PublicKey=" + signer.publicHex().toLatin1() + "\r\n";
    // The two unusable keys differ: "abcd" is hexadecimal but gives 2 bytes instead of 32, while
    // 64 letters z have the right length but are no digits.
    struct Case {
        const char* name;
        QByteArray ini; // nothing: no update.ini at all
        QStringList named;
    } cases[] = {
        {"no key", "[Update]\r\n" + host, {"PublicKey"}},
        {"empty key", "[Update]\r\n" + host + "PublicKey=\r\n", {"PublicKey"}},
        {"no host", "[Update]\r\n" + key, {"Host"}},
        {"neither", "[Update]\r\n", {"Host", "PublicKey"}},
        {"no update.ini", {}, {"Host", "PublicKey"}},
        {"key of the wrong size", "[Update]\r\n" + host + "PublicKey=abcd\r\n", {"PublicKey"}},
        {"key that is not hexadecimal",
         "[Update]\r\n" + host + "PublicKey=" + QByteArray(64, 'z') + "\r\n",
         {"PublicKey"}},
        {"host that is no address", "[Update]\r\nHost=local host\r\n" + key, {"Host"}},
    };
    for (const Case& c : cases) {
        QFile::remove(dir + "update.ini");
        if (!c.ini.isEmpty())
            writeFile(dir + "update.ini", c.ini);
        server->asked.clear();
        const QString shown = update();
        EXPECT_TRUE(shown.startsWith(kUpdateError)) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains("update.ini")) << c.name << ": " << shown.toStdString();
        for (const QString& k : c.named)
            EXPECT_TRUE(shown.contains(k)) << c.name << ": " << shown.toStdString();
        // Gives a request that was started all the same time to reach the server before the list
        // is checked.
        QTest::qWait(50);
        EXPECT_TRUE(server->asked.empty()) << c.name;
        EXPECT_EQ(form->ErrorLabel->text(), QString()) << c.name;
        expectUntouched(c.name);
    }
}

// A server that stops sending is given up on (here after 300 ms instead of
// 30 s), whether it never answers or goes quiet in the middle of the file.
TEST_F(UpdateE2e, AStalledServerEndsTheDownloadWithAMessage)
{
    form->WebCopy1->setStallLimitMs(300);
    const QByteArray v1 = payload(200000, 6);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"no answer to the signature",
         [&] { server->replies[QByteArray(kUpdatePath) + ".sig"].stall = true; }},
        {"quiet in the middle of the file",
         [&] {
             // A quarter of the 200000 bytes arrives and the connection stays open, so the
             // transfer stalls after it has made progress.
             server->replies[kUpdatePath].cutAt = 50000;
             server->replies[kUpdatePath].silent = true;
         }},
    };
    for (const Case& c : cases) {
        publish(v1, signer.signFile(v1, "14.2.0"));
        // Must follow publish(), which would otherwise switch the stall off again.
        c.arrange();
        const QString shown = update();
        EXPECT_TRUE(shown.startsWith(kUpdateError)) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("не присылает данных 0.3 с")))
            << c.name << ": " << shown.toStdString();
        expectUntouched(c.name);
    }
}

// The signed version is compared with the running one: an older build is
// installed only when the user answers Yes to a question that says so.
TEST_F(UpdateE2e, AnOlderSignedBuildIsInstalledOnlyOnYes)
{
    form->setProgramVersion("14.2.0");
    const QByteArray older = payload(30000, 8);
    publish(older, signer.signFile(older, "14.1.9"));

    // The answer is queued beforehand, as the question comes up while update() is waiting.
    dlg.answers = {Dialogs::Answer::No};
    const QString asked = update();
    ASSERT_EQ(dlg.shown.back().kind, "yesNo");
    EXPECT_EQ(dlg.shown.back().defaultButton, Dialogs::Answer::No); // Enter never installs it
    EXPECT_TRUE(asked.contains("14.1.9") && asked.contains("14.2.0")) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("старше"))) << asked.toStdString();
    EXPECT_EQ(dlg.shown.size(), 1u); // nothing more to say once the user said No
    expectUntouched("refused");

    dlg.answers = {Dialogs::Answer::Yes};
    ASSERT_EQ(update(), kDone);
    // Two messages come from this update: the question is the last but one, the completion the
    // last.
    EXPECT_EQ(dlg.shown[dlg.shown.size() - 2].kind, "yesNo");
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), older);
    EXPECT_EQ(readAll(dir + "tarvolin_test_14_old"), "old program");

    // Versions compare by their numbers: 14.10 is newer than 14.9, and no question is asked.
    form->setProgramVersion("14.9.0");
    const QByteArray newer = payload(30000, 9);
    // Compared as text, 14.10 would sort before 14.9.0 and bring up the question.
    publish(newer, signer.signFile(newer, "14.10"));
    const size_t before = dlg.shown.size();
    ASSERT_EQ(update(), kDone);
    EXPECT_EQ(dlg.shown.size(), before + 1);
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), newer);
}

TEST_F(UpdateE2e, UntrustedCertificateIsRefused)
{
    QTemporaryDir d;
    // Made for the same host name, so the only difference from the fixture's certificate is that
    // nobody trusts it.
    const Cert stranger = makeCert(d.path());
    HttpsServer untrusted(stranger);
    configure(untrusted.port(), signer.publicHex());
    const QByteArray v1 = payload(1000, 9);
    untrusted.replies[kUpdatePath] = {200, v1};
    // Signed with the expected key and a newer version, so the refusal can only come from the
    // connection.
    untrusted.replies[QByteArray(kUpdatePath) + ".sig"] = {200, signer.signFile(v1, "14.2.0")};
    const QString shown = update();
    EXPECT_TRUE(shown.startsWith(kUpdateError)) << shown.toStdString();
    EXPECT_GT(shown.size(), kUpdateError.size()); // with the reason
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), "old program");
}

TEST_F(UpdateE2e, CancelInProgressDialogLeavesStatusEmpty)
{
    const QByteArray v1 = payload(400000, 2);
    publish(v1, signer.signFile(v1, "14.2.0"));
    server->replies[kUpdatePath].stall = true;
    bool asked = false;
    // Runs from the server's read handler once the program file is requested, when the progress
    // window and bar must both be showing.
    server->onStall = [&] {
        asked = true;
        EXPECT_TRUE(form->WebCopy1->progressDialog()->isVisible());
        EXPECT_TRUE(form->pb1->isVisibleTo(form.get()));
        QPushButton* cancel = form->WebCopy1->progressDialog()->cancelButton();
        EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
        cancel->click();
    };
    form->Button1Click();
    // Read before the event loop runs again, so this is the text set by the click itself.
    EXPECT_EQ(form->ErrorLabel->text(), QStringLiteral("Старт..."));
    for (int i = 0; i < 300 && form->WebCopy1->busy(); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->WebCopy1->busy());
    EXPECT_EQ(form->ErrorLabel->text(), QString());
    EXPECT_FALSE(form->pb1->isVisibleTo(form.get()));
    EXPECT_FALSE(form->WebCopy1->progressDialog()->isVisible());
    // Cancelling is the user's own choice, so no message follows it.
    EXPECT_TRUE(dlg.shown.empty());
    EXPECT_EQ(readAll(dir + "tarvolin_test_14"), "old program");
    EXPECT_FALSE(QFile::exists(dir + "tarvolin_test_14_old"));
    EXPECT_FALSE(QFile::exists(dir + "tarvolin_test_14n"));
}

} // namespace

#include "test_update_e2e.moc"
