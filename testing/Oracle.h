#pragma once

#include <QByteArray>

namespace zv::testing {

// SHA-1 and the keyed digest computed here, apart from the digest library, to check the tool
// and the emulated device against.
QByteArray Sha1(const QByteArray& bytes);
// SHA-1(key + SHA-1(key + message)), the bytes taken as given.
QByteArray KeyedDigest(const QByteArray& key, const QByteArray& message);

}  // namespace zv::testing
