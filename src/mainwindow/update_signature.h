#pragma once
// Checks that a downloaded program is the one its publisher signed, and which
// version the publisher signed it as.
//
// The signature file that goes with a published program is ASCII text of two
// lines:
//
//     <program name> <version>
//     <Ed25519 signature, 128 hexadecimal digits>
//
// The signature covers the first line, as "<program name> <version>" and one
// LF, followed by every byte of the program file; so neither the version nor
// the program it names can be changed without the publisher's key. A version
// is one to four decimal numbers separated by dots ("14.1.0").
#include <QByteArray>
#include <QString>

struct UpdateSignature {
    QString program;
    QString version;
    QByteArray signature; // 64 bytes
};

// Parses a signature file; false with *error set when it is not one.
bool ParseUpdateSignature(const QByteArray& file, UpdateSignature* out, QString* error);

// The bytes the signature covers ahead of the program file.
QByteArray UpdateSignedHead(const QString& program, const QString& version);

// Whether text is a version as above.
bool IsUpdateVersion(const QString& text);
// -1, 0 or 1 as version a is older than, the same as or newer than b (both valid).
int CompareUpdateVersions(const QString& a, const QString& b);

// publicKeyHex: the publisher's Ed25519 public key, 32 bytes as 64 hex digits.
bool IsEd25519PublicKey(const QString& publicKeyHex);

// Verifies the file at path against a signature file for the program named
// program. True with *version set when the publisher signed exactly this file
// as this program; otherwise false with *error saying why.
bool VerifyUpdateFile(const QString& path, const QByteArray& signatureFile, const QString& program,
                      const QString& publicKeyHex, QString* version, QString* error);
