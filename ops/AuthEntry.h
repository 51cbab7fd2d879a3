#pragma once

#include <QString>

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

// A message box's text as two upper-case digits: one or two hexadecimal digits are accepted
// ("a" gives "0A", "ab" gives "AB"); anything else (empty, blanks, "0x", three digits) gives
// nothing.
std::optional<QString> MessageByteText(const QString& text);
// Refusal of a message box, naming its message address.
QString MessageByteMessage(int address);

}  // namespace zv
