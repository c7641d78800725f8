#pragma once
// Checks that a downloaded program is the one its publisher signed.
#include <QByteArray>
#include <QString>

// publicKey: the publisher's Ed25519 public key, 32 bytes as 64 hex digits.
// signature: the 64-byte Ed25519 signature of the whole file.
// False for a bad key or signature, an unreadable file or a wrong signature.
bool VerifyEd25519File(const QString& path, const QByteArray& signature, const QString& publicKeyHex);
