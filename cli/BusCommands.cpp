// The bus commands: search and read-id.
#include "cli/Command.h"

#include "messages/Messages.h"
#include "ops/RomOps.h"

namespace zv::cli {

namespace {

// With no device found the result carries kDeviceSaidNo and a no-device failure, and the loop
// below adds no lines or records, since the list is empty.
class SearchJob final : public Job {
public:
    Result Run(JobContext& context) override {
        Result result;
        const std::vector<RomId> found = SearchDevices(*context.target);
        if (found.empty()) {
            context.messages.Inform(QStringLiteral("No device found."));
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kNoDevice, context));
        }
        // Each ROM ID goes out twice: as a text line, and as its own record with a "rom_id" field,
        // so --json gives one record per device found.
        for (const RomId& id : found) {
            result.lines << RomIdDigits(id);
            QJsonObject record;
            record[QStringLiteral("rom_id")] = RomIdDigits(id);
            result.records << record;
        }
        return result;
    }
};

class ReadIdJob final : public Job {
public:
    Result Run(JobContext& context) override {
        Result result;
        // The ID is also kept in context.romId, where later code can find the device's ROM ID.
        context.romId = ReadDeviceId(*context.target);
        // An empty read is reported as a CRC mismatch, and the message points to search because
        // several devices answering at once is one way to get there.
        if (!context.romId) {
            context.messages.Inform(QStringLiteral(
                "More than one device may be answering: list them with \"zv3840 search\"."));
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kCrcMismatch, context));
            return result;
        }
        result.lines << RomIdDigits(*context.romId);
        return result;
    }
};

}  // namespace

// Neither prepare function reads its arguments. Both entries keep the default word count of 0, so
// any extra word after search or read-id is refused as a usage error before prepare is called.
std::vector<CommandEntry> BusCommands() {
    return {
        {
            .name = QStringLiteral("search"),
            .summary = QStringLiteral("every ROM ID on the bus, one a line"),
            .reach = Reach::Bus,
            .prepare = [](const CommandArgs&, Failure*) { return Make<SearchJob>(); },
        },
        {
            .name = QStringLiteral("read-id"),
            .summary = QStringLiteral("the single device's ROM ID"),
            .reach = Reach::Single,
            .prepare = [](const CommandArgs&, Failure*) { return Make<ReadIdJob>(); },
        },
    };
}

}  // namespace zv::cli
