#include "ops/AuthOps.h"

#include "digest/HexDigest.h"
#include "digest/RandomMessage.h"
#include "link/Bus.h"
#include "link/HexByte.h"
#include "link/HexEntry.h"
#include "link/Messages.h"
#include "link/Protocol.h"
#include "ops/OnExit.h"
#include "ops/StatusOps.h"

#include <QStringList>

namespace zv {

namespace {

// Per half: the CONTROL value that programs it and the status 0x00 value that locks it (that
// value inverted: it clears exactly LOCKK0 or LOCKK1).
struct Half {
    int control;
    int lock;
};
constexpr std::array<Half, 2> kHalves = {
    {{kControlProgK0, ProgramBitValue(kLockK0)}, {kControlProgK1, ProgramBitValue(kLockK1)}}};

const QString kUnprogrammedHalf = QStringLiteral("0000000000000000");

// Whether a selected half is locked on the device already: it would not change, and a key the
// device does not hold would be shown. False when the run must not start; *lockedHalf then says
// whether a locked half (rather than a failed read) refused it.
bool SelectedHalvesUnlocked(OpTarget& target, const std::array<bool, 2>& halves, bool* lockedHalf) {
    std::optional<int> lockByte;
    const bool read = target.device.ReadStatus([&](int address, int value) {
        if (address == 0) {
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
        // LOCKKn reads 0 once programmed; the lock value clears exactly that bit.
        const int lockBit = ~kHalves[half].lock & 0xFF;
        if (halves[half] && (*lockByte & lockBit) == 0) {
            locked << QStringLiteral("K%1").arg(half);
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

// The typed boxes of a half as a message text, each rewritten as two digits; nothing after the
// refusal when a box is not a hex byte.
std::optional<QString> TypedMessage(Messages& messages, const std::array<QString, 20>& boxes) {
    std::array<int, 20> values{};
    for (int n = 0; n < 20; ++n) {
        values[n] = ValidateHexByte(boxes[n]);
        if (values[n] == kNotAHexByte) {
            messages.Inform(kBadTypedByte);
            return std::nullopt;
        }
    }
    return MessageText(values);
}

// One half of a run: its message made and written, the half programmed and locked. False when
// the run stops (the message has been shown).
bool HandleHalf(OpTarget& target, OpObserver& observer, const KeyRequest& request, int half,
                KeyResult& result) {
    const bool selected = request.halves[half];
    result.messages[half].clear();
    observer.KeyMessageChosen(half, QString());
    if (!selected) {
        return true;
    }
    if (request.random) {
        // The first byte made is the first pair: the byte for message address 0x13.
        result.messages[half] = request.source != nullptr ? RandomMessageText(20, *request.source)
                                                          : RandomMessageText(20);
    } else {
        const std::optional<QString> typed = TypedMessage(target.messages, request.typed[half]);
        if (!typed) {
            return false;
        }
        result.messages[half] = *typed;
    }
    observer.KeyMessageChosen(half, result.messages[half]);

    if (!target.device.WriteMessage(MessageBytes(result.messages[half]), /*leadingWait=*/false)) {
        return false;
    }
    if (!target.device.ProgramKeyHalf(kHalves[half].control)) {
        return false;
    }
    observer.KeyHalfProgrammed(half);
    // A failed lock has shown its message; the half stays unlocked and the run goes on. The
    // read-back only tells the observer whether the lock took.
    const std::optional<int> readBack = target.device.WriteStatusByte(0x00, kHalves[half].lock);
    const int lockBit = ~kHalves[half].lock & 0xFF;
    observer.KeyHalfLocked(half, readBack && (*readBack & lockBit) == 0);
    return true;
}

}  // namespace

std::array<int, 20> MessageBytes(const QString& messageText) {
    // Message address a gets digit pair 19 - a.
    const QByteArray pairs = str2byte(messageText, 20);
    std::array<int, 20> bytes{};
    for (int a = 0; a < 20; ++a) {
        bytes[a] = static_cast<unsigned char>(pairs[19 - a]);
    }
    return bytes;
}

QString MessageText(const std::array<int, 20>& bytes) {
    QString text;
    for (int a = 19; a >= 0; --a) {
        text += HexByte(bytes[a]);
    }
    return text;
}

bool WriteControl(OpTarget& target, int value) {
    return target.device.WriteControl(value);
}

bool ProgramKeyHalf(OpTarget& target, int controlValue) {
    return target.device.ProgramKeyHalf(controlValue);
}

bool WriteMessage(OpTarget& target, const std::array<int, 20>& bytes) {
    return target.device.WriteMessage(bytes);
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
        if (address >= 0 && address < 20) {
            observer.ByteArrived(OpArea::Digest, address, value);
        }
    });
}

HostCheck CheckDigest(const QString& key, const QString& messageText,
                      const std::array<QString, 20>& deviceBytes, bool digestRead) {
    HostCheck out;
    const QString host = KeyedDigest(key, messageText);
    // Bytes left from an earlier read, or bytes that failed their CRC, are no answer from the
    // device: they may show the comparison, never pass it.
    out.passed = digestRead;
    for (int n = 0; n < 20; ++n) {
        // Pair j of the digest text belongs to digest address 19 - j.
        out.hostBytes[n] = host.mid(38 - 2 * n, 2);
        if (deviceBytes[n] != out.hostBytes[n]) {
            out.passed = false;
        }
    }
    return out;
}

AuthResult AuthRound(OpTarget& target, OpObserver& observer, const QString& key,
                     const QString& messageText) {
    AuthResult out;
    if (!target.device.WriteControl(kControlAuth)) {
        return out;
    }
    out.started = true;
    {
        observer.AreaBusy(OpArea::Control, true);
        OnExit idle([&] { observer.AreaBusy(OpArea::Control, false); });
        // A failed read has shown its message; the check below still compares what arrived.
        target.device.ReadControl();
        out.digestRead = target.device.ReadDigest([&](int address, int value) {
            if (address >= 0 && address < 20) {
                out.deviceBytes[address] = HexByte(value);
                observer.ByteArrived(OpArea::Digest, address, value);
            }
        }) == ReadResult::Ok;
        observer.ByteArrived(OpArea::Control, 0, target.device.ControlValue());
    }
    out.host = CheckDigest(key, messageText, out.deviceBytes, out.digestRead);
    return out;
}

QString KeyText(const std::array<bool, 2>& halves, const std::array<QString, 2>& messages) {
    QString key;
    for (int half = 0; half < 2; ++half) {
        key.prepend(halves[half] ? KeyHalfFromMessage(messages[half]) : kUnprogrammedHalf);
    }
    return key.toUpper();
}

KeyResult GenerateKey(OpTarget& target, OpObserver& observer, const KeyRequest& request) {
    KeyResult result;
    target.bus.SettleDelay(kStepWait);
    if (!SelectedHalvesUnlocked(target, request.halves, &result.refusedLocked)) {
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
    const QString challenge =
        request.source != nullptr ? RandomMessageText(20, *request.source) : RandomMessageText(20);
    OpObserver none;  // the round's bytes are not the view's to draw
    bool checked = false;
    if (target.device.WriteMessage(MessageBytes(challenge))) {
        const AuthResult round = AuthRound(target, none, result.key, challenge);
        checked = round.started && round.digestRead;
        result.verified = round.host.passed;
    }
    if (!result.verified) {
        target.messages.Inform(checked ? kKeyDiffers : kKeyUnchecked);
    }
    observer.KeyChecked(result.verified);
    return result;
}

}  // namespace zv
