#include "ops/AuthOps.h"

#include "digest/RandomMessage.h"
#include "link/Bus.h"
#include "link/Protocol.h"
#include "messages/Messages.h"
#include "ops/OnExit.h"
#include "ops/StatusOps.h"

#include <QStringList>

#include <algorithm>

namespace zv {

namespace {

// Per half: the CONTROL value that programs it and its lock bit in status byte 0x00.
struct Half {
    int control;
    int lockBit;
};
constexpr std::array<Half, 2> kHalves = {{{kControlProgK0, kLockK0}, {kControlProgK1, kLockK1}}};

const QString kUnprogrammedHalf = QStringLiteral("0000000000000000");

// The message as the device's message write takes it: byte n for message address n.
std::array<int, Message::kSize> DeviceBytes(const Message& message) {
    std::array<int, Message::kSize> bytes{};
    std::copy(message.ByAddress().begin(), message.ByAddress().end(), bytes.begin());
    return bytes;
}

// Whether a selected half is locked on the device already: it would not change, and a key the
// device does not hold would be shown. False when the run must not start; *lockedHalf then says
// whether a locked half (rather than a failed read) refused it.
bool SelectedHalvesUnlocked(OpTarget& target, OpObserver& observer,
                            const std::array<bool, 2>& halves, bool* lockedHalf) {
    std::optional<int> lockByte;
    const bool read = target.device.ReadStatus([&](int address, int value) {
        if (address == kPageLockAddress) {
            lockByte = value;
        }
    });
    if (!read || !lockByte) {
        target.messages.Inform(
            QStringLiteral("The key lock bits could not be read, so no key half was programmed."));
        return false;
    }
    QStringList locked;
    for (int half = 0; half < 2; ++half) {
        // LOCKKn reads 0 once programmed.
        if (halves[half] && (*lockByte & kHalves[half].lockBit) == 0) {
            locked << QStringLiteral("K%1").arg(half);
            observer.KeyHalfFoundLocked(half);
        }
    }
    if (locked.isEmpty()) {
        return true;
    }
    *lockedHalf = true;
    target.messages.Inform(
        QStringLiteral("%1 %2 locked on the device and cannot be programmed again. No key half "
                       "was programmed.")
            .arg(locked.join(QStringLiteral(" and ")),
                 locked.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
    return false;
}

// One half of a run: its message made and written, the half programmed and locked. False when
// the run stops (the message has been shown).
bool HandleHalf(OpTarget& target, OpObserver& observer, const KeyRequest& request, int half,
                KeyResult& result) {
    result.messages[half].reset();
    observer.KeyMessageChosen(half, std::nullopt);
    if (!request.halves[half]) {
        return true;
    }
    if (request.badEntry[half]) {
        target.messages.Inform(kBadTypedByte);
        return false;
    }
    result.messages[half] = request.messages[half] ? *request.messages[half]
                            : request.source       ? RandomMessage(*request.source)
                                                   : RandomMessage();
    const Message& message = *result.messages[half];
    observer.KeyMessageChosen(half, message);

    if (!target.device.WriteMessage(DeviceBytes(message), /*leadingWait=*/false)) {
        return false;
    }
    if (!target.device.ProgramKeyHalf(kHalves[half].control)) {
        return false;
    }
    observer.KeyHalfProgrammed(half);
    // A failed lock has shown its message; the half stays unlocked and the run goes on. The
    // read-back only tells the observer whether the lock took.
    const int lockBit = kHalves[half].lockBit;
    const std::optional<int> readBack =
        target.device.WriteStatusByte(kPageLockAddress, ProgramBitValue(lockBit));
    observer.KeyHalfLocked(half, readBack && (*readBack & lockBit) == 0);
    return true;
}

}  // namespace

bool WriteControl(OpTarget& target, int value) {
    return target.device.WriteControl(value);
}

bool ProgramKeyHalf(OpTarget& target, int controlValue) {
    return target.device.ProgramKeyHalf(controlValue);
}

bool WriteMessage(OpTarget& target, const Message& message) {
    return target.device.WriteMessage(DeviceBytes(message));
}

ReadResult ReadControl(OpTarget& target, OpObserver& observer) {
    observer.AreaBusy(OpArea::Control, true);
    OnExit idle([&] { observer.AreaBusy(OpArea::Control, false); });
    const ReadResult result = target.device.ReadControl();
    observer.ByteArrived(OpArea::Control, 0, target.device.ControlValue());
    return result;
}

ReadResult ReadDigest(OpTarget& target, OpObserver& observer) {
    return target.device.ReadDigest([&](int address, int value) {
        if (address >= 0 && address < Digest::kSize) {
            observer.ByteArrived(OpArea::Digest, address, value);
        }
    });
}

HostCheck Authenticate(const QString& key, const Message& message,
                       const std::optional<Digest>& device, bool digestRead) {
    HostCheck out;
    out.digest = KeyedDigest(key, message);
    out.passed = digestRead && device && *device == out.digest;
    return out;
}

AuthResult AuthRound(OpTarget& target, OpObserver& observer, const QString& key,
                     const Message& message) {
    AuthResult out;
    if (!target.device.WriteControl(kControlAuth)) {
        return out;
    }
    out.started = true;
    {
        observer.AreaBusy(OpArea::Control, true);
        OnExit idle([&] { observer.AreaBusy(OpArea::Control, false); });
        // A failed read has shown its message; the check below still runs, and fails.
        target.device.ReadControl();
        Digest device;
        int arrived = 0;
        out.digestRead = target.device.ReadDigest([&](int address, int value) {
            if (address >= 0 && address < Digest::kSize) {
                device.Set(address, static_cast<std::uint8_t>(value));
                ++arrived;
                observer.ByteArrived(OpArea::Digest, address, value);
            }
        }) == ReadResult::Ok;
        if (arrived == Digest::kSize) {
            out.device = device;
        }
        observer.ByteArrived(OpArea::Control, 0, target.device.ControlValue());
    }
    out.host = Authenticate(key, message, out.device, out.digestRead);
    return out;
}

ChallengeResult Challenge(OpTarget& target, OpObserver& observer, const QString& key,
                          const Message& message) {
    ChallengeResult out;
    out.written = WriteMessage(target, message);
    if (out.written) {
        out.round = AuthRound(target, observer, key, message);
    }
    return out;
}

QString KeyText(const std::array<bool, 2>& halves,
                const std::array<std::optional<Message>, 2>& messages) {
    QString key;
    for (int half = 0; half < 2; ++half) {
        key.prepend(halves[half] ? KeyHalfFromMessage(messages[half].value_or(Message()))
                                 : kUnprogrammedHalf);
    }
    return key;
}

KeyResult GenerateKey(OpTarget& target, OpObserver& observer, const KeyRequest& request) {
    KeyResult result;
    target.bus.SettleDelay(kStepWait);
    if (!SelectedHalvesUnlocked(target, observer, request.halves, &result.refusedLocked)) {
        return result;
    }
    for (int half = 0; half < 2; ++half) {
        if (!HandleHalf(target, observer, request, half, result)) {
            return result;
        }
    }
    result.completed = true;
    result.key = KeyText(request.halves, result.messages);
    observer.KeyMade(result.key);

    // Proof that the device holds the key made: a half can differ from it, e.g. when it was
    // programmed before without its lock (the device keeps old AND new).
    const Message challenge =
        request.source != nullptr ? RandomMessage(*request.source) : RandomMessage();
    OpObserver none;  // the round's bytes are not the view's to draw
    const ChallengeResult proof = Challenge(target, none, result.key, challenge);
    const bool checked = proof.written && proof.round.started && proof.round.digestRead;
    result.verified = proof.round.host.passed;
    if (!result.verified) {
        target.messages.Inform(checked ? kKeyDiffers : kKeyUnchecked);
    }
    observer.KeyChecked(result.verified);
    return result;
}

}  // namespace zv
