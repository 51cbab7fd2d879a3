/*
 * Derives a device's key from a master secret and the device's ROM ID. LoadMasterSecret reads the
 * hex line from the master file, checks it and turns it into bytes. DerivedMessages runs
 * HKDF-SHA-256 twice with that secret, using the ROM ID's bytes as salt and a different info
 * string for each half, to build two messages. DerivedKey hands those two messages to KeyText. A
 * failure at any step returns nothing.
 */
#include "cli/MasterKey.h"

#include "cli/Secrets.h"
#include "hex/Hex.h"
#include "ops/AuthOps.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace zv::cli {

namespace {

// One deleter type serves both OpenSSL object types, so every early return below frees whatever
// was already fetched or created.
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// OSSL_PARAM takes non-const buffers; OpenSSL only reads them.
void* Buffer(const QByteArray& bytes) {
    return const_cast<char*>(bytes.constData());
}

// Index 0 gives the first message and index 1 the second; with the same key and salt, only the
// info string makes the two outputs differ.
const char* const kInfo[2] = {"zv3840 K0 message", "zv3840 K1 message"};

}  // namespace

std::optional<QByteArray> HkdfSha256(const QByteArray& inputKey, const QByteArray& salt,
                                     const QByteArray& info, int length) {
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(
        EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    // The length is checked after the fetch, so the unique_ptr still frees kdf. A zero or negative
    // length returns nothing rather than an empty array.
    if (!kdf || length <= 0) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) {
        return std::nullopt;
    }
    // The array is non-const because the utf8 constructor takes char*. A size of 0 lets OpenSSL
    // take the length from the terminator.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, Buffer(inputKey),
                                          static_cast<size_t>(inputKey.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Buffer(salt),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, Buffer(info),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, '\0');
    // The parameters go in with the derive call itself, so the digest, key, salt and info are set
    // on the context and the output is produced in one step.
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()),
                       static_cast<size_t>(length), params) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> LoadMasterSecret(const QString& path, QString* error) {
    const std::optional<QString> line =
        ReadSecretLine(path, QStringLiteral("--master-file"), error);
    if (!line) {
        return std::nullopt;
    }
    // Digits are checked before the count, so a file with stray characters gets its own message
    // rather than a length complaint.
    if (!AllHexDigits(*line)) {
        *error = QStringLiteral("--master-file: %1 must hold hexadecimal digits only").arg(path);
        return std::nullopt;
    }
    // For example, 31 digits fail as odd and too short, 32 digits give 16 bytes, and 34 digits
    // give 17 bytes.
    if (line->size() < 2 * kMinMasterBytes || line->size() % 2 != 0) {
        *error = QStringLiteral(
                     "--master-file: %1 must hold an even number of hexadecimal digits, at least "
                     "%2 (it holds %3)")
                     .arg(path)
                     .arg(2 * kMinMasterBytes)
                     .arg(line->size());
        return std::nullopt;
    }
    return BytesOfHexText(*line);
}

std::optional<std::array<Message, 2>> DerivedMessages(const QByteArray& master, const RomId& id) {
    QByteArray salt;
    // Each RomId element holds one byte value in an int; it is narrowed to char and appended in
    // the RomId's own order.
    for (int byte : id) {
        salt.append(static_cast<char>(byte));
    }
    std::array<Message, 2> messages;
    // Half 0 builds K0's message and half 1 builds K1's, each from its own kInfo string.
    for (int half = 0; half < 2; ++half) {
        const std::optional<QByteArray> bytes =
            HkdfSha256(master, salt, kInfo[half], Message::kSize);
        if (!bytes) {
            return std::nullopt;
        }
        // The output's bytes in order are the message text's pairs: the first goes to 0x13.
        messages[half] = Message::FromTextOrder(*bytes);
    }
    return messages;
}

std::optional<QString> DerivedKey(const QByteArray& master, const RomId& id) {
    const std::optional<std::array<Message, 2>> messages = DerivedMessages(master, id);
    if (!messages) {
        return std::nullopt;
    }
    // The two messages are passed in K0, K1 order with both flags set; KeyText decides the digit
    // order of the result.
    return KeyText({true, true}, {(*messages)[0], (*messages)[1]});
}

}  // namespace zv::cli
