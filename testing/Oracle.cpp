/*
 * Reference SHA-1 and a nested keyed SHA-1, built only on Qt's QCryptographicHash.
 */
#include "testing/Oracle.h"

#include <QCryptographicHash>

namespace zv::testing {

QByteArray Sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QByteArray KeyedDigest(const QByteArray& key, const QByteArray& message) {
    return Sha1(key + Sha1(key + message));
}

}  // namespace zv::testing
