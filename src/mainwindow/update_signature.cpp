#include "update_signature.h"

#include "platform/plain_file.h"
#include "web_copy.h"

#include <QList>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace
{

// Pads with zeros to four parts, so "14.1" becomes 14, 1, 0, 0 and equals "14.1.0". A part that is
// not a number counts as 0, hence the callers' duty to pass valid versions.
QList<qint64> versionParts(const QString& v)
{
    QList<qint64> parts;
    for (const QString& p : v.split('.'))
        parts << p.toLongLong();
    while (parts.size() < 4)
        parts << 0;
    return parts;
}

// An empty text passes, so callers test the length as well. The test is needed because
// QByteArray::fromHex skips characters that are not hexadecimal instead of failing.
bool isHex(const QByteArray& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

bool IsUpdateVersion(const QString& text)
{
    // Nine digits at most per part keep each number well within qint64. "14..1" and "v14" do not
    // match.
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return re.match(text).hasMatch();
}

// Compares part by part as numbers, the first difference deciding: 14.10 is newer than 14.9,
// although as text it would sort before it.
int CompareUpdateVersions(const QString& a, const QString& b)
{
    const QList<qint64> x = versionParts(a), y = versionParts(b);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

bool IsEd25519PublicKey(const QString& publicKeyHex)
{
    const QByteArray hex = publicKeyHex.trimmed().toLatin1();
    return hex.size() == 64 && isHex(hex);
}

// Must reproduce the signed bytes exactly. "tarvolin_test_14" with "14.1.0" gives 16 + 1 + 6 + 1 =
// 24 bytes.
QByteArray UpdateSignedHead(const QString& program, const QString& version)
{
    return program.toLatin1() + ' ' + version.toLatin1() + '\n';
}

bool ParseUpdateSignature(const QByteArray& file, UpdateSignature* out, QString* error)
{
    // Trimming removes the CR of CRLF line ends, and empty lines at the end are dropped. An empty
    // line between the two still counts, making three lines, which is refused.
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    // value() gives an empty entry where a line is absent, so an empty file reaches the check
    // below without an index out of range. Two spaces in the first line split into three parts and
    // are refused.
    const QList<QByteArray> head = lines.value(0).split(' ');
    const QByteArray sig = lines.value(1);
    if (lines.size() != 2 || head.size() != 2 || head[0].isEmpty() || sig.size() != 128 || !isHex(sig)) {
        *error = QStringLiteral("Файл подписи не того вида: нужны строка «программа версия» и строка "
                                "подписи из 128 шестнадцатеричных цифр");
        return false;
    }
    const QString version = QString::fromLatin1(head[1]);
    if (!IsUpdateVersion(version)) {
        *error = QStringLiteral("Неверная версия в файле подписи: ") + version;
        return false;
    }
    out->program = QString::fromLatin1(head[0]);
    out->version = version;
    out->signature = QByteArray::fromHex(sig);
    return true;
}

bool VerifyUpdateFile(const QString& path, const QByteArray& signatureFile, const QString& program,
                      const QString& publicKeyHex, QString* version, QString* error)
{
    if (!IsEd25519PublicKey(publicKeyHex)) {
        *error = QStringLiteral("Открытый ключ не ключ Ed25519 из 64 шестнадцатеричных цифр");
        return false;
    }
    UpdateSignature sig;
    if (!ParseUpdateSignature(signatureFile, &sig, error))
        return false;
    if (sig.program != program) {
        *error = QStringLiteral("Подпись выпущена для другой программы: ") + sig.program;
        return false;
    }
    // No larger than the downloader lets a download grow.
    const PlainFileResult file = ReadPlainFile(path, WebCopy::kMaxFileSize);
    if (!file) {
        *error = file.message;
        return false;
    }
    const QByteArray data = UpdateSignedHead(sig.program, sig.version) + file.bytes;

    const QByteArray key = QByteArray::fromHex(publicKeyHex.trimmed().toLatin1());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool good =
        pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.signature.constData()),
                         size_t(sig.signature.size()),
                         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    if (!good) {
        *error = QStringLiteral("Подпись не сходится: файл изменён или подписан другим ключом");
        return false;
    }
    *version = sig.version;
    return true;
}
