#pragma once

#include "device/Commands.h"
#include "device/Device.h"
#include "ops/Observer.h"

#include <QString>

#include <array>
#include <optional>

namespace zv {

class FractionSource;

// A 40-digit message text (message address 0x13 first) as the bytes by message address.
std::array<int, 20> MessageBytes(const QString& messageText);
// The bytes by message address as a 40-digit text, address 0x13 first.
QString MessageText(const std::array<int, 20>& bytes);

// The single CONTROL and message commands, as the AUTH page's buttons send them.
bool WriteControl(OpTarget& target, int value);
bool ProgramKeyHalf(OpTarget& target, int controlValue);
bool WriteMessage(OpTarget& target, const std::array<int, 20>& bytes);
// Refresh: CONTROL read; the value (the last one known when the read failed) is reported as
// ByteArrived(Control, 0, value), with the Control area busy meanwhile.
ReadResult ReadControl(OpTarget& target, OpObserver& observer);
// Read Digest: each byte reported as ByteArrived(Digest, address, value).
ReadResult ReadDigest(OpTarget& target, OpObserver& observer);

// The host's side of the check: KeyedDigest of the key and the message, laid out by digest
// address (hostBytes[n] is the pair for address n), compared with the device's texts. It passes
// only when the device's digest was read with its CRCs intact and every pair matches.
struct HostCheck {
    std::array<QString, 20> hostBytes;
    bool passed = false;
};
HostCheck CheckDigest(const QString& key, const QString& messageText,
                      const std::array<QString, 20>& deviceBytes, bool digestRead);

// The AUTH round on the message the device holds: CONTROL 0x01, then (Control busy) the CONTROL
// read, the digest read and the CONTROL value reported; then the host check. started is false
// when the CONTROL write failed: no verdict then.
struct AuthResult {
    bool started = false;
    bool digestRead = false;
    std::array<QString, 20> deviceBytes;  // by digest address; empty where none arrived
    HostCheck host;
};
AuthResult AuthRound(OpTarget& target, OpObserver& observer, const QString& key,
                     const QString& messageText);

// ---- Generate Key ----

struct KeyRequest {
    std::array<bool, 2> halves{true, true};  // K0, K1
    bool random = true;                      // else the typed texts
    // User input by half: the 20 boxes' texts by message address. Each is judged at its half's
    // turn, as the window does.
    std::array<std::array<QString, 20>, 2> typed;
    FractionSource* source = nullptr;  // random messages; nullptr: the system's generator
};

struct KeyResult {
    bool completed = false;      // every selected half was written, programmed and its lock sent
    bool refusedLocked = false;  // a selected half was locked already: nothing was programmed
    std::array<QString, 2> messages;  // by half; empty for a half not made
    QString key;                      // completed only: 32 digits, K1 first
    // completed only: a challenge-response round with the key passed.
    bool verified = false;
};

inline const QString kSelectAHalf =
    QStringLiteral("Select at least one key to be programmed before attempting to generate a key.");
inline const QString kBadTypedByte = QStringLiteral(
    "Ensure that valid hexbytes are entered to message corresponding to key that needs "
    "programming.");
inline const QString kKeyDiffers = QStringLiteral(
    "The device's key differs from the key shown: an authentication with the shown key failed. "
    "The shown key is unverified.");
inline const QString kKeyUnchecked = QStringLiteral(
    "The key shown could not be checked against the device. The shown key is unverified.");
inline const QString kProgrammedText[2] = {QStringLiteral("Lower 64 bits of key programmed."),
                                           QStringLiteral("Higher 64 bits of key programmed.")};

// The key text for the halves and their messages: a half not selected shows as 16 zeros.
QString KeyText(const std::array<bool, 2>& halves, const std::array<QString, 2>& messages);

// Generate Key: a 0.07 s pause, the lock bits read (a selected half that is locked refuses the
// run with nothing programmed), then per selected half its message written, the half programmed
// and its lock bit programmed. Once complete, the key is reported (KeyMade) and proved with one
// message write and AUTH round on a fresh random message: kKeyDiffers when the digests differ,
// kKeyUnchecked when the round could not be completed; KeyChecked tells the outcome. A half
// not selected counts as 16 zeros, so a run of one half proves only when the other half
// really is zero.
KeyResult GenerateKey(OpTarget& target, OpObserver& observer, const KeyRequest& request);

}  // namespace zv
