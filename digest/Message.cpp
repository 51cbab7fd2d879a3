/*
 * Converts twenty device bytes between address order and text order, where digit pair j belongs to
 * address 19 - j, and builds the key half and keyed digest on top of that. FromText checks the
 * length and hex digits, then FromTextOrder reverses the pairs; TextOrder and Text go back the
 * other way. The explicit instantiations supply the code that the header's extern declarations
 * refer to.
 */
#include "digest/Message.h"

#include "digest/HexDigest.h"
#include "hex/Hex.h"

#include <QCryptographicHash>

namespace zv {

namespace {

// Digit pair j of the text belongs to address 19 - j, and the other way round.
constexpr std::size_t PairOf(int address) {
    // Address 0x13 maps to pair 0 and address 0x00 to pair 19; the map is its own inverse.
    return static_cast<std::size_t>(19 - address);
}

QByteArray Sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

}  // namespace

template <typename Tag>
std::optional<AddressedBytes<Tag>> AddressedBytes<Tag>::FromText(QStringView text) {
    if (text.size() != 2 * kSize) {
        return std::nullopt;
    }
    const std::optional<QByteArray> inOrder = BytesOfHexText(text);
    if (!inOrder) {
        return std::nullopt;
    }
    return FromTextOrder(*inOrder);
}

template <typename Tag>
AddressedBytes<Tag> AddressedBytes<Tag>::FromTextOrder(const QByteArray& bytes) {
    AddressedBytes out;
    for (int a = 0; a < kSize; ++a) {
        const qsizetype j = static_cast<qsizetype>(PairOf(a));
        out.bytes_[static_cast<std::size_t>(a)] =
            j < bytes.size() ? static_cast<std::uint8_t>(bytes[j]) : 0;
    }
    return out;
}

template <typename Tag>
QByteArray AddressedBytes<Tag>::TextOrder() const {
    QByteArray out(kSize, '\0');
    for (int a = 0; a < kSize; ++a) {
        out[static_cast<qsizetype>(PairOf(a))] = static_cast<char>(bytes_[a]);
    }
    return out;
}

template <typename Tag>
QString AddressedBytes<Tag>::Text() const {
    return HexText(TextOrder());
}

template class AddressedBytes<MessageTag>;
template class AddressedBytes<DigestTag>;

QString KeyHalfFromMessage(const Message& message) {
    return KeyHalfFromMessage(message.Text());
}

Digest KeyedDigest(const QString& key, const Message& message) {
    constexpr int kKeyBytes = 16;
    const QByteArray k = str2byte(key, kKeyBytes);
    // Works on raw bytes throughout: the 16 key bytes str2byte reads, then the message in text
    // order. The outer SHA-1 output is in text order, so FromTextOrder reverses it into digest
    // addresses.
    return Digest::FromTextOrder(Sha1(k + Sha1(k + message.TextOrder())));
}

}  // namespace zv
