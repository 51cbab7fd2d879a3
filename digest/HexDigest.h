#pragma once

#include <QByteArray>
#include <QString>

namespace zv {

// SHA-1 (FIPS 180) of the bytes as 40 upper-case hexadecimal digits.
QString Sha1HexDigest(const QByteArray& bytes);

// The zv3840's digest: SHA-1(K || SHA-1(K || M)) over exactly 36 bytes each time (not HMAC).
// key: 32 digits (K1 then K0); message: 40 digits, message address 0x13 first.
// Returns 40 upper-case digits, digest address 0x13 first.
QString KeyedDigest(const QString& key, const QString& message);

// The key half the device programs from a message: the last 16 digits of SHA-1(M), upper case.
QString KeyHalfFromMessage(const QString& message);

}  // namespace zv
