/*
 * Reads the status bytes, writes one status byte from editor text with verification, and programs
 * a page-lock bit. After a verified write, both write paths read the full status again so the view
 * shows what the device now holds. AreaBusy for Status is paired through OnExit, so a thrown read
 * still clears it.
 */
#include "ops/StatusOps.h"

#include "device/Device.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/Crc8.h"
#include "link/Protocol.h"
#include "messages/Messages.h"
#include "ops/OnExit.h"

namespace zv {

StatusRead ReadStatus(OpTarget& target, OpObserver& observer) {
    StatusRead out;
    observer.AreaBusy(OpArea::Status, true);
    OnExit idle([&] { observer.AreaBusy(OpArea::Status, false); });
    out.ok = target.device.ReadStatus([&](int address, int value) {
        // Addresses outside the array are dropped instead of written, so a stray callback cannot
        // index past kStatusBytes.
        if (address < 0 || address >= kStatusBytes) {
            return;
        }
        out.bytes[static_cast<std::size_t>(address)] = value;
        observer.ByteArrived(OpArea::Status, address, value);
    });
    return out;
}

StatusWriteResult WriteStatusEntry(OpTarget& target, OpObserver& observer, int address,
                                   const QString& entry) {
    StatusWriteResult out;
    target.bus.SettleDelay(kStepWait);
    const int value = ValidateHexByte(entry);
    if (value == kNotAHexByte) {
        target.messages.Inform(NotAHexByteMessage(entry));
        out.outcome = StatusWrite::NotAHexByte;
        return out;
    }
    out.value = value;
    const std::optional<int> readBack = target.device.WriteStatusByte(address, value);
    if (!readBack) {
        // The outcome stays Failed, but value keeps the judged byte.
        return out;  // the CRC message has been shown
    }
    if (*readBack != value) {
        target.messages.Inform(kNotProgrammed);
        out.outcome = StatusWrite::NotProgrammed;
        return out;
    }
    out.outcome = StatusWrite::Written;
    observer.ByteArrived(OpArea::Status, address, value);
    out.status = ReadStatus(target, observer);
    return out;
}

ProtectResult ProgramProtectionBit(OpTarget& target, OpObserver& observer, int bit) {
    ProtectResult out;
    target.bus.SettleDelay(kStepWait);
    // bit indexes kPageLockBits directly and is not range-checked here.
    const int mask = kPageLockBits[static_cast<std::size_t>(bit)].mask;
    out.readBack = target.device.WriteStatusByte(kPageLockAddress, ProgramBitValue(mask));
    out.status = ReadStatus(target, observer);
    const std::optional<int>& lockByte = out.status.bytes[kPageLockAddress];
    // All three checks are needed: a failed re-read or a missing byte counts as not programmed.
    // For example, with mask 0x40 a byte of 0xBF gives 0xBF & 0x40 = 0, so the bit is programmed.
    out.programmed = out.status.ok && lockByte && (*lockByte & mask) == 0;
    return out;
}

}  // namespace zv
