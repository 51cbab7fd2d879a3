#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace zv {

// Twenty bytes held by address 0x00 to 0x13, as the device holds its message and its digest.
// Their text form, in which the pages show them and the host digest reads them, is 40
// hexadecimal digits with the byte of address 0x13 first and that of 0x00 last: digit pair j
// belongs to address 19 - j. That order is written here and nowhere else.
template <typename Tag>
class AddressedBytes {
public:
    static constexpr int kSize = 20;
    using Bytes = std::array<std::uint8_t, kSize>;

    AddressedBytes() = default;  // all zero
    explicit AddressedBytes(const Bytes& byAddress) : bytes_(byAddress) {}

    // The text form: exactly 40 hexadecimal digits, either case; nothing for anything else.
    static std::optional<AddressedBytes> FromText(QStringView text);
    // The bytes in text order (address 0x13 first), as SHA-1 gives a digest. Exactly 20 bytes;
    // missing ones count as 0.
    static AddressedBytes FromTextOrder(const QByteArray& bytes);

    // 40 upper-case digits, address 0x13 first.
    QString Text() const;
    // The 20 bytes in text order, address 0x13 first: what SHA-1 reads.
    QByteArray TextOrder() const;

    std::uint8_t operator[](int address) const { return bytes_[static_cast<std::size_t>(address)]; }
    void Set(int address, std::uint8_t value) { bytes_[static_cast<std::size_t>(address)] = value; }
    const Bytes& ByAddress() const { return bytes_; }

    friend bool operator==(const AddressedBytes&, const AddressedBytes&) = default;

private:
    Bytes bytes_{};
};

struct MessageTag;
struct DigestTag;

// The 160-bit message of the device's message area, by message address.
using Message = AddressedBytes<MessageTag>;
// A 160-bit digest, by digest address.
using Digest = AddressedBytes<DigestTag>;

extern template class AddressedBytes<MessageTag>;
extern template class AddressedBytes<DigestTag>;

// The key half the device programs from a message: the last 8 bytes of SHA-1 of its 20 bytes in
// text order, as 16 upper-case digits.
QString KeyHalfFromMessage(const Message& message);

// The device's digest of a message under a key: SHA-1(K || SHA-1(K || M)), M in text order.
// key: 32 hexadecimal digits, K1 first (callers check it; other texts give the bytes str2byte
// reads from them).
Digest KeyedDigest(const QString& key, const Message& message);

}  // namespace zv
