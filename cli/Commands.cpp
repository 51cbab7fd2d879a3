#include "cli/Command.h"

#include "cli/Cli.h"
#include "digest/HexDigest.h"
#include "digest/RandomMessage.h"
#include "files/Compare.h"
#include "files/DataFiles.h"
#include "link/HexByte.h"
#include "link/HexEntry.h"
#include "link/Messages.h"
#include "monitor/FrameJson.h"
#include "monitor/RowText.h"
#include "monitor/TraceDecoder.h"
#include "ops/AuthEntry.h"
#include "ops/AuthOps.h"
#include "ops/MemoryOps.h"
#include "ops/RomOps.h"
#include "ops/StatusOps.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace zv::cli {

namespace {

// ---- texts ----

bool AllHex(const QString& text) {
    for (QChar c : text) {
        if (HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// 40 hexadecimal digits, upper case; nothing otherwise.
std::optional<QString> MessageArgument(const QString& text) {
    if (text.size() != 40 || !AllHex(text)) {
        return std::nullopt;
    }
    return text.toUpper();
}

QString BytesHex(const std::vector<int>& bytes) {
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
    for (std::size_t a = 0; a < count && from + a < bytes.size(); a += perLine) {
        QString line = prefix + HexByte(static_cast<int>(a)) + QLatin1Char(':');
        for (std::size_t j = a; j < a + perLine && j < count && from + j < bytes.size(); ++j) {
            line += QLatin1Char(' ') + HexByte(bytes[from + j]);
        }
        lines << line;
    }
    return lines;
}

enum class Area { Otp, Eeprom, Status };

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

bool WordCount(const CommandArgs& args, int count, const QString& usage, QString* error) {
    if (args.words.size() != count) {
        *error = QStringLiteral("usage: %1").arg(usage);
        return false;
    }
    return true;
}

// An area read from the device: its bytes by address (OTP: pages 0-3, then page 4).
AreaRead ReadArea(JobContext& context, Area area) {
    OpObserver none;
    return area == Area::Otp ? ReadOtp(*context.target, none, 0.0)
                             : ReadEeprom(*context.target, none, 0.0);
}

QJsonObject Record(const QString& area) {
    QJsonObject record;
    record[QStringLiteral("area")] = area;
    return record;
}

// ---- search, read-id ----

class SearchJob final : public Job {
public:
    Result Run(JobContext& context) override {
        Result result;
        const std::vector<RomId> found = SearchDevices(*context.target);
        if (found.empty()) {
            context.messages.Inform(QStringLiteral("No device found."));
            result.status = kDeviceSaidNo;
        }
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
        const std::optional<RomId> id = ReadDeviceId(*context.target);
        if (!id) {
            result.status = kDeviceSaidNo;
            return result;
        }
        result.lines << RomIdDigits(*id);
        QJsonObject record;
        record[QStringLiteral("rom_id")] = RomIdDigits(*id);
        result.records << record;
        return result;
    }
};

// ---- read, save, compare ----

class ReadJob final : public Job {
public:
    explicit ReadJob(Area area) : area_(area) {}

    Result Run(JobContext& context) override {
        Result result;
        std::vector<int> bytes;
        bool ok = false;
        QString name;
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
            name = QStringLiteral("status");
            result.lines = Dump(bytes, 0, bytes.size(), 8, QString());
        } else {
            const AreaRead read = ReadArea(context, area_);
            bytes = read.bytes;
            ok = read.result == ReadResult::Ok;
            if (area_ == Area::Otp) {
                name = QStringLiteral("otp");
                result.lines = Dump(bytes, 0, kOtpBlockCells, 16, QString());
                result.lines << Dump(bytes, kOtpBlockCells, kPage4Cells, 16, QStringLiteral("P4 "));
            } else {
                name = QStringLiteral("eeprom");
                result.lines = Dump(bytes, 0, bytes.size(), 16, QString());
            }
        }
        QJsonObject record = Record(name);
        record[QStringLiteral("bytes")] = BytesHex(bytes);
        record[QStringLiteral("verified")] = ok;
        result.records << record;
        result.status = ok ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    Area area_;
};

class SaveJob final : public Job {
public:
    SaveJob(Area area, QString file) : area_(area), file_(std::move(file)) {}

    Result Run(JobContext& context) override {
        Result result;
        const AreaRead read = ReadArea(context, area_);
        if (read.result != ReadResult::Ok) {
            // Bytes that failed their CRC are not stored as if read.
            context.messages.Inform(QStringLiteral("Nothing was saved to %1.").arg(file_));
            result.status = kDeviceSaidNo;
            return result;
        }
        const std::optional<QString> error = area_ == Area::Otp
                                                 ? SaveOtpFile(file_, OtpDataOf(read.bytes))
                                                 : SaveEepromFile(file_, EepromDataOf(read.bytes));
        if (error) {
            context.messages.Warn(kFileErrorTitle, SaveErrorMessage(*error));
            result.status = kUsage;
            return result;
        }
        result.lines << QStringLiteral("saved %1").arg(file_);
        QJsonObject record =
            Record(area_ == Area::Otp ? QStringLiteral("otp") : QStringLiteral("eeprom"));
        record[QStringLiteral("file")] = file_;
        result.records << record;
        return result;
    }

private:
    Area area_;
    QString file_;
};

class CompareJob final : public Job {
public:
    CompareJob(Area area, QString file, OtpFileData otp, EepromFileData eeprom)
        : area_(area), file_(std::move(file)), otp_(std::move(otp)), eeprom_(std::move(eeprom)) {}

    Result Run(JobContext& context) override {
        Result result;
        const AreaRead read = ReadArea(context, area_);
        if (read.result != ReadResult::Ok) {
            result.status = kDeviceSaidNo;
            return result;
        }
        const std::vector<CompareLine> differences =
            area_ == Area::Otp ? CompareOtpWithFile(OtpDataOf(read.bytes), otp_)
                               : CompareEepromWithFile(EepromDataOf(read.bytes), eeprom_);
        QJsonArray list;
        for (const CompareLine& d : differences) {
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
        const bool passed = differences.empty();
        result.lines << (passed ? kPassedComparison : kFailedComparison);
        QJsonObject record =
            Record(area_ == Area::Otp ? QStringLiteral("otp") : QStringLiteral("eeprom"));
        record[QStringLiteral("file")] = file_;
        record[QStringLiteral("passed")] = passed;
        record[QStringLiteral("differences")] = list;
        result.records << record;
        result.status = passed ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    Area area_;
    QString file_;
    OtpFileData otp_;
    EepromFileData eeprom_;
};

// ---- bulk writes ----

class WriteJob final : public Job {
public:
    WriteJob(Area area, QString file, WritePlan plan)
        : area_(area), file_(std::move(file)), plan_(std::move(plan)) {}

    QString Programs() const override {
        return area_ == Area::Otp ? QStringLiteral("OTP pages 0-3 and page 4 (%1 bytes) from %2")
                                        .arg(plan_.total)
                                        .arg(file_)
                                  : QString();
    }

    Result Run(JobContext& context) override {
        Result result;
        const bool written = WriteAreas(*context.target, context.progress, plan_);
        const QString name = area_ == Area::Otp ? QStringLiteral("otp") : QStringLiteral("eeprom");
        result.lines << QStringLiteral("%1 %2 bytes from %3: %4")
                            .arg(name)
                            .arg(plan_.total)
                            .arg(file_, written ? QStringLiteral("written and verified")
                                                : QStringLiteral("failed"));
        QJsonObject record = Record(name);
        record[QStringLiteral("file")] = file_;
        record[QStringLiteral("verified")] = written;
        result.records << record;
        result.status = written ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    Area area_;
    QString file_;
    WritePlan plan_;
};

// ---- status ----

class StatusWriteJob final : public Job {
public:
    StatusWriteJob(int address, QString value) : address_(address), value_(std::move(value)) {}

    QString Programs() const override {
        return QStringLiteral("status byte 0x%1 with 0x%2")
            .arg(HexByte(address_), HexByte(ValidateHexByte(value_)));
    }

    Result Run(JobContext& context) override {
        Result result;
        OpObserver none;
        const StatusWriteResult written = WriteStatusEntry(*context.target, none, address_, value_);
        const bool ok = written.outcome == StatusWrite::Written;
        result.lines << QStringLiteral("status 0x%1 = %2: %3")
                            .arg(HexByte(address_), HexByte(ValidateHexByte(value_)),
                                 ok ? QStringLiteral("programmed and verified")
                                    : QStringLiteral("failed"));
        QJsonObject record = Record(QStringLiteral("status"));
        record[QStringLiteral("address")] = HexByte(address_);
        record[QStringLiteral("value")] = HexByte(ValidateHexByte(value_));
        record[QStringLiteral("verified")] = ok;
        result.records << record;
        result.status = ok ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    int address_;
    QString value_;
};

struct ProtectionBit {
    const char* name;
    int bit;
};
constexpr std::array<ProtectionBit, 7> kProtectionBits = {{{"page0", 0},
                                                           {"page1", 1},
                                                           {"page2", 2},
                                                           {"page3", 3},
                                                           {"page4", 4},
                                                           {"lockk0", 6},
                                                           {"lockk1", 7}}};

class ProtectJob final : public Job {
public:
    ProtectJob(QString name, int bit) : name_(std::move(name)), bit_(bit) {}

    QString Programs() const override {
        return QStringLiteral("the %1 bit (bit %2 of status byte 0x00)").arg(name_).arg(bit_);
    }

    Result Run(JobContext& context) override {
        Result result;
        OpObserver none;
        const ProtectResult protect = ProgramProtectionBit(*context.target, none, bit_);
        if (protect.status.ok && !protect.programmed) {
            context.messages.Inform(kNotProgrammed);
        }
        result.lines << QStringLiteral("%1: %2").arg(
            name_, protect.programmed ? QStringLiteral("programmed") : QStringLiteral("failed"));
        QJsonObject record = Record(QStringLiteral("status"));
        record[QStringLiteral("bit")] = name_;
        record[QStringLiteral("verified")] = protect.programmed;
        if (protect.status.bytes[0]) {
            record[QStringLiteral("status0")] = HexByte(*protect.status.bytes[0]);
        }
        result.records << record;
        result.status = protect.programmed ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    QString name_;
    int bit_;
};

// ---- auth, program-key ----

QString DigestText(const std::array<QString, 20>& byAddress) {
    QString text;
    for (int n = 19; n >= 0; --n) {
        text += byAddress[n].isEmpty() ? QStringLiteral("--") : byAddress[n];
    }
    return text;
}

class AuthJob final : public Job {
public:
    AuthJob(QString key, std::optional<QString> message)
        : key_(std::move(key)), message_(std::move(message)) {}

    Result Run(JobContext& context) override {
        Result result;
        // A fresh challenge per device unless one was given.
        const QString message = message_ ? *message_ : RandomMessageText(20);
        OpObserver none;
        result.status = kDeviceSaidNo;
        if (!WriteMessage(*context.target, MessageBytes(message))) {
            return result;
        }
        const AuthResult auth = AuthRound(*context.target, none, key_, message);
        if (!auth.started) {
            return result;
        }
        const QString device = DigestText(auth.deviceBytes);
        const QString host = DigestText(auth.host.hostBytes);
        const QString verdict = auth.host.passed ? QStringLiteral("Authentication Successful")
                                                 : QStringLiteral("Authentication Failed");
        result.lines << QStringLiteral("message %1").arg(message)
                     << QStringLiteral("device digest %1").arg(device)
                     << QStringLiteral("host digest %1").arg(host) << verdict;
        QJsonObject record;
        record[QStringLiteral("message")] = message;
        record[QStringLiteral("device_digest")] = device;
        record[QStringLiteral("host_digest")] = host;
        record[QStringLiteral("authenticated")] = auth.host.passed;
        result.records << record;
        result.status = auth.host.passed ? kDone : kDeviceSaidNo;
        return result;
    }

private:
    QString key_;
    std::optional<QString> message_;
};

class ProgramKeyJob final : public Job {
public:
    ProgramKeyJob(std::array<bool, 2> halves, std::array<std::optional<QString>, 2> messages)
        : halves_(halves), messages_(std::move(messages)) {}

    QString Programs() const override {
        QStringList names;
        for (int half = 0; half < 2; ++half) {
            if (halves_[half]) {
                names << QStringLiteral("K%1").arg(half);
            }
        }
        return QStringLiteral("key %1 %2 (locked after programming)")
            .arg(names.size() == 1 ? QStringLiteral("half") : QStringLiteral("halves"),
                 names.join(QStringLiteral(" and ")));
    }

    Result Run(JobContext& context) override {
        Result result;
        KeyRequest request;
        request.halves = halves_;
        // Every half goes as a typed message: given, or drawn fresh for this device.
        request.random = false;
        for (int half = 0; half < 2; ++half) {
            if (!halves_[half]) {
                continue;
            }
            const QString message = messages_[half] ? *messages_[half] : RandomMessageText(20);
            for (int n = 0; n < 20; ++n) {
                request.typed[half][n] = message.mid(2 * (19 - n), 2);
            }
        }
        const KeyResult key = GenerateKey(*context.target, context.progress, request);
        result.status = key.completed && key.verified ? kDone : kDeviceSaidNo;
        if (!key.completed) {
            return result;
        }
        result.lines << key.key;
        QJsonObject record;
        record[QStringLiteral("key")] = key.key;
        record[QStringLiteral("verified")] = key.verified;
        result.records << record;
        return result;
    }

private:
    std::array<bool, 2> halves_;
    std::array<std::optional<QString>, 2> messages_;
};

// Decodes a trace file as the bus monitor shows it, frame by frame as it reads, so a log of any
// length decodes in the same small memory; touches no bus. Each frame is printed as it comes
// (--json: as data, one object a line); the run's record tells how it ended.
class DecodeJob final : public Job {
public:
    DecodeJob(QString path, bool steps) : path_(std::move(path)), steps_(steps) {}

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        QString error;
        if (!monitor::OpenTraceFile(path_, &file, &error)) {
            context.messages.Inform(error);
            result.status = kUsage;
            return result;
        }
        QTextStream& out = *context.out;
        monitor::TraceDecoder decoder(file, steps_);
        qint64 frames = 0;
        qint64 failed = 0;
        QString text;
        const QString name = path_ == QLatin1String("-") ? QStringLiteral("standard input") : path_;
        while (decoder.Next()) {
            if (context.stop != nullptr && *context.stop != 0) {
                out.flush();
                context.messages.Inform(
                    QStringLiteral("stopped after %1 frames of %2").arg(frames).arg(name));
                result.status = kInterrupted;
                return result;
            }
            const monitor::Frame& frame = decoder.frame();
            ++frames;
            failed += frame.failed() ? 1 : 0;
            if (context.json) {
                QJsonObject record = monitor::FrameJson(frame);
                record[QStringLiteral("frame")] = frames;
                if (steps_) {
                    record[QStringLiteral("steps")] =
                        monitor::StepsJson(decoder.events(), decoder.notes(), frame);
                }
                out << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))
                    << '\n';
                continue;
            }
            text.resize(0);  // keeps its room for the next frame
            monitor::AppendRowLine(text, frame);
            if (steps_) {
                monitor::AppendStepLines(text, decoder.events(), decoder.notes(), frame);
            }
            out << text;
        }
        out.flush();
        const QStringList problems = decoder.reader().problems();
        if (!problems.isEmpty()) {
            context.messages.Inform(
                QStringLiteral("%1: lines left out, not trace lines:\n").arg(name) +
                problems.join(QLatin1Char('\n')));
        }
        if (!decoder.reader().error().isEmpty()) {
            context.messages.Inform(
                QStringLiteral("cannot read %1: %2").arg(name, decoder.reader().error()));
            result.status = kUsage;
        }
        if (context.json) {
            QJsonObject record;
            record[QStringLiteral("file")] = path_;
            record[QStringLiteral("frames")] = frames;
            record[QStringLiteral("failed_frames")] = failed;
            record[QStringLiteral("lines_left_out")] = QJsonArray::fromStringList(problems);
            result.records << record;
        }
        return result;
    }

private:
    QString path_;
    bool steps_;
};

// ---- preparing ----

template <typename J, typename... A>
std::unique_ptr<Job> Make(A&&... a) {
    return std::make_unique<J>(std::forward<A>(a)...);
}

std::unique_ptr<Job> PrepareRead(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 1, QStringLiteral("read otp|eeprom|status"), error)) {
        return nullptr;
    }
    const std::optional<Area> area = AreaArgument(args.words[0], true, error);
    return area ? Make<ReadJob>(*area) : nullptr;
}

// A data file of the area, loaded; nothing with *error set.
bool LoadFile(Area area, const QString& name, OtpFileData& otp, EepromFileData& eeprom,
              QString* error) {
    if (!IsExistingDataFile(name)) {
        *error = QStringLiteral("%1: %2").arg(kFileDoesNotExist, name);
        return false;
    }
    std::optional<QString> failure;
    if (area == Area::Otp) {
        OtpFileLoad load = LoadOtpFile(name);
        failure = load.error;
        otp = load.data;
    } else {
        EepromFileLoad load = LoadEepromFile(name);
        failure = load.error;
        eeprom = load.data;
    }
    if (failure) {
        *error = OpenErrorMessage(*failure);
        return false;
    }
    return true;
}

std::unique_ptr<Job> PrepareSave(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 2, QStringLiteral("save otp|eeprom FILE"), error)) {
        return nullptr;
    }
    const std::optional<Area> area = AreaArgument(args.words[0], false, error);
    if (!area) {
        return nullptr;
    }
    const QString file = WithDataFileExtension(
        args.words[1], *area == Area::Otp ? DataFileKind::Otp : DataFileKind::Eeprom);
    if (QFileInfo::exists(file) && !args.yes) {
        *error = QStringLiteral("%1 %2 (add --yes to overwrite it)").arg(kOverwriteQuestion, file);
        return nullptr;
    }
    return Make<SaveJob>(*area, file);
}

std::unique_ptr<Job> PrepareCompare(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 2, QStringLiteral("compare otp|eeprom FILE"), error)) {
        return nullptr;
    }
    const std::optional<Area> area = AreaArgument(args.words[0], false, error);
    OtpFileData otp;
    EepromFileData eeprom;
    if (!area || !LoadFile(*area, args.words[1], otp, eeprom, error)) {
        return nullptr;
    }
    return Make<CompareJob>(*area, args.words[1], otp, eeprom);
}

template <std::size_t N>
QStringList ListOf(const std::array<QString, N>& texts) {
    return QStringList(texts.begin(), texts.end());
}

// "write eeprom FILE" and "program otp FILE": the area's word, then the file.
std::unique_ptr<Job> PrepareWrite(Area area, const QString& word, const QString& usage,
                                  const CommandArgs& args, QString* error) {
    if (args.words.size() != 2 || args.words[0] != word) {
        *error = QStringLiteral("usage: %1").arg(usage);
        return nullptr;
    }
    const QString& file = args.words[1];
    OtpFileData otp;
    EepromFileData eeprom;
    if (!LoadFile(area, file, otp, eeprom, error)) {
        return nullptr;
    }
    const std::vector<AreaTexts> texts =
        area == Area::Otp ? std::vector<AreaTexts>{{MemoryArea::Otp, ListOf(otp.page0_3)},
                                                   {MemoryArea::Page4, ListOf(otp.page4)}}
                          : std::vector<AreaTexts>{{MemoryArea::Eeprom, ListOf(eeprom.eeprom)}};
    std::optional<WritePlan> plan = PlanWrite(texts, error);
    if (!plan) {
        return nullptr;
    }
    return Make<WriteJob>(area, file, std::move(*plan));
}

std::unique_ptr<Job> PrepareStatusWrite(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 2, QStringLiteral("status-write ADDR VALUE"), error)) {
        return nullptr;
    }
    QString text = args.words[0];
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
    }
    const int address = ValidateHexByte(text);
    if (address == kNotAHexByte || address > 0x06) {
        *error = QStringLiteral("the status address must be 0x00 to 0x06, not \"%1\"")
                     .arg(args.words[0]);
        return nullptr;
    }
    if (ValidateHexByte(args.words[1]) == kNotAHexByte) {
        *error = NotAHexByteMessage(args.words[1]);
        return nullptr;
    }
    return Make<StatusWriteJob>(address, args.words[1]);
}

std::unique_ptr<Job> PrepareProtect(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 1, QStringLiteral("protect page0..page4|lockk0|lockk1"), error)) {
        return nullptr;
    }
    const QString name = args.words[0].toLower();
    for (const ProtectionBit& bit : kProtectionBits) {
        if (name == QLatin1String(bit.name)) {
            return Make<ProtectJob>(name, bit.bit);
        }
    }
    *error = QStringLiteral("protect takes page0..page4, lockk0 or lockk1, not \"%1\"")
                 .arg(args.words[0]);
    return nullptr;
}

std::unique_ptr<Job> PrepareAuth(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 0, QStringLiteral("auth --key HEX32 [--message HEX40 | --random]"),
                   error)) {
        return nullptr;
    }
    if (!args.values.contains(QStringLiteral("key"))) {
        *error = QStringLiteral("auth needs --key HEX32");
        return nullptr;
    }
    const QString key = args.values.value(QStringLiteral("key"));
    if (key.size() != 32) {
        *error = KeyLengthMessage();
        return nullptr;
    }
    if (!IsKeyText(key)) {
        *error = KeyDigitsMessage();
        return nullptr;
    }
    std::optional<QString> message;
    if (args.values.contains(QStringLiteral("message"))) {
        if (args.flags.contains(QStringLiteral("random"))) {
            *error = QStringLiteral("--message and --random exclude each other");
            return nullptr;
        }
        message = MessageArgument(args.values.value(QStringLiteral("message")));
        if (!message) {
            *error = QStringLiteral("--message must be 40 hexadecimal digits (address 0x13 first)");
            return nullptr;
        }
    }
    return Make<AuthJob>(key.toUpper(), message);
}

std::unique_ptr<Job> PrepareProgramKey(const CommandArgs& args, QString* error) {
    if (!WordCount(args, 0,
                   QStringLiteral("program-key [--halves k0,k1] [--message0 HEX40] "
                                  "[--message1 HEX40]"),
                   error)) {
        return nullptr;
    }
    std::array<bool, 2> halves{true, true};
    if (args.values.contains(QStringLiteral("halves"))) {
        halves = {false, false};
        for (const QString& part : args.values.value(QStringLiteral("halves")).split(',')) {
            const QString half = part.trimmed().toLower();
            if (half == QLatin1String("k0")) {
                halves[0] = true;
            } else if (half == QLatin1String("k1")) {
                halves[1] = true;
            } else {
                *error = QStringLiteral("--halves takes k0, k1 or k0,k1, not \"%1\"").arg(part);
                return nullptr;
            }
        }
    }
    std::array<std::optional<QString>, 2> messages;
    for (int half = 0; half < 2; ++half) {
        const QString option = QStringLiteral("message%1").arg(half);
        if (!args.values.contains(option)) {
            continue;
        }
        if (!halves[half]) {
            *error =
                QStringLiteral("--%1 given for K%2, which is not programmed").arg(option).arg(half);
            return nullptr;
        }
        messages[half] = MessageArgument(args.values.value(option));
        if (!messages[half]) {
            *error = QStringLiteral("--%1 must be 40 hexadecimal digits (address 0x13 first)")
                         .arg(option);
            return nullptr;
        }
    }
    return Make<ProgramKeyJob>(halves, messages);
}

}  // namespace

QString RomIdDigits(const RomId& id) {
    QString text;
    for (int byte : id) {
        text += HexByte(byte);
    }
    return text;
}

std::optional<RomId> ParseRomIdDigits(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() != 16 || !AllHex(digits)) {
        return std::nullopt;
    }
    return ParseRomIdText(digits);
}

const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> kCommands = {
        {QStringLiteral("search"),
         QString(),
         QStringLiteral("every ROM ID on the bus, one a line"),
         Reach::Bus,
         {},
         {},
         [](const CommandArgs& args, QString* error) -> std::unique_ptr<Job> {
             return WordCount(args, 0, QStringLiteral("search"), error) ? Make<SearchJob>()
                                                                        : nullptr;
         }},
        {QStringLiteral("read-id"),
         QString(),
         QStringLiteral("the single device's ROM ID"),
         Reach::Single,
         {},
         {},
         [](const CommandArgs& args, QString* error) -> std::unique_ptr<Job> {
             return WordCount(args, 0, QStringLiteral("read-id"), error) ? Make<ReadIdJob>()
                                                                         : nullptr;
         }},
        {QStringLiteral("read"),
         QStringLiteral("otp|eeprom|status"),
         QStringLiteral("hex dump of the area"),
         Reach::Device,
         {},
         {},
         PrepareRead},
        {QStringLiteral("save"),
         QStringLiteral("otp|eeprom FILE"),
         QStringLiteral("reads the area into a data file"),
         Reach::OneDevice,
         {},
         {},
         PrepareSave},
        {QStringLiteral("write"),
         QStringLiteral("eeprom FILE.eep"),
         QStringLiteral("writes the EEPROM from a data file, every byte verified"),
         Reach::Device,
         {},
         {},
         [](const CommandArgs& args, QString* error) {
             return PrepareWrite(Area::Eeprom, QStringLiteral("eeprom"),
                                 QStringLiteral("write eeprom FILE.eep"), args, error);
         }},
        {QStringLiteral("program"),
         QStringLiteral("otp FILE.otp"),
         QStringLiteral("programs the OTP from a data file, every byte verified"),
         Reach::Device,
         {},
         {},
         [](const CommandArgs& args, QString* error) {
             return PrepareWrite(Area::Otp, QStringLiteral("otp"),
                                 QStringLiteral("program otp FILE.otp"), args, error);
         }},
        {QStringLiteral("compare"),
         QStringLiteral("otp|eeprom FILE"),
         QStringLiteral("reads the area and lists every address that differs from the file"),
         Reach::Device,
         {},
         {},
         PrepareCompare},
        {QStringLiteral("status-write"),
         QStringLiteral("ADDR VALUE"),
         QStringLiteral("programs one status byte (0x00-0x06)"),
         Reach::Device,
         {},
         {},
         PrepareStatusWrite},
        {QStringLiteral("protect"),
         QStringLiteral("page0..page4|lockk0|lockk1"),
         QStringLiteral("programs that bit of status byte 0x00"),
         Reach::Device,
         {},
         {},
         PrepareProtect},
        {QStringLiteral("auth"),
         QStringLiteral("--key HEX32 [--message HEX40 | --random]"),
         QStringLiteral("the AUTH round; device and host digests and the verdict"),
         Reach::Device,
         {QStringLiteral("key"), QStringLiteral("message")},
         {QStringLiteral("random")},
         PrepareAuth},
        {QStringLiteral("program-key"),
         QStringLiteral("[--halves k0,k1] [--message0 HEX40] [--message1 HEX40]"),
         QStringLiteral("Generate Key: programs and locks the halves, prints the key"),
         Reach::Device,
         {QStringLiteral("halves"), QStringLiteral("message0"), QStringLiteral("message1")},
         {},
         PrepareProgramKey},
        {QStringLiteral("decode"),
         QStringLiteral("TRACE|- [--steps]"),
         QStringLiteral("decodes a --trace file (-: standard input) frame by frame, one line per "
                        "frame (--steps: its events too; --json: the frames as data)"),
         Reach::None,
         {},
         {QStringLiteral("steps")},
         [](const CommandArgs& args, QString* error) -> std::unique_ptr<Job> {
             if (!WordCount(args, 1, QStringLiteral("decode TRACE|- [--steps]"), error)) {
                 return nullptr;
             }
             return Make<DecodeJob>(args.words[0], args.flags.contains(QStringLiteral("steps")));
         }},
    };
    return kCommands;
}

}  // namespace zv::cli
