#pragma once

#include "digest/Message.h"

#include <QString>

#include <array>
#include <optional>

namespace zv {

// Checks on what the engineer types on the AUTH and KEY PGM pages. The host digest joins the
// texts as they stand, so a short box or a stray character would shift every later digit pair
// and give a wrong verdict; these checks run before any bus traffic.

// "Ensure that the Key is equivalent to 128 bits."
QString KeyLengthMessage();
// Refusal of a 32-character key that holds something other than hexadecimal digits.
QString KeyDigitsMessage();
// True when the key text is exactly 32 hexadecimal digits (either case).
bool IsKeyText(const QString& key);
// Why a typed key is refused (KeyLengthMessage when it is not 32 characters, else
// KeyDigitsMessage), or nothing when it is a key.
std::optional<QString> KeyRefusal(const QString& key);

// A message box's text as two upper-case digits: one or two hexadecimal digits are accepted
// ("a" gives "0A", "ab" gives "AB"); anything else (empty, blanks, "0x", three digits) gives
// nothing.
std::optional<QString> MessageByteText(const QString& text);
// Refusal of a message box, naming its message address.
QString MessageByteMessage(int address);

// The AUTH page's message boxes (by message address) as the message they hold, each box one or
// two hexadecimal digits (MessageByteText). Nothing when a box is not, with *refused the address
// of the first such box in reading order, address 0x13 first.
std::optional<Message> EnteredMessage(const std::array<QString, 20>& boxes, int* refused);

// The KEY PGM page's typed boxes of a half (by message address) as its message, each box judged
// by ValidateHexByte ("a" is 0x0A). Nothing when a box is not a hex byte.
std::optional<Message> TypedKeyMessage(const std::array<QString, 20>& boxes);

}  // namespace zv
