#pragma once

#include "device/Device.h"
#include "files/Compare.h"
#include "ops/Observer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zv {

// ---- Reads ----

// What a read of an area gave. result: FrameCrcMismatch when a page's frame failed (the read
// stopped there), else DataCrcMismatch when any data CRC failed, else Ok. bytes: every byte
// received, by address; shorter than the area after a frame CRC mismatch.
struct AreaRead {
    ReadResult result = ReadResult::Ok;
    std::vector<int> bytes;
};

// Read OTP: a bus reset, pages 0-3 (Otp, 128 bytes), then page 4 (Page4, 32 bytes). Each byte is
// reported as it is shown; showWait (the window's flash, 0 for none) is waited with its mark on.
AreaRead ReadOtp(OpTarget& target, OpObserver& observer, double showWait);
// Read EEPROM: a bus reset, the 16 bytes.
AreaRead ReadEeprom(OpTarget& target, OpObserver& observer, double showWait);

// ---- One byte ----

enum class EntryWrite { NotAHexByte, Failed, Written };
struct EntryWriteResult {
    EntryWrite outcome = EntryWrite::Failed;
    int readBack = 0;  // Written only
};
// The cell editor's write: a 0.07 s pause, the entry judged ("... is not a valid hex byte"
// refuses it, nothing sent), then the byte written and read back.
EntryWriteResult WriteEntryByte(OpTarget& target, MemoryArea area, int address,
                                const QString& entry);

// ---- Bulk writes ----

// A cell whose text ValidateHexByte rejects.
struct InvalidCell {
    int address = 0;
    QString text;
};

// A table's texts by address turned into the byte values a block write sends.
struct BlockValues {
    std::vector<int> values;             // complete only when invalid is empty
    std::optional<InvalidCell> invalid;  // the first cell that is not a hex byte
};
BlockValues ValuesOfTexts(const QStringList& texts);

// Why a bulk write refused the table, naming the first bad cell.
QString InvalidCellMessage(MemoryArea area, const InvalidCell& cell);

// What a bulk write is to send: every area's values, all checked.
struct WritePlan {
    struct Block {
        MemoryArea area;
        std::vector<int> values;
    };
    std::vector<Block> blocks;
    int total = 0;  // bytes
};
struct AreaTexts {
    MemoryArea area;
    QStringList texts;  // by address, the area's size
};
// Checks every area before anything is sent: programming a guessed value into OTP cannot be
// undone. Returns nothing with *refusal naming the first bad cell (InvalidCellMessage).
std::optional<WritePlan> PlanWrite(const std::vector<AreaTexts>& areas, QString* refusal);
// Writes the plan's blocks in order, stopping at the first that fails; true when all verified.
bool WriteAreas(OpTarget& target, OpObserver& observer, const WritePlan& plan);

// ---- Compare with a data file ----

// The differences between what the device holds (texts by address, as the tables show them)
// and a file; each names the device's and the file's text.
struct CompareLine {
    CompareDifference where;
    QString device;
    QString file;
};
std::vector<CompareLine> CompareOtpWithFile(const OtpFileData& device, const OtpFileData& file);
std::vector<CompareLine> CompareEepromWithFile(const EepromFileData& device,
                                               const EepromFileData& file);

// Texts of bytes read, for the data files and the comparison; missing bytes stay empty.
OtpFileData OtpDataOf(const std::vector<int>& bytes);
EepromFileData EepromDataOf(const std::vector<int>& bytes);

}  // namespace zv
