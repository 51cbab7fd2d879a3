#pragma once

#include "device/Commands.h"
#include "ops/Observer.h"

#include <QString>

#include <array>
#include <optional>

namespace zv {

inline const QString kNotProgrammed = QStringLiteral("Data was not programmed correctly.");

// The eight status bytes (the Status area busy meanwhile); each reported to the observer
// (OpArea::Status) as it arrives, so the bytes stay visible when the data CRC then fails.
struct StatusRead {
    bool ok = false;
    std::array<std::optional<int>, kStatusBytes> bytes{};
};
StatusRead ReadStatus(OpTarget& target, OpObserver& observer);

// The status editor's write of address 0x00..0x06: a 0.07 s pause, the entry judged (refused
// with "... is not a valid hex byte", nothing sent), the byte programmed; a read-back that
// differs shows kNotProgrammed. Once verified, the byte is reported (ByteArrived, Status) and the
// status is read again.
enum class StatusWrite { NotAHexByte, Failed, NotProgrammed, Written };
struct StatusWriteResult {
    StatusWrite outcome = StatusWrite::Failed;
    int value = 0;      // the entry's byte, once judged a hex byte
    StatusRead status;  // the read after a verified write
};
StatusWriteResult WriteStatusEntry(OpTarget& target, OpObserver& observer, int address,
                                   const QString& entry);

// Programs one bit of status byte 0x00 (0..7; the others are written as 1, which leaves them)
// after a 0.07 s pause, then reads the status again. The read-back is not judged here: the
// re-read shows what the device holds.
struct ProtectResult {
    std::optional<int> readBack;
    StatusRead status;
    // The re-read's byte 0x00 has the bit programmed (0).
    bool programmed = false;
};
ProtectResult ProgramProtectionBit(OpTarget& target, OpObserver& observer, int bit);

}  // namespace zv
