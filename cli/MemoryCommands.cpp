// The memory commands: read, save, write, program and compare, on the OTP, the EEPROM and (read)
// the status bytes, with their data files (one for every device, or each device's own).
#include "cli/Command.h"

#include "cli/DataFileArgs.h"
#include "cli/DeviceIds.h"
#include "device/Commands.h"
#include "files/Compare.h"
#include "files/DataFiles.h"
#include "hex/Hex.h"
#include "io/Paths.h"
#include "messages/Messages.h"
#include "ops/MemoryOps.h"
#include "ops/StatusOps.h"

#include <QJsonArray>

#include <map>

namespace zv::cli {

namespace {

// ---- texts ----

QString BytesHex(const std::vector<int>& bytes) {
    // The HexByte text of each byte is joined with no separator, so two bytes give one
    // four-character run.
    QString text;
    for (int b : bytes) {
        text += HexByte(b);
    }
    return text;
}

// "00: FF FF ...", perLine bytes a line; prefix names the area in front of each address.
QStringList Dump(const std::vector<int>& bytes, std::size_t from, std::size_t count, int perLine,
                 const QString& prefix) {
    QStringList lines;
    // The printed address is the offset a from `from`, not from + a, so page 4 restarts at 00
    // under its own prefix. Printing stops at count or at the end of the bytes, whichever comes
    // first. For example, count 40 with perLine 16 gives lines at 00, 10 and 20, and the last one
    // holds 8 bytes.
    for (std::size_t a = 0; a < count && from + a < bytes.size(); a += perLine) {
        QString line = prefix + HexByte(static_cast<int>(a)) + QLatin1Char(':');
        for (std::size_t j = a; j < a + perLine && j < count && from + j < bytes.size(); ++j) {
            line += QLatin1Char(' ') + HexByte(bytes[from + j]);
        }
        lines << line;
    }
    return lines;
}

// The order of the words below.
enum class Area { Otp, Eeprom, Status };

// The enum value indexes kWords directly, so the order of Area's members must match this array.
QString AreaWord(Area area) {
    static const char* const kWords[] = {"otp", "eeprom", "status"};
    return QLatin1String(kWords[static_cast<int>(area)]);
}

// Every area other than Otp maps to Eeprom. Status never reaches this in the callers shown,
// because only read accepts it, and read handles it separately.
FileArea FileAreaOf(Area area) {
    return area == Area::Otp ? FileArea::Otp : FileArea::Eeprom;
}

// The record's word for a memory area: "otp" (pages 0-3), "page4", "eeprom".
QString MemoryAreaWord(MemoryArea area) {
    // This array is also indexed by enum value, so it must keep MemoryArea's order.
    static const char* const kWords[] = {"otp", "page4", "eeprom"};
    return QLatin1String(kWords[static_cast<int>(area)]);
}

// The status flag lets only the read command accept "status", and the error text lists exactly the
// words that would have been accepted.
std::optional<Area> AreaArgument(const QString& word, bool status, QString* error) {
    if (word == QLatin1String("otp")) {
        return Area::Otp;
    }
    if (word == QLatin1String("eeprom")) {
        return Area::Eeprom;
    }
    if (status && word == QLatin1String("status")) {
        return Area::Status;
    }
    *error = QStringLiteral("the area must be otp%1 or eeprom, not \"%2\"")
                 .arg(status ? QStringLiteral(", status") : QString(), word);
    return std::nullopt;
}

// An area read from the device: its bytes by address (OTP: pages 0-3, then page 4).
AreaRead ReadArea(JobContext& context, Area area) {
    // A plain observer stands in here, so nothing reports progress on these reads.
    OpObserver none;
    return area == Area::Otp ? ReadOtp(*context.target, none, 0.0)
                             : ReadEeprom(*context.target, none, 0.0);
}

QJsonObject AreaFields(Area area) {
    QJsonObject fields;
    fields[QStringLiteral("area")] = AreaWord(area);
    return fields;
}

// ---- a data file per device ----

// A FILE argument: one path, or a pattern whose {rom_id} gives each device its own file. The
// per-device files are loaded for every device before any is touched.
class DataFileArg {
public:
    DataFileArg(Area area, QString pattern) : area_(area), pattern_(std::move(pattern)) {}

    // Whether the job runs per device depends only on the placeholder in the pattern, so it never
    // changes after construction.
    bool perDevice() const { return HasRomIdPlaceholder(pattern_); }
    const QString& pattern() const { return pattern_; }
    // When there is no ROM ID, or the pattern has no placeholder, the pattern itself is the path.
    QString For(const std::optional<RomId>& id) const {
        return perDevice() && id ? WithRomId(pattern_, *id) : pattern_;
    }
    // Loads a device's file; the failure names the device and the file.
    std::optional<Failure> Load(const RomId& id) {
        QString error;
        std::optional<LoadedData> data = LoadDataFile(FileAreaOf(area_), For(id), &error);
        if (!data) {
            return Failure{code::kBadInput,
                           QStringLiteral("device %1: %2").arg(RomIdDigits(id), error),
                           {},
                           std::nullopt};
        }
        loaded_[id] = std::move(*data);
        return std::nullopt;
    }
    // This returns null both when no ROM ID is known and when that device's file was never loaded.
    const LoadedData* Loaded(const std::optional<RomId>& id) const {
        if (!id) {
            return nullptr;
        }
        const auto it = loaded_.find(*id);
        return it != loaded_.end() ? &it->second : nullptr;
    }

private:
    Area area_;
    QString pattern_;
    std::map<RomId, LoadedData> loaded_;
};

// A data-file word: loaded now when it names one file (a problem is a usage error before
// anything is sent), or left for each device when it holds {rom_id}.
std::optional<LoadedData> LoadNow(Area area, const QString& file, Failure* failure) {
    // A pattern returns empty data as success. The real files are loaded device by device through
    // ForDevice, before any device is touched.
    if (HasRomIdPlaceholder(file)) {
        return LoadedData{};
    }
    // The loader's error text goes straight into the failure's message; the code is set only when
    // the load fails.
    std::optional<LoadedData> data = LoadDataFile(FileAreaOf(area), file, &failure->message);
    if (!data) {
        failure->code = code::kBadInput;
    }
    return data;
}

// A command on a data file: one for every device, or each device's own through {rom_id}.
class DataFileJob : public Job {
public:
    DataFileJob(Area area, QString file) : area_(area), file_(area, std::move(file)) {}

    QJsonObject Fields() const override {
        QJsonObject fields = AreaFields(area_);
        fields[QStringLiteral("file")] = file_.pattern();
        return fields;
    }
    // A per-device file makes the job require each device's ROM ID, because without it no file
    // name can be built.
    bool NeedsRomId() const override { return file_.perDevice(); }

protected:
    Area area_;
    DataFileArg file_;
};

// ---- read, save, compare ----

class ReadJob final : public Job {
public:
    explicit ReadJob(Area area) : area_(area) {}

    QJsonObject Fields() const override { return AreaFields(area_); }

    Result Run(JobContext& context) override {
        Result result;
        std::vector<int> bytes;
        bool ok = false;
        // The status bytes are read only up to the first missing one, so nothing after a gap is
        // printed or reported.
        if (area_ == Area::Status) {
            OpObserver none;
            const StatusRead status = ReadStatus(*context.target, none);
            for (const std::optional<int>& b : status.bytes) {
                if (!b) {
                    break;
                }
                bytes.push_back(*b);
            }
            ok = status.ok;
            // Status bytes are dumped kStatusBytes to a line; the other areas use 16 per line.
            result.lines = Dump(bytes, 0, bytes.size(), kStatusBytes, QString());
        } else {
            const AreaRead read = ReadArea(context, area_);
            bytes = read.bytes;
            ok = read.result == ReadResult::Ok;
            if (area_ == Area::Otp) {
                // The OTP bytes hold pages 0-3 and then page 4. They are printed as two dumps, the
                // second tagged "P4 " with its addresses starting again at 00.
                result.lines = Dump(bytes, 0, kOtpBlockCells, 16, QString());
                result.lines << Dump(bytes, kOtpBlockCells, kPage4Cells, 16, QStringLiteral("P4 "));
            } else {
                result.lines = Dump(bytes, 0, bytes.size(), 16, QString());
            }
        }
        result.fields[QStringLiteral("bytes")] = BytesHex(bytes);
        result.fields[QStringLiteral("verified")] = ok;
        if (!ok) {
            // A failed read still reports the bytes it got, with verified set to false.
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kCrcMismatch, context));
        }
        return result;
    }

private:
    Area area_;
};

class SaveJob final : public DataFileJob {
public:
    SaveJob(Area area, QString file, bool overwrite)
        : DataFileJob(area, std::move(file)), overwrite_(overwrite) {}

    // This runs for each device before any is touched, so an existing per-device file stops the
    // run early. A single file was already checked in PrepareSave.
    std::optional<Failure> ForDevice(const RomId& id) override {
        const QString file = file_.For(id);
        // Nothing is refused for a single file, when --yes was given, or when the device's file
        // does not exist yet.
        if (!file_.perDevice() || overwrite_ || !io::Exists(file)) {
            return std::nullopt;
        }
        return Failure{code::kBadInput,
                       QStringLiteral("device %1: %2").arg(RomIdDigits(id), OverwriteRefusal(file)),
                       {},
                       std::nullopt};
    }

    Result Run(JobContext& context) override {
        Result result;
        const QString file = file_.For(context.romId);
        result.fields[QStringLiteral("file")] = file;
        const AreaRead read = ReadArea(context, area_);
        if (read.result != ReadResult::Ok) {
            // Bytes that failed their CRC are not stored as if read.
            context.messages.Inform(QStringLiteral("Nothing was saved to %1.").arg(file));
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kCrcMismatch, context));
            return result;
        }
        // The area chooses the save function, and each save takes the read bytes shaped for its
        // own file kind.
        const std::optional<QString> error = area_ == Area::Otp
                                                 ? SaveOtpFile(file, OtpDataOf(read.bytes))
                                                 : SaveEepromFile(file, EepromDataOf(read.bytes));
        if (error) {
            context.messages.Warn(kFileErrorTitle, SaveErrorMessage(*error));
            // A file that cannot be written counts as a usage status, not as a device refusal.
            result.Fail(kUsage, DeviceFailure(code::kFileError, context));
            return result;
        }
        result.lines << QStringLiteral("saved %1").arg(file);
        return result;
    }

private:
    bool overwrite_;
};

class CompareJob final : public DataFileJob {
public:
    CompareJob(Area area, QString file, LoadedData data)
        : DataFileJob(area, std::move(file)), data_(std::move(data)) {}

    std::optional<Failure> ForDevice(const RomId& id) override {
        // Only per-device files are loaded here. A single file was loaded at preparation and is
        // kept in data_.
        return file_.perDevice() ? file_.Load(id) : std::nullopt;
    }

    Result Run(JobContext& context) override {
        Result result;
        result.fields[QStringLiteral("file")] = file_.For(context.romId);
        // For per-device files, the data comes from this device's entry in the map; otherwise from
        // the shared single file.
        const LoadedData* loaded = file_.perDevice() ? file_.Loaded(context.romId) : &data_;
        const AreaRead read = ReadArea(context, area_);
        // A device with no loaded file fails the same way as a read that failed its CRC.
        if (read.result != ReadResult::Ok || loaded == nullptr) {
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kCrcMismatch, context));
            return result;
        }
        const std::vector<CompareLine> differences =
            area_ == Area::Otp ? CompareOtpWithFile(OtpDataOf(read.bytes), loaded->otp)
                               : CompareEepromWithFile(EepromDataOf(read.bytes), loaded->eeprom);
        QJsonArray list;
        for (const CompareLine& d : differences) {
            // The address is formatted once and reused in the text line and in the JSON entry.
            const QString address = HexByte(d.where.address);
            result.lines << QStringLiteral("%1 0x%2: device %3, file %4")
                                .arg(AreaName(d.where.area), address, d.device,
                                     d.file.isEmpty() ? QStringLiteral("(empty)") : d.file);
            QJsonObject entry;
            entry[QStringLiteral("area")] = AreaName(d.where.area);
            entry[QStringLiteral("address")] = address;
            entry[QStringLiteral("device")] = d.device;
            entry[QStringLiteral("file")] = d.file;
            list.append(entry);
        }
        // The comparison passes only when no address differs; every difference is already listed
        // in both the text and the JSON.
        const bool passed = differences.empty();
        result.lines << (passed ? kPassedComparison : kFailedComparison);
        result.fields[QStringLiteral("passed")] = passed;
        result.fields[QStringLiteral("differences")] = list;
        if (!passed) {
            // Differing content fails with its own code, separate from a read that failed.
            result.Fail(kDeviceSaidNo, {code::kDiffers, kFailedComparison, {}, std::nullopt});
        }
        return result;
    }

private:
    LoadedData data_;  // one file for every device
};

// ---- bulk writes ----

// Keeps the bulk write's progress for the address of a failure and hands it on to the bar. The
// job's partial result follows it, so a run stopped halfway (a signal, an adapter fault) still
// says how many bytes it programmed and verified.
class WriteWatch final : public OpObserver {
public:
    // Reached(0) runs at once, so a run stopped before any progress still leaves a partial result
    // that says 0 bytes were verified.
    WriteWatch(JobContext& context, QString heading)
        : context_(context), heading_(std::move(heading)) {
        Reached(0);
    }
    // The count is recorded before it is passed on, so the partial result is never behind the
    // progress bar.
    void Progress(int done, int total) override {
        Reached(done);
        context_.progress.Progress(done, total);
    }
    void ProgressEnded() override { context_.progress.ProgressEnded(); }
    // Bytes verified so far; the byte that failed is the next one.
    int done() const { return done_; }

private:
    // Each call replaces the partial lines rather than adding to them, so only the latest count is
    // kept.
    void Reached(int done) {
        done_ = done;
        context_.partial->fields[QStringLiteral("bytes_verified")] = done;
        context_.partial->lines =
            QStringList{heading_ + QStringLiteral("stopped after %1 verified").arg(done)};
    }

    JobContext& context_;
    const QString heading_;
    int done_ = 0;
};

class WriteJob final : public DataFileJob {
public:
    WriteJob(Area area, QString file, std::optional<WritePlan> plan)
        : DataFileJob(area, std::move(file)), plan_(std::move(plan)) {}

    // Only the OTP program describes itself here; for the EEPROM this returns an empty string.
    // Without a shared plan, as with per-device files, the total falls back to the full size of
    // pages 0-3 plus page 4.
    QString Programs() const override {
        if (area_ != Area::Otp) {
            return {};
        }
        const int total = plan_ ? plan_->total : kOtpBlockCells + kPage4Cells;
        return QStringLiteral("OTP pages 0-3 and page 4 (%1 bytes) from %2")
            .arg(total)
            .arg(file_.perDevice() ? file_.pattern() + QStringLiteral(", each device's own")
                                   : file_.pattern());
    }
    // Each device's file is loaded and turned into a plan before any device is written, so a bad
    // file stops the run while every device is still untouched.
    std::optional<Failure> ForDevice(const RomId& id) override {
        if (!file_.perDevice()) {
            return std::nullopt;
        }
        if (std::optional<Failure> failure = file_.Load(id)) {
            return failure;
        }
        // The failure is built first, so PlanOf can write its reason into the message, which is
        // then prefixed with the device and the file.
        Failure failure{code::kBadInput, {}, {}, std::nullopt};
        std::optional<WritePlan> plan =
            PlanOf(FileAreaOf(area_), *file_.Loaded(id), &failure.message);
        if (!plan) {
            failure.message = QStringLiteral("device %1: %2: %3")
                                  .arg(RomIdDigits(id), file_.For(id), failure.message);
            return failure;
        }
        plans_[id] = std::move(*plan);
        return std::nullopt;
    }

    Result Run(JobContext& context) override {
        Result result;
        const QString file = file_.For(context.romId);
        result.fields[QStringLiteral("file")] = file;
        const WritePlan* plan = &*plan_;
        // With per-device files, the plan prepared for this device's ROM ID is used instead.
        if (file_.perDevice()) {
            // A device whose ROM ID is unknown is treated like one with no plan.
            const auto it = context.romId ? plans_.find(*context.romId) : plans_.end();
            if (it == plans_.end()) {
                result.Fail(
                    kUsage,
                    {code::kBadInput, QStringLiteral("no data for this device"), {}, std::nullopt});
                return result;
            }
            plan = &it->second;
        }
        const QString heading =
            QStringLiteral("%1 %2 bytes from %3: ").arg(AreaWord(area_)).arg(plan->total).arg(file);
        WriteWatch watch(context, heading);
        const bool written = WriteAreas(*context.target, watch, *plan);
        // After a full write the total counts as verified; otherwise the count is the watcher's
        // last progress.
        const int done = written ? plan->total : watch.done();
        result.lines << heading + (written ? QStringLiteral("written and verified")
                                           : QStringLiteral("failed"));
        result.fields[QStringLiteral("bytes_verified")] = done;
        result.fields[QStringLiteral("verified")] = written;
        if (!written) {
            // The byte after the last verified one failed: find its block.
            int offset = done;
            for (const WritePlan::Block& block : plan->blocks) {
                const int size = static_cast<int>(block.values.size());
                if (offset < size) {
                    result.Fail(kDeviceSaidNo, DeviceFailure(code::kNotWritten, context,
                                                             MemoryAreaWord(block.area), offset));
                    break;
                }
                offset -= size;
            }
            result.Fail(kDeviceSaidNo, DeviceFailure(code::kNotWritten, context));
        }
        return result;
    }

private:
    std::optional<WritePlan> plan_;     // one file for every device
    std::map<RomId, WritePlan> plans_;  // {rom_id}: each device's own
};

// ---- preparing ----

std::unique_ptr<Job> PrepareRead(const CommandArgs& args, Failure* failure) {
    // Only read passes true, so status is accepted here and nowhere else.
    const std::optional<Area> area = AreaArgument(args.words[0], true, &failure->message);
    return area ? Make<ReadJob>(*area) : nullptr;
}

std::unique_ptr<Job> PrepareSave(const CommandArgs& args, Failure* failure) {
    const std::optional<Area> area = AreaArgument(args.words[0], false, &failure->message);
    if (!area) {
        return nullptr;
    }
    // The file name gets the data-file extension for the area before any check, so the checks
    // below see the name that will actually be written.
    const QString file = WithDataFileExtension(
        args.words[1], *area == Area::Otp ? DataFileKind::Otp : DataFileKind::Eeprom);
    // Across all devices, one fixed name would have every device write the same file, so the
    // placeholder is required.
    if (args.allDevices && !HasRomIdPlaceholder(file)) {
        return Refuse(failure, QStringLiteral("writes one file: put %1 in its name to save one "
                                              "per device, or name the device with --device")
                                   .arg(kRomIdPlaceholder));
    }
    // A single existing file is refused at preparation unless --yes is given. Per-device files are
    // checked in SaveJob::ForDevice.
    if (!HasRomIdPlaceholder(file) && io::Exists(file) && !args.yes) {
        failure->code = code::kBadInput;
        return Refuse(failure, OverwriteRefusal(file));
    }
    return Make<SaveJob>(*area, file, args.yes);
}

std::unique_ptr<Job> PrepareCompare(const CommandArgs& args, Failure* failure) {
    const std::optional<Area> area = AreaArgument(args.words[0], false, &failure->message);
    if (!area) {
        return nullptr;
    }
    // A single file is loaded now, so a bad file is a usage error before anything is sent; a
    // pattern is left for each device.
    std::optional<LoadedData> data = LoadNow(*area, args.words[1], failure);
    return data ? Make<CompareJob>(*area, args.words[1], std::move(*data)) : nullptr;
}

// "write eeprom FILE" and "program otp FILE": the area's word, then the file.
std::unique_ptr<Job> PrepareWrite(Area area, const CommandArgs& args, Failure* failure) {
    // The first word must name this command's own area, so, for example, "write otp FILE" is
    // refused.
    if (args.words[0] != AreaWord(area)) {
        return RefuseUsage(failure);
    }
    const QString& file = args.words[1];
    // A pattern gets no plan now; each device's plan is built in WriteJob::ForDevice.
    if (HasRomIdPlaceholder(file)) {
        return Make<WriteJob>(area, file, std::nullopt);
    }
    const std::optional<LoadedData> data = LoadNow(area, file, failure);
    if (!data) {
        return nullptr;
    }
    // A file that loads but cannot be planned is bad input too, and PlanOf has already written the
    // reason.
    std::optional<WritePlan> plan = PlanOf(FileAreaOf(area), *data, &failure->message);
    if (!plan) {
        failure->code = code::kBadInput;
        return nullptr;
    }
    return Make<WriteJob>(area, file, std::move(plan));
}

}  // namespace

// Each command's fields list names the record fields it reports. Output passes that list to
// MakeRecord, which fills a null for any field a result lacks.
std::vector<CommandEntry> MemoryCommands() {
    const QStringList fileFields = {QStringLiteral("area"), QStringLiteral("file")};
    return {
        {
            .name = QStringLiteral("read"),
            .usage = QStringLiteral("otp|eeprom|status"),
            .words = 1,
            .summary = QStringLiteral("hex dump of the area"),
            .fields = {QStringLiteral("area"), QStringLiteral("bytes"), QStringLiteral("verified")},
            .prepare = PrepareRead,
        },
        {
            .name = QStringLiteral("save"),
            .usage = QStringLiteral("otp|eeprom FILE"),
            .words = 2,
            .summary = QStringLiteral(
                "reads the area into a data file (--all-devices: FILE holds {rom_id})"),
            .fields = fileFields,
            .prepare = PrepareSave,
        },
        {
            .name = QStringLiteral("write"),
            .usage = QStringLiteral("eeprom FILE.eep"),
            .words = 2,
            .summary = QStringLiteral("writes the EEPROM from a data file, every byte verified"),
            .writes = true,
            .fields = fileFields +
                      QStringList{QStringLiteral("bytes_verified"), QStringLiteral("verified")},
            .prepare = [](const CommandArgs& args,
                          Failure* failure) { return PrepareWrite(Area::Eeprom, args, failure); },
        },
        {
            .name = QStringLiteral("program"),
            .usage = QStringLiteral("otp FILE.otp"),
            .words = 2,
            .summary = QStringLiteral("programs the OTP from a data file, every byte verified"),
            .writes = true,
            .fields = fileFields +
                      QStringList{QStringLiteral("bytes_verified"), QStringLiteral("verified")},
            .prepare = [](const CommandArgs& args,
                          Failure* failure) { return PrepareWrite(Area::Otp, args, failure); },
        },
        {
            .name = QStringLiteral("compare"),
            .usage = QStringLiteral("otp|eeprom FILE"),
            .words = 2,
            .summary =
                QStringLiteral("reads the area and lists every address that differs from the file"),
            .fields =
                fileFields + QStringList{QStringLiteral("passed"), QStringLiteral("differences")},
            .prepare = PrepareCompare,
        },
    };
}

}  // namespace zv::cli
