/*
 * Checks the text typed for a 128-bit key and for message boxes before any device traffic. Key
 * checks test length before digits, so the length refusal wins. MessageByteText turns each box
 * into two upper-case digits, and EnteredMessage parses that text into a Message, naming the first
 * bad box. TypedKeyMessage judges boxes with ValidateHexByte instead and reports only failure.
 */
#include "ops/AuthEntry.h"

#include "hex/Hex.h"

namespace zv {

QString KeyLengthMessage() {
    return QStringLiteral("Ensure that the Key is equivalent to 128 bits.");
}

QString KeyDigitsMessage() {
    return QStringLiteral("The Key must consist of hexadecimal digits only (0 to 9, A to F).");
}

bool IsKeyText(const QString& key) {
    return key.size() == 32 && AllHexDigits(key);
}

std::optional<QString> KeyRefusal(const QString& key) {
    if (key.size() != 32) {
        return KeyLengthMessage();
    }
    // The length is already 32 here, so this fails only on a non-hex character.
    if (!IsKeyText(key)) {
        return KeyDigitsMessage();
    }
    return std::nullopt;
}

std::optional<QString> MessageByteText(const QString& text) {
    if (text.isEmpty() || text.size() > 2 || !AllHexDigits(text)) {
        return std::nullopt;
    }
    return HexByte(LeadingHexValue(text));
}

QString MessageByteMessage(int address) {
    return QStringLiteral("The message byte at address 0x%1 must be one or two hexadecimal digits.")
        .arg(HexByte(address));
}

std::optional<Message> EnteredMessage(const std::array<QString, 20>& boxes, int* refused) {
    Message message;
    // Going down from the highest address makes *refused the highest-addressed bad box; refused
    // must be non-null.
    for (int a = Message::kSize - 1; a >= 0; --a) {
        const std::optional<QString> text = MessageByteText(boxes[static_cast<std::size_t>(a)]);
        if (!text) {
            *refused = a;
            return std::nullopt;
        }
        message.Set(a, static_cast<std::uint8_t>(LeadingHexValue(*text)));
    }
    return message;
}

std::optional<Message> TypedKeyMessage(const std::array<QString, 20>& boxes) {
    Message message;
    for (int a = 0; a < Message::kSize; ++a) {
        const int value = ValidateHexByte(boxes[static_cast<std::size_t>(a)]);
        if (value == kNotAHexByte) {
            return std::nullopt;
        }
        message.Set(a, static_cast<std::uint8_t>(value));
    }
    return message;
}

}  // namespace zv
