#pragma once

#include <QByteArray>
#include <QString>

namespace zv {

// 0..15 for an ASCII hexadecimal digit (either case), -1 for anything else.
int HexDigitValue(QChar c);

// Hexadecimal text to bytes: byte k is the value of the k-th digit pair from the start of the
// text (either case; blanks, tabs and line feeds skipped; the first other non-hex character ends
// the pair; missing pairs give 0). Always returns exactly count bytes (none for count <= 0).
QByteArray str2byte(const QString& text, int count);

// SHA-1 (FIPS 180) of the bytes as 40 upper-case hexadecimal digits.
QString Sha1HexDigest(const QByteArray& bytes);

// The zv3840's digest: SHA-1(K || SHA-1(K || M)) over exactly 36 bytes each time (not HMAC).
// key: 32 digits (K1 then K0); message: 40 digits, message address 0x13 first.
// Returns 40 upper-case digits, digest address 0x13 first.
QString KeyedDigest(const QString& key, const QString& message);

// The key half the device programs from a message: the last 16 digits of SHA-1(M), upper case.
QString KeyHalfFromMessage(const QString& message);

}  // namespace zv
