#pragma once

#include "digest/Message.h"
#include "link/Link.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace zv::cli {

// Keys from one master secret: a device's two key messages are chosen from the master secret and
// its ROM ID, so its key can be computed again from those two alone, on the line and in the
// field. The README states the derivation for a product's firmware:
//
//   message(n) = first 20 bytes of HKDF-SHA-256 (RFC 5869) with
//                IKM  = the master secret's bytes (its hex digits read in pairs),
//                salt = the ROM ID's 8 bytes in screen order (the CRC byte first),
//                info = "zv3840 K0 message" (n = 0) or "zv3840 K1 message" (n = 1);
//   the output's first byte goes to message address 0x13 (the message text's first pair), so
//   Kn = the last 8 bytes of SHA-1 of those 20 bytes, and the key is K1 followed by K0.

// HKDF-SHA-256 (RFC 5869, extract then expand) as OpenSSL computes it; nothing when OpenSSL
// refuses (length above 255 * 32).
std::optional<QByteArray> HkdfSha256(const QByteArray& inputKey, const QByteArray& salt,
                                     const QByteArray& info, int length);

// A master secret is at least this many bytes (32 hex digits).
inline constexpr int kMinMasterBytes = 16;

// The master secret of --master-file: one line of at least 32 hex digits, an even number, in a
// file only its owner may read (ReadSecretLine). Nothing with *error (the digits never quoted).
std::optional<QByteArray> LoadMasterSecret(const QString& path, QString* error);

// The two key messages (K0's, K1's) for a device.
std::optional<std::array<Message, 2>> DerivedMessages(const QByteArray& master, const RomId& id);

// The device's key, 32 digits, K1 first: the halves the device programs from those messages.
std::optional<QString> DerivedKey(const QByteArray& master, const RomId& id);

}  // namespace zv::cli
