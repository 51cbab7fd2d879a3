// The status commands: status-write and protect, each programming status bits for good.
#include "cli/Command.h"

#include "device/Commands.h"
#include "hex/Hex.h"
#include "messages/Messages.h"
#include "ops/StatusOps.h"

namespace zv::cli {

namespace {

// A hex byte as the command line takes it: what ValidateHexByte takes, with or without "0x".
int HexByteArgument(const QString& text) {
    // Strips a leading 0x in either case, so "0X04" and "04" both reach ValidateHexByte as "04",
    // and "5" goes through untouched; whatever it returns, kNotAHexByte included, is passed
    // straight back.
    const bool prefixed = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    return ValidateHexByte(prefixed ? text.mid(2) : text);
}

// The status addresses a write may reach: "0x00 to 0x06".
QString WritableRange(const QString& joint) {
    // The joint goes between the two ends, so the refusal message reads with " to " and the
    // command summary with "-"; the top end comes from kLastWritableStatus, the same bound
    // PrepareStatusWrite checks.
    return QStringLiteral("0x00") + joint + QStringLiteral("0x") + HexByte(kLastWritableStatus);
}

// Holds an address and value that PrepareStatusWrite has already checked; Programs names the write
// as text and Fields gives the record keys the job knows before it runs.
class StatusWriteJob final : public Job {
public:
    StatusWriteJob(int address, int value) : address_(address), value_(value) {}

    QString Programs() const override {
        return QStringLiteral("status byte 0x%1 with 0x%2").arg(HexByte(address_), HexByte(value_));
    }
    QJsonObject Fields() const override {
        return {{QStringLiteral("area"), kStatusArea},
                {QStringLiteral("address"), HexByte(address_)},
                {QStringLiteral("value"), HexByte(value_)}};
    }

    Result Run(JobContext& context) override {
        Result result;
        OpObserver none;
        const StatusWriteResult written =
            WriteStatusEntry(*context.target, none, address_, HexByte(value_));
        // Only StatusWrite::Written counts as success; any other outcome makes the line say
        // "failed" and the job fail.
        const bool ok = written.outcome == StatusWrite::Written;
        result.lines << QStringLiteral("status 0x%1 = %2: %3")
                            .arg(HexByte(address_), HexByte(value_),
                                 ok ? QStringLiteral("programmed and verified")
                                    : QStringLiteral("failed"));
        // Set on both paths, so the record always carries verified, true or false.
        result.fields[QStringLiteral("verified")] = ok;
        if (!ok) {
            // NotProgrammed is reported as kNotWritten; every other outcome that is not Written is
            // reported as a CRC mismatch. The failure names the status area and the address
            // written.
            const QString why = written.outcome == StatusWrite::NotProgrammed ? code::kNotWritten
                                                                              : code::kCrcMismatch;
            result.Fail(kDeviceSaidNo, DeviceFailure(why, context, kStatusArea, address_));
        }
        return result;
    }

private:
    int address_;
    int value_;
};

// A bit of status byte 0x00 as protect names it: "page0".."page4", "lockk0", "lockk1".
QString BitWord(const NamedBit& bit) {
    // Spaces are dropped and letters lowered, so the table's names compare equal to the lowered
    // word PrepareProtect builds from the command line.
    return QString::fromLatin1(bit.name).remove(QLatin1Char(' ')).toLower();
}

// Programs one bit of the status byte at kPageLockAddress, the bit being the entry's index in
// kPageLockBits; name_ is the lowered word the user typed, used in the text and the record.
class ProtectJob final : public Job {
public:
    ProtectJob(QString name, int bit) : name_(std::move(name)), bit_(bit) {}

    QString Programs() const override {
        return QStringLiteral("the %1 bit (bit %2 of status byte 0x%3)")
            .arg(name_)
            .arg(bit_)
            .arg(HexByte(kPageLockAddress));
    }
    QJsonObject Fields() const override {
        return {{QStringLiteral("area"), kStatusArea}, {QStringLiteral("bit"), name_}};
    }

    Result Run(JobContext& context) override {
        Result result;
        OpObserver none;
        const ProtectResult protect = ProgramProtectionBit(*context.target, none, bit_);
        // A status that read back ok but shows the bit unprogrammed gets an extra kNotProgrammed
        // message before the result line.
        if (protect.status.ok && !protect.programmed) {
            context.messages.Inform(kNotProgrammed);
        }
        result.lines << QStringLiteral("%1: %2").arg(
            name_, protect.programmed ? QStringLiteral("programmed") : QStringLiteral("failed"));
        result.fields[QStringLiteral("verified")] = protect.programmed;
        // The status byte is optional: status0 appears in the record only when that byte was read
        // back.
        if (const std::optional<int> status0 = protect.status.bytes[kPageLockAddress]) {
            result.fields[QStringLiteral("status0")] = HexByte(*status0);
        }
        if (!protect.programmed) {
            // With protect.status.ok the bit is reported as not written; otherwise the failure is
            // reported as a CRC mismatch.
            const QString why = protect.status.ok ? code::kNotWritten : code::kCrcMismatch;
            result.Fail(kDeviceSaidNo, DeviceFailure(why, context, kStatusArea, kPageLockAddress));
        }
        return result;
    }

private:
    QString name_;
    int bit_;
};

std::unique_ptr<Job> PrepareStatusWrite(const CommandArgs& args, Failure* failure) {
    const int address = HexByteArgument(args.words[0]);
    // The address is checked first, so a bad address is reported even when the value is bad too;
    // the refusal quotes the word as typed, "0x" and all.
    if (address == kNotAHexByte || address > kLastWritableStatus) {
        return Refuse(failure, QStringLiteral("the status address must be %1, not \"%2\"")
                                   .arg(WritableRange(QStringLiteral(" to ")), args.words[0]));
    }
    const int value = HexByteArgument(args.words[1]);
    // Any value ValidateHexByte accepts is written; only a non-hex word is refused here.
    if (value == kNotAHexByte) {
        return Refuse(failure, NotAHexByteMessage(args.words[1]));
    }
    return Make<StatusWriteJob>(address, value);
}

std::unique_ptr<Job> PrepareProtect(const CommandArgs& args, Failure* failure) {
    // Matching ignores case: "PAGE2" and "page2" both select the entry whose BitWord is "page2",
    // and the lowered word is what the job keeps.
    const QString name = args.words[0].toLower();
    for (int bit = 0; bit < static_cast<int>(kPageLockBits.size()); ++bit) {
        const NamedBit& named = kPageLockBits[static_cast<std::size_t>(bit)];
        // Entries with an empty name are skipped, so no typed word can select them; the index of
        // the first match becomes the bit number.
        if (named.name[0] != '\0' && name == BitWord(named)) {
            return Make<ProtectJob>(name, bit);
        }
    }
    // No entry matched, so the command is refused with the word as it was typed.
    return Refuse(failure,
                  QStringLiteral("protect takes page0..page4, lockk0 or lockk1, not \"%1\"")
                      .arg(args.words[0]));
}

}  // namespace

// Both entries write to the device; words is the count of positional arguments each takes, and
// fields lists every record key its job may set, including verified, which Run sets whether or not
// the write succeeds.
std::vector<CommandEntry> StatusCommands() {
    return {
        {
            .name = QStringLiteral("status-write"),
            .usage = QStringLiteral("ADDR VALUE"),
            .words = 2,
            .summary = QStringLiteral("programs one status byte (%1)")
                           .arg(WritableRange(QStringLiteral("-"))),
            .writes = true,
            .fields = {QStringLiteral("area"), QStringLiteral("address"), QStringLiteral("value"),
                       QStringLiteral("verified")},
            .prepare = PrepareStatusWrite,
        },
        {
            .name = QStringLiteral("protect"),
            .usage = QStringLiteral("page0..page4|lockk0|lockk1"),
            .words = 1,
            .summary = QStringLiteral("programs that bit of status byte 0x%1")
                           .arg(HexByte(kPageLockAddress)),
            .writes = true,
            .fields = {QStringLiteral("area"), QStringLiteral("bit"), QStringLiteral("status0"),
                       QStringLiteral("verified")},
            .prepare = PrepareProtect,
        },
    };
}

}  // namespace zv::cli
