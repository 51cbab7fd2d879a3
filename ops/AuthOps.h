#pragma once

#include "device/Commands.h"
#include "device/Device.h"
#include "digest/Message.h"
#include "ops/Observer.h"

#include <QString>

#include <array>
#include <optional>

namespace zv {

class FractionSource;

// The single CONTROL and message commands, as the AUTH page's buttons send them.
bool WriteControl(OpTarget& target, int value);
bool ProgramKeyHalf(OpTarget& target, int controlValue);
bool WriteMessage(OpTarget& target, const Message& message);
// Refresh: CONTROL read; the value (the last one known when the read failed) is reported as
// ByteArrived(Control, 0, value), with the Control area busy meanwhile.
ReadResult ReadControl(OpTarget& target, OpObserver& observer);
// Read Digest: each byte reported as ByteArrived(Digest, address, value).
ReadResult ReadDigest(OpTarget& target, OpObserver& observer);

// The host check (Authenticate): the keyed digest of the key and the message, compared byte by
// byte with the digest the device sent. It passes only when the device's digest arrived with its
// CRCs intact and equals the host's: bytes left from an earlier read, or bytes that failed their
// CRC, are no answer from the device.
struct HostCheck {
    Digest digest;  // the host's
    bool passed = false;
};
HostCheck Authenticate(const QString& key, const Message& message,
                       const std::optional<Digest>& device, bool digestRead);

// The AUTH round on the message the device holds: CONTROL 0x01, then (Control busy) the CONTROL
// read, the digest read and the CONTROL value reported; then the host check of the key and the
// message. started is false when the CONTROL write failed: no verdict then.
struct AuthResult {
    bool started = false;
    bool digestRead = false;       // the digest arrived with its CRCs intact
    std::optional<Digest> device;  // the digest bytes the device sent, when they arrived
    HostCheck host;
};
AuthResult AuthRound(OpTarget& target, OpObserver& observer, const QString& key,
                     const Message& message);

// A challenge: the message written, then the AUTH round on it. written is false when the message
// write failed (its message has been shown): no round then.
struct ChallengeResult {
    bool written = false;
    AuthResult round;
};
ChallengeResult Challenge(OpTarget& target, OpObserver& observer, const QString& key,
                          const Message& message);

// ---- Generate Key ----

struct KeyRequest {
    std::array<bool, 2> halves{true, true};  // K0, K1
    // By half: the message it is programmed from; nothing: one drawn at random at its turn.
    std::array<std::optional<Message>, 2> messages;
    // By half: its typed message held a box that is not a hex byte. The run stops at that
    // half's turn with kBadTypedByte, after the halves before it were programmed, as the window
    // does.
    std::array<bool, 2> badEntry{false, false};
    FractionSource* source = nullptr;  // random messages; nullptr: the system's generator
};

struct KeyResult {
    bool completed = false;      // every selected half was written, programmed and its lock sent
    bool refusedLocked = false;  // a selected half was locked already: nothing was programmed
    std::array<std::optional<Message>, 2> messages;  // by half; nothing for a half not made
    QString key;                                     // completed only: 32 digits, K1 first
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

// The key text for the halves and their messages: a half not selected shows as 16 zeros, a
// selected half without a message as the half of twenty zero bytes.
QString KeyText(const std::array<bool, 2>& halves,
                const std::array<std::optional<Message>, 2>& messages);

// Generate Key: a 0.07 s pause, the lock bits read (a selected half that is locked refuses the
// run with nothing programmed), then per selected half its message written, the half programmed
// and its lock bit programmed. Once complete, the key is reported (KeyMade) and proved with one
// message write and AUTH round on a fresh random message: kKeyDiffers when the digests differ,
// kKeyUnchecked when the round could not be completed; KeyChecked tells the outcome. A half
// not selected counts as 16 zeros, so a run of one half proves only when the other half
// really is zero.
KeyResult GenerateKey(OpTarget& target, OpObserver& observer, const KeyRequest& request);

}  // namespace zv
