/*
 * Reads the OTP and EEPROM areas into byte lists, writes single entries and whole tables of hex
 * texts, and turns byte lists into file texts for comparison. A read resets the bus, then reads
 * block by block. The device's page buffer is copied into the result and shown to the observer one
 * byte at a time. A frame CRC mismatch ends the read, while a data CRC mismatch is kept as the
 * result and the read goes on. A bulk write is split in two: PlanWrite checks every area's texts,
 * and only then does WriteAreas send the blocks in order. OnExit guards close each observer
 * Started/Ended pair and the progress on every path, thrown adapter errors included.
 */
#include "ops/MemoryOps.h"

#include "device/Commands.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/Protocol.h"
#include "messages/Messages.h"
#include "ops/OnExit.h"

#include <optional>

namespace zv {

namespace {

// Eeprom breaks out of the switch, so it shares the trailing return with any value the switch does
// not list.
OpArea OpAreaOf(MemoryArea area) {
    switch (area) {
        case MemoryArea::Otp:
            return OpArea::Otp;
        case MemoryArea::Page4:
            return OpArea::Page4;
        case MemoryArea::Eeprom:
            break;
    }
    return OpArea::Eeprom;
}

// The first count bytes of PageBuffer, reported from address on, each with its mark on for
// showWait.
void ShowPageBuffer(OpTarget& target, OpObserver& observer, OpArea area, int address, int count,
                    double showWait, std::vector<int>& bytes) {
    // Only indices 0..count-1 are used, taken from what the last read command left in the buffer;
    // address only offsets the reported addresses, not the buffer index.
    const auto& buffer = target.device.PageBuffer();
    // The flashes are display pacing with no bus step between them: each ends at its deadline
    // counted from the first, so a late wake-up is not added to the next.
    Clock& clock = target.bus.clock();
    // With showWait 0.01 and a start at t, the waits aim to end at t+0.01, t+0.02, t+0.03 and so
    // on; a wake-up at t+0.013 for the second byte passes 0.003 as lateness.
    double due = clock.Now();
    for (int j = 0; j < count; ++j) {
        const int value = buffer[static_cast<std::size_t>(j)];
        bytes.push_back(value);
        observer.ByteArrived(area, address + j, value);
        observer.ByteStarted(area, address + j);
        // The mark is opened after ByteArrived and closed at the end of each pass, also when
        // PacedDelay throws; with showWait 0 it opens and closes at once.
        OnExit ended([&] { observer.ByteEnded(area, address + j); });
        if (showWait > 0.0) {
            target.bus.PacedDelay(showWait, clock.Now() - due);
            due += showWait;
        }
    }
}

// The read commands' blocks: the OTP area is read a page at a time.
constexpr int kPageBytes = CommandOf(kCmdReadMemoryPage).size;
// The OTP write block is split into read pages: a 128-byte block over 32-byte pages gives pages
// 0..3.
constexpr int kOtpPages = CommandOf(kCmdWriteOtp).size / kPageBytes;
constexpr int kPage4Bytes = CommandOf(kCmdReadPage4).size;
constexpr int kEepromBytes = CommandOf(kCmdReadEeprom).size;

// Keeps the first non-Ok page result; later pages cannot change it, so Ok, DataCrcMismatch, Ok
// ends as DataCrcMismatch.
void Worse(ReadResult& result, ReadResult page) {
    if (page != ReadResult::Ok && result == ReadResult::Ok) {
        result = page;
    }
}

}  // namespace

// Page 0 starts the memory read and each later page continues it, so the pages must go in this
// order. Page 4 is then read on its own, and its bytes are appended after the OTP bytes in the
// same list.
AreaRead ReadOtp(OpTarget& target, OpObserver& observer, double showWait) {
    AreaRead out;
    target.bus.BusReset();
    // A frame CRC mismatch means no data came: the run stops and that page and the ones after
    // it are not reported. A data CRC mismatch reports the bytes received.
    for (int page = 0; page < kOtpPages; ++page) {
        observer.PageStarted(OpArea::Otp, page);
        // Closes the page when the loop moves on, on the early return, and on a thrown adapter
        // error.
        OnExit ended([&] { observer.PageEnded(OpArea::Otp, page); });
        const ReadResult result =
            page == 0 ? target.device.ReadMemoryPage(0) : target.device.ContinueReadPage();
        // The failed page's bytes are not appended, so out.bytes holds only the earlier, complete
        // pages.
        if (result == ReadResult::FrameCrcMismatch) {
            out.result = result;
            return out;
        }
        Worse(out.result, result);
        ShowPageBuffer(target, observer, OpArea::Otp, kPageBytes * page, kPageBytes, showWait,
                       out.bytes);
    }
    // Page 4's events use page number 4 under OpArea::Page4, after page 3's guard has already
    // closed.
    observer.PageStarted(OpArea::Page4, 4);
    OnExit ended([&] { observer.PageEnded(OpArea::Page4, 4); });
    const ReadResult result = target.device.ReadPage4(0);
    if (result == ReadResult::FrameCrcMismatch) {
        out.result = result;
        return out;
    }
    Worse(out.result, result);
    // Page 4 cells are addressed from 0 in their own table, yet land at index kPageBytes*kOtpPages
    // onward in out.bytes.
    ShowPageBuffer(target, observer, OpArea::Page4, 0, kPage4Bytes, showWait, out.bytes);
    return out;
}

// A single command reads the whole EEPROM block, so there are no page events and no Worse merge:
// the command's result is the read's result.
AreaRead ReadEeprom(OpTarget& target, OpObserver& observer, double showWait) {
    AreaRead out;
    target.bus.BusReset();
    out.result = target.device.ReadEeprom(0);
    if (out.result == ReadResult::FrameCrcMismatch) {
        return out;
    }
    ShowPageBuffer(target, observer, OpArea::Eeprom, 0, kEepromBytes, showWait, out.bytes);
    return out;
}

// The settle pause comes before the entry is judged, so a refused entry still costs the pause. The
// read-back value is the last byte the bus saw after WriteMemoryByte succeeded.
EntryWriteResult WriteEntryByte(OpTarget& target, MemoryArea area, int address,
                                const QString& entry) {
    target.bus.SettleDelay(kStepWait);
    const int value = ValidateHexByte(entry);
    if (value == kNotAHexByte) {
        target.messages.Inform(NotAHexByteMessage(entry));
        return {EntryWrite::NotAHexByte, 0};
    }
    if (!target.device.WriteMemoryByte(area, address, value)) {
        return {EntryWrite::Failed, 0};
    }
    return {EntryWrite::Written, target.bus.LastByte()};
}

// Each text's index is its address. The first bad text stops the scan and clears the values, so a
// partial list never reaches a write; an empty list gives no values and no invalid cell. For
// example, "01", "zz", "02" gives invalid {1, "zz"}.
BlockValues ValuesOfTexts(const QStringList& texts) {
    BlockValues out;
    out.values.reserve(static_cast<std::size_t>(texts.size()));
    for (int address = 0; address < texts.size(); ++address) {
        const int value = ValidateHexByte(texts[address]);
        if (value == kNotAHexByte) {
            out.invalid = InvalidCell{address, texts[address]};
            out.values.clear();
            return out;
        }
        out.values.push_back(value);
    }
    return out;
}

// Only Page 4 is named, because the OTP and EEPROM tables have no qualifier; the address uses
// HexByte's digits after "0x".
QString InvalidCellMessage(MemoryArea area, const InvalidCell& cell) {
    const QString where = area == MemoryArea::Page4 ? QStringLiteral(" of Page 4") : QString();
    return QStringLiteral(
               "The cell of address 0x%1%2 does not hold a valid hex byte (\"%3\"). "
               "Nothing was written.")
        .arg(HexByte(cell.address), where, cell.text);
}

// Every area is converted before any plan is returned, so one bad cell in a later area refuses the
// earlier ones too. *refusal is written only on refusal and must then point somewhere. Blocks keep
// the given area order, and total sums their lengths: 128 OTP plus 32 Page 4 values gives 160.
std::optional<WritePlan> PlanWrite(const std::vector<AreaTexts>& areas, QString* refusal) {
    WritePlan plan;
    for (const AreaTexts& area : areas) {
        BlockValues values = ValuesOfTexts(area.texts);
        if (values.invalid) {
            *refusal = InvalidCellMessage(area.area, *values.invalid);
            return std::nullopt;
        }
        plan.total += static_cast<int>(values.values.size());
        plan.blocks.push_back({area.area, std::move(values.values)});
    }
    return plan;
}

// done counts the bytes of finished blocks. While a block runs, a starting byte reports done plus
// its address, so byte 5 of a 32-byte block after a 128-byte one reports 133 of 160.
bool WriteAreas(OpTarget& target, OpObserver& observer, const WritePlan& plan) {
    OnExit finished([&] { observer.ProgressEnded(); });
    int done = 0;
    for (const WritePlan::Block& block : plan.blocks) {
        const OpArea area = OpAreaOf(block.area);
        // Reports the start of each block, which is 0 of total for the first one.
        observer.Progress(done, plan.total);
        // A byte ends whether or not it read back right; the next one starts only when it did,
        // so the count moves on there (and after the block's last byte).
        const bool written = target.device.WriteMemoryBlock(
            block.area, block.values,
            [&](int address) {
                observer.ByteStarted(area, address);
                observer.Progress(done + address, plan.total);
            },
            [&](int address) { observer.ByteEnded(area, address); });
        // A failed block ends the run; later blocks are not sent, and the guard still ends the
        // progress.
        if (!written) {
            return false;
        }
        done += static_cast<int>(block.values.size());
        // Reports the block's last byte as done, which the start callback never covers.
        observer.Progress(done, plan.total);
    }
    return true;
}

namespace {

// The texts at a difference's address.
QString TextAt(const OtpFileData& data, const CompareDifference& d) {
    // The address indexes the chosen array directly, so it must be within that area's size.
    return d.area == CompareArea::Page4 ? data.page4[static_cast<std::size_t>(d.address)]
                                        : data.page0_3[static_cast<std::size_t>(d.address)];
}

// Copies at most N texts and stops at the end of bytes. Cells past the end keep their default
// text, so 140 bytes leave page 4 with 12 filled texts when from is 128.
template <std::size_t N>
void Fill(std::array<QString, N>& texts, const std::vector<int>& bytes, std::size_t from) {
    for (std::size_t a = 0; a < N && from + a < bytes.size(); ++a) {
        texts[a] = HexByte(bytes[from + a]);
    }
}

}  // namespace

// CompareOtp finds the differing addresses; each line then carries both sides' text at that
// address, including an empty text.
std::vector<CompareLine> CompareOtpWithFile(const OtpFileData& device, const OtpFileData& file) {
    std::vector<CompareLine> out;
    for (const CompareDifference& d : CompareOtp(device, file)) {
        out.push_back({d, TextAt(device, d), TextAt(file, d)});
    }
    return out;
}

// Same as the OTP comparison, with the one EEPROM array indexed by the difference's address.
std::vector<CompareLine> CompareEepromWithFile(const EepromFileData& device,
                                               const EepromFileData& file) {
    std::vector<CompareLine> out;
    for (const CompareDifference& d : CompareEeprom(device, file)) {
        const auto a = static_cast<std::size_t>(d.address);
        out.push_back({d, device.eeprom[a], file.eeprom[a]});
    }
    return out;
}

// Page 4's texts start kOtpBlockCells bytes in, matching ReadOtp's order of the OTP pages followed
// by Page 4.
OtpFileData OtpDataOf(const std::vector<int>& bytes) {
    OtpFileData data;
    Fill(data.page0_3, bytes, 0);
    Fill(data.page4, bytes, kOtpBlockCells);
    return data;
}

EepromFileData EepromDataOf(const std::vector<int>& bytes) {
    EepromFileData data;
    Fill(data.eeprom, bytes, 0);
    return data;
}

}  // namespace zv
