#include "device/Commands.h"
#include "link/Crc8.h"
#include "link/HexByte.h"
#include "link/Protocol.h"
#include "link/RomCommands.h"
#include "monitor/Transaction.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zv::monitor {

namespace {

constexpr int kIdBits = 64;

QString Hex(int value) {
    return HexByte(value & 0xFF);
}

QString Address(int value) {
    return QStringLiteral("0x") + HexByte(value);
}

QString Named(const char* name, int code) {
    return QLatin1String(name) + QStringLiteral(" (0x") + HexByte(code) + QLatin1Char(')');
}

QString CrcVerdict(int received, int expected) {
    return received == expected
               ? QStringLiteral("ok")
               : QStringLiteral("mismatch (expected ") + Hex(expected) + QLatin1Char(')');
}

// The read commands: data bytes after the frame CRC, and whether a CRC follows them.
struct ReadInfo {
    int command;
    const char* name;
    int dataBytes;
    bool dataCrc;
};
constexpr std::array<ReadInfo, 6> kReads{{
    {kCmdReadMemoryPage, "ReadMemoryPage", 32, true},
    {kCmdReadPage4, "ReadPage4", 32, true},
    {kCmdReadEeprom, "ReadEeprom", 16, true},
    {kCmdReadControl, "ReadControl", 1, false},
    {kCmdReadDigest, "ReadDigest", 20, true},
    {kCmdReadStatus, "ReadStatus", 8, true},
}};
constexpr int kContinuedRead = kCmdReadMemoryPage;  // the device goes on with the next page

struct WriteInfo {
    int command;
    const char* area;
    bool pulse;
    bool laterCrcCompared;  // the tool does not compare the EEPROM's later CRCs
};
constexpr std::array<WriteInfo, 3> kWrites{{
    {kCmdWriteOtp, "Otp", true, true},
    {kCmdWritePage4, "Page4", true, true},
    {kCmdWriteEeprom, "Eeprom", false, false},
}};

constexpr int kMessageBytes = 20;

// What a step is, turned into text only when a note or a failure needs it: most decoding is of
// the frame still running, many times over, without notes.
struct Label {
    enum Form { Plain, AtAddress, AtBit };
    const char* text;
    int number = -1;
    Form form = Plain;

    QString Text() const {
        switch (form) {
            case AtAddress:
                return QLatin1String(text) + QStringLiteral(" 0x") + HexByte(number);
            case AtBit:
                return QStringLiteral("bit %1: ").arg(number) + QLatin1String(text);
            case Plain:
                break;
        }
        return QLatin1String(text);
    }
};

class FrameDecoder {
public:
    FrameDecoder(std::span<const BusEvent> events, std::vector<StepNote>* notes, bool closed)
        : events_(events), notes_(notes), closed_(closed) {
        if (notes_ != nullptr) {
            notes_->assign(events.size(), StepNote{});
        }
    }

    Transaction Run();

private:
    // The next reset, byte, bit or failure; waits and switches on the way are accounted for.
    // nullptr at the end of the frame and after an adapter failure.
    const BusEvent* Next();
    // The next significant event without taking it.
    const BusEvent* Peek() const;
    // Takes the next event when it is `op` (its value in *value), noting it; otherwise records
    // what went wrong and returns false.
    bool Take(BusOp op, int* value, const Label& label);
    void Note(const QString& text, bool failed = false);
    void Fail(const QString& text) { row_.failures << text; }

    void Rom();
    void ReadRom();
    void MatchRom();
    void SearchRom();
    void Function();
    void Read(const ReadInfo& read);
    bool ReadBlock(int count, bool crc, int address, const char* what);
    void WriteMemory(const WriteInfo& write);
    void WriteStatus();
    void WriteControl();
    void WriteMessage();
    void Unknown(const QString& what);
    // Reads what follows in a write: the CRC, a pulse where the area takes one, the read-back.
    bool CrcPulseReadBack(int expectedCrc, bool compared, bool pulse, int value, int address,
                          QString& crcText, QString& readBack);
    void Summarise();

    std::span<const BusEvent> events_;
    std::vector<StepNote>* notes_;
    bool closed_;
    std::size_t pos_ = 0;
    std::size_t last_ = 0;  // the event Next returned last
    bool adapterFailed_ = false;
    QString missing_;  // what the frame ended before
    Transaction row_;
    QStringList data_;
    QStringList crcs_;
    std::optional<double> pulseOnAt_;
    std::vector<double> pulseTimes_;
    int pulsesSeen_ = 0;  // pulses switched on so far
    double waited_ = 0.0;
    int waits_ = 0;
};

const BusEvent* FrameDecoder::Next() {
    while (pos_ < events_.size()) {
        const std::size_t index = pos_++;
        const BusEvent& e = events_[index];
        switch (e.op) {
            case BusOp::Wait:
                waited_ += e.seconds;
                ++waits_;
                continue;
            case BusOp::Switch:
                last_ = index;
                if (e.value != 0) {
                    if (pulseOnAt_) {
                        Note(QStringLiteral("programming pulse on again"), true);
                        Fail(QStringLiteral("pulse switched on twice"));
                    } else {
                        Note(QStringLiteral("programming pulse on"));
                    }
                    pulseOnAt_ = e.ms;
                    ++pulsesSeen_;
                } else if (pulseOnAt_) {
                    const double on = e.ms - *pulseOnAt_;
                    pulseTimes_.push_back(on);
                    if (notes_ != nullptr) {
                        Note(QStringLiteral("programming pulse off, on for %1 ms")
                                 .arg(QString::number(on, 'f', 1)));
                    }
                    pulseOnAt_.reset();
                } else {
                    Note(QStringLiteral("switch off (it was not on)"));
                }
                continue;
            case BusOp::Error:
                last_ = index;
                adapterFailed_ = true;
                Note(QStringLiteral("adapter error"), true);
                Fail(QStringLiteral("adapter error: ") + e.text);
                pos_ = events_.size();
                return nullptr;
            default:
                last_ = index;
                return &e;
        }
    }
    return nullptr;
}

const BusEvent* FrameDecoder::Peek() const {
    for (std::size_t i = pos_; i < events_.size(); ++i) {
        if (events_[i].op != BusOp::Wait && events_[i].op != BusOp::Switch) {
            return &events_[i];
        }
    }
    return nullptr;
}

void FrameDecoder::Note(const QString& text, bool failed) {
    if (notes_ != nullptr && last_ < notes_->size()) {
        (*notes_)[last_] = StepNote{text, failed};
    }
}

bool FrameDecoder::Take(BusOp op, int* value, const Label& label) {
    const BusEvent* e = Next();
    if (e == nullptr) {
        if (!adapterFailed_ && missing_.isEmpty()) {
            missing_ = label.Text();
        }
        return false;
    }
    if (e->op != op) {
        const QString due = label.Text();
        Note(QStringLiteral("not expected: %1 was due").arg(due), true);
        Fail(QStringLiteral("%1 %2 where %3 was due")
                 .arg(QLatin1String(BusOpName(e->op)), BusEventArgument(*e), due));
        pos_ = events_.size();  // the rest cannot be read in step with the command
        return false;
    }
    *value = e->value;
    if (notes_ != nullptr) {
        Note(label.Text());
    }
    return true;
}

Transaction FrameDecoder::Run() {
    if (!events_.empty()) {
        row_.startMs = events_.front().ms;
    }
    const BusEvent* first = Next();
    if (first == nullptr) {
        // Waits only: the start-up pause, or waits before the first reset.
        Summarise();
        return row_;
    }
    if (first->op != BusOp::Reset) {
        Unknown(QStringLiteral("(began before the monitor saw it)"));
        Summarise();
        return row_;
    }
    switch (first->value) {
        case 1:
            row_.reset = QStringLiteral("Reset, presence");
            Note(QStringLiteral("reset; a device answered"));
            break;
        case 0:
            row_.reset = QStringLiteral("Reset, no presence");
            Note(QStringLiteral("reset; no device answered"), true);
            Fail(QStringLiteral("no presence"));
            break;
        default:
            row_.reset = QStringLiteral("Reset");
            Note(QStringLiteral("reset"));
            break;
    }
    Rom();
    Summarise();
    return row_;
}

void FrameDecoder::Rom() {
    const BusEvent* e = Next();
    if (e == nullptr) {
        return;  // a bare reset, as a search restarts
    }
    if (e->op != BusOp::Write) {
        Note(QStringLiteral("not expected: the ROM command was due"), true);
        Fail(QStringLiteral("%1 where the ROM command was due")
                 .arg(QLatin1String(BusOpName(e->op))));
        pos_ = events_.size();
        return;
    }
    switch (e->value) {
        case kReadRom:
            ReadRom();
            return;
        case kSkipRom:
            row_.rom = Named("Skip ROM", kSkipRom);
            Note(row_.rom);
            Function();
            return;
        case kMatchRom:
            MatchRom();
            return;
        case kSearchRom:
            SearchRom();
            return;
        default:
            Unknown(QStringLiteral("Unknown ROM command (0x") + Hex(e->value) + QLatin1Char(')'));
            return;
    }
}

// The ID's bytes in bus order, family code first; the screen shows them the other way round.
QString ScreenOrder(const std::vector<int>& busOrder) {
    RomId id{};
    for (std::size_t i = 0; i < busOrder.size() && i < id.size(); ++i) {
        id[id.size() - 1 - i] = busOrder[i];
    }
    return RomIdText(id).trimmed();
}

const char* IdByteName(int i) {
    static const char* const kNames[8] = {
        "ROM ID family code", "ROM ID serial 1", "ROM ID serial 2", "ROM ID serial 3",
        "ROM ID serial 4",    "ROM ID serial 5", "ROM ID serial 6", "ROM ID CRC"};
    return kNames[i];
}

void FrameDecoder::ReadRom() {
    row_.rom = Named("Read ROM", kReadRom);
    Note(row_.rom);
    std::vector<int> id;
    std::uint8_t crc = 0;
    for (int i = 0; i < 8; ++i) {
        int b = 0;
        if (!Take(BusOp::Read, &b, {IdByteName(i)})) {
            return;
        }
        id.push_back(b);
        if (i < 7) {
            crc = Crc8Update(b, crc);
        } else {
            const QString verdict = CrcVerdict(b, crc);
            Note(QStringLiteral("ROM ID CRC ") + verdict, b != crc);
            crcs_ << verdict;
            if (b != crc) {
                Fail(QStringLiteral("ROM ID CRC mismatch"));
            }
        }
    }
    row_.rom += QLatin1Char(' ') + ScreenOrder(id);
}

void FrameDecoder::MatchRom() {
    row_.rom = Named("Match ROM", kMatchRom);
    Note(row_.rom);
    std::vector<int> id;
    for (int i = 0; i < 8; ++i) {
        int b = 0;
        if (!Take(BusOp::Write, &b, {IdByteName(i)})) {
            return;
        }
        id.push_back(b);
    }
    row_.rom += QLatin1Char(' ') + ScreenOrder(id);
    Function();
}

void FrameDecoder::SearchRom() {
    row_.rom = Named("Search ROM", kSearchRom);
    Note(row_.rom);
    std::vector<int> id(8, 0);
    QStringList branches;
    for (int n = 1; n <= kIdBits; ++n) {
        int idBit = 0;
        int complement = 0;
        int direction = 0;
        if (!Take(BusOp::ReadBit, &idBit, {"id bit", n, Label::AtBit}) ||
            !Take(BusOp::ReadBit, &complement, {"complement bit", n, Label::AtBit})) {
            return;
        }
        if (idBit == 1 && complement == 1) {
            Note(QStringLiteral("bit %1: no device answered").arg(n), true);
            Fail(n == 1 ? QStringLiteral("no device answered the search")
                        : QStringLiteral("no device answered at bit %1: a device left").arg(n));
            row_.data = branches.join(QStringLiteral(", "));
            return;
        }
        if (!Take(BusOp::WriteBit, &direction, {"direction", n, Label::AtBit})) {
            return;
        }
        if (idBit == 0 && complement == 0) {
            branches << QStringLiteral("%1 took %2").arg(n).arg(direction);
            Note(QStringLiteral("bit %1: devices differ, took %2").arg(n).arg(direction));
        } else if (direction != idBit) {
            Note(QStringLiteral("bit %1: direction against the only answer").arg(n), true);
            Fail(QStringLiteral("bit %1 written against the devices' answer").arg(n));
        }
        id[static_cast<std::size_t>((n - 1) / 8)] |= direction << ((n - 1) % 8);
    }
    std::uint8_t crc = 0;
    for (int i = 0; i < 7; ++i) {
        crc = Crc8Update(id[static_cast<std::size_t>(i)], crc);
    }
    const QString verdict = CrcVerdict(id[7], crc);
    crcs_ << QStringLiteral("ID ") + verdict;
    if (id[7] != crc) {
        Fail(QStringLiteral("ROM ID CRC mismatch"));
    }
    row_.rom += QLatin1Char(' ') + ScreenOrder(id);
    if (!branches.isEmpty()) {
        row_.data = QStringLiteral("devices differ at bit ") + branches.join(QStringLiteral(", "));
    }
}

void FrameDecoder::Function() {
    const BusEvent* e = Next();
    if (e == nullptr) {
        return;  // addressing alone ("Select Device")
    }
    if (e->op != BusOp::Write) {
        Note(QStringLiteral("not expected: the command byte was due"), true);
        Fail(QStringLiteral("%1 where the command byte was due")
                 .arg(QLatin1String(BusOpName(e->op))));
        pos_ = events_.size();
        return;
    }
    const int k = e->value;
    for (const ReadInfo& read : kReads) {
        if (read.command == k) {
            Read(read);
            return;
        }
    }
    for (const WriteInfo& write : kWrites) {
        if (write.command == k) {
            WriteMemory(write);
            return;
        }
    }
    switch (k) {
        case kCmdWriteStatus:
            WriteStatus();
            return;
        case kCmdWriteControl:
            WriteControl();
            return;
        case kCmdWriteMessage:
            WriteMessage();
            return;
        default:
            Unknown(QStringLiteral("Unknown command (0x") + Hex(k) + QLatin1Char(')'));
            return;
    }
}

bool FrameDecoder::ReadBlock(int count, bool crc, int address, const char* what) {
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i) {
        int b = 0;
        if (!Take(BusOp::Read, &b, {what, address + i, Label::AtAddress})) {
            return false;
        }
        data_ << Hex(b);
        sum = Crc8Update(b, sum);
    }
    if (!crc) {
        return true;
    }
    int received = 0;
    if (!Take(BusOp::Read, &received, {"data CRC"})) {
        return false;
    }
    const QString verdict = CrcVerdict(received, sum);
    Note(QStringLiteral("data CRC ") + verdict, received != sum);
    crcs_ << QStringLiteral("data ") + verdict;
    if (received != sum) {
        Fail(QStringLiteral("data CRC mismatch at 0x") + HexByte(address));
    }
    return true;
}

void FrameDecoder::Read(const ReadInfo& read) {
    row_.command = Named(read.name, read.command);
    Note(QLatin1String(read.name));
    int a = 0;
    int high = 0;
    int received = 0;
    if (!Take(BusOp::Write, &a, {"address low"}) || !Take(BusOp::Write, &high, {"address high"})) {
        return;
    }
    row_.address = Address(a);
    if (!Take(BusOp::Read, &received, {"frame CRC"})) {
        return;
    }
    const int expected = Crc8Of({read.command, a, high});
    const QString verdict = CrcVerdict(received, expected);
    Note(QStringLiteral("frame CRC ") + verdict, received != expected);
    crcs_ << QStringLiteral("frame ") + verdict;
    if (received != expected) {
        Fail(QStringLiteral("frame CRC mismatch"));
        return;  // the tool reads no data after it
    }
    const char* what = read.command == kCmdReadStatus    ? "status"
                       : read.command == kCmdReadControl ? "CONTROL"
                                                         : "data";
    if (!ReadBlock(read.dataBytes, read.dataCrc, a, what)) {
        return;
    }
    if (read.command == kCmdReadControl && !data_.isEmpty()) {
        const int value = data_.front().toInt(nullptr, 16);
        Note(QStringLiteral("CONTROL: ") + ControlBitsText(value));
        data_.front() += QStringLiteral(" (") + ControlBitsText(value) + QLatin1Char(')');
    }
    if (read.command != kContinuedRead) {
        return;
    }
    // ContinueReadPage: the next pages follow without a new frame.
    int next = a + read.dataBytes;
    while (const BusEvent* e = Peek()) {
        if (e->op != BusOp::Read) {
            break;
        }
        if (!ReadBlock(read.dataBytes, true, next, "data")) {
            break;
        }
        next += read.dataBytes;
    }
    row_.address = Address(a) + QLatin1Char('-') + Address(next - 1);
}

bool FrameDecoder::CrcPulseReadBack(int expectedCrc, bool compared, bool pulse, int value,
                                    int address, QString& crcText, QString& readBack) {
    int received = 0;
    if (!Take(BusOp::Read, &received, {"CRC"})) {
        return false;
    }
    const auto at = [address] { return Address(address); };
    if (received == expectedCrc) {
        crcText = QStringLiteral("ok");
        Note(QStringLiteral("CRC ok"));
    } else if (!compared) {
        crcText = QStringLiteral("not compared (") + Hex(expectedCrc) + QLatin1Char(')');
        Note(QStringLiteral("CRC, not compared by the tool (the address rule gives ") +
             Hex(expectedCrc) + QLatin1Char(')'));
    } else {
        crcText = CrcVerdict(received, expectedCrc);
        Note(QStringLiteral("CRC ") + crcText, true);
        Fail(QStringLiteral("CRC mismatch at ") + at());
        // The tool stops here: no pulse, no read-back. A pulse now would program bad data.
        for (std::size_t i = pos_; i < events_.size(); ++i) {
            if (events_[i].op == BusOp::Switch && events_[i].value != 0) {
                Fail(QStringLiteral("pulse after a CRC mismatch at ") + at());
                break;
            }
        }
        return false;
    }
    const int pulsesBefore = pulsesSeen_;
    if (!Take(BusOp::Read, &received, {"read-back of", address, Label::AtAddress})) {
        return false;
    }
    if (pulse && pulsesSeen_ == pulsesBefore) {
        Fail(QStringLiteral("no programming pulse at ") + at());
    } else if (!pulse && pulsesSeen_ != pulsesBefore) {
        Fail(QStringLiteral("programming pulse where none belongs at ") + at());
    }
    readBack = Hex(received);
    if (value >= 0 && received != value) {
        Note(QStringLiteral("read-back of ") + at() + QStringLiteral(" mismatch (expected ") +
                 Hex(value) + QLatin1Char(')'),
             true);
        Fail(QStringLiteral("read-back mismatch at ") + at() + QStringLiteral(" (expected ") +
             Hex(value) + QLatin1Char(')'));
        return false;
    }
    return true;
}

void FrameDecoder::WriteMemory(const WriteInfo& write) {
    const int k = write.command;
    int a = 0;
    int high = 0;
    int value = 0;
    Note(QStringLiteral("write ") + QLatin1String(write.area));
    if (!Take(BusOp::Write, &a, {"address low"})) {
        return;
    }
    const std::size_t lowIndex = last_;
    if (!Take(BusOp::Write, &high, {"address high"})) {
        return;
    }
    // A block paces its frame bytes; a single byte's address and data go out together.
    bool block = false;
    for (std::size_t i = lowIndex + 1; i < last_; ++i) {
        block = block || events_[i].op == BusOp::Wait;
    }
    row_.address = Address(a);
    QString crcText;
    QString readBack;
    int count = 0;
    int okCrcs = 0;
    QStringList otherCrcs;
    const auto tally = [&](const QString& text, int address) {
        if (text == QStringLiteral("ok")) {
            ++okCrcs;
        } else {
            otherCrcs << Address(address) + QLatin1Char(' ') + text;
        }
    };
    if (Take(BusOp::Write, &value, {"data for", a, Label::AtAddress})) {
        data_ << Hex(value);
        ++count;
        const bool ok = CrcPulseReadBack(Crc8Of({k, a, high, value}), true, write.pulse, value, a,
                                         crcText, readBack);
        if (!crcText.isEmpty()) {
            tally(crcText, a);
        }
        // Later bytes: the device moved on to the next address by itself.
        for (int n = a + 1; ok && Peek() != nullptr && Peek()->op == BusOp::Write; ++n) {
            block = true;
            Take(BusOp::Write, &value, {"data for", n, Label::AtAddress});
            data_ << Hex(value);
            ++count;
            crcText.clear();
            const bool byteOk =
                CrcPulseReadBack(Crc8Update(value, static_cast<std::uint8_t>(n)),
                                 write.laterCrcCompared, write.pulse, value, n, crcText, readBack);
            if (!crcText.isEmpty()) {
                tally(crcText, n);
            }
            if (!byteOk) {
                break;
            }
        }
    }
    row_.command = Named(block ? "WriteMemoryBlock" : "WriteMemoryByte", k);
    row_.command.insert(row_.command.indexOf(QLatin1Char(' ')),
                        QLatin1Char(' ') + QLatin1String(write.area));
    if (count > 1) {
        row_.address += QLatin1Char('-') + Address(a + count - 1);
    }
    if (okCrcs > 0) {
        crcs_ << (okCrcs == 1 ? QStringLiteral("ok") : QStringLiteral("ok x%1").arg(okCrcs));
    }
    crcs_ << otherCrcs;
}

void FrameDecoder::WriteStatus() {
    row_.command = Named("WriteStatusByte", kCmdWriteStatus);
    Note(QStringLiteral("WriteStatusByte"));
    int a = 0;
    int high = 0;
    int value = 0;
    if (!Take(BusOp::Write, &a, {"status address"}) ||
        !Take(BusOp::Write, &high, {"address high"}) || !Take(BusOp::Write, &value, {"value"})) {
        return;
    }
    row_.address = Address(a);
    data_ << Hex(value);
    QString crcText;
    QString readBack;
    // The read-back is old AND new: the callers judge it, so it is shown, not compared.
    CrcPulseReadBack(Crc8Of({kCmdWriteStatus, a, high, value}), true, true, -1, a, crcText,
                     readBack);
    if (!crcText.isEmpty()) {
        crcs_ << crcText;
    }
    if (!readBack.isEmpty()) {
        data_ << QStringLiteral("read-back ") + readBack;
    }
}

void FrameDecoder::WriteControl() {
    int a = 0;
    int high = 0;
    int value = 0;
    row_.command = Named("WriteControl", kCmdWriteControl);
    Note(QStringLiteral("WriteControl"));
    if (!Take(BusOp::Write, &a, {"address low"}) || !Take(BusOp::Write, &high, {"address high"}) ||
        !Take(BusOp::Write, &value, {"value"})) {
        return;
    }
    row_.address = Address(a);
    data_ << Hex(value) + QStringLiteral(" (") + ControlBitsText(value) + QLatin1Char(')');
    int received = 0;
    if (!Take(BusOp::Read, &received, {"CRC"})) {
        return;
    }
    const int expected = Crc8Of({kCmdWriteControl, a, high, value});
    const QString verdict = CrcVerdict(received, expected);
    Note(QStringLiteral("CRC ") + verdict, received != expected);
    crcs_ << verdict;
    if (received != expected) {
        Fail(QStringLiteral("CRC mismatch"));
        return;
    }
    const int pulsesBefore = pulsesSeen_;
    int after = 0;
    if (!Take(BusOp::Read, &after, {"CONTROL after the write"})) {
        if (pulsesSeen_ != pulsesBefore) {
            row_.command = Named("ProgramKeyHalf", kCmdWriteControl);
        }
        return;
    }
    if (pulsesSeen_ != pulsesBefore) {
        // The key-programming form: the pulse makes the device program the key half.
        row_.command = Named("ProgramKeyHalf", kCmdWriteControl);
        Note(QStringLiteral("answer after the pulse"));
    } else {
        Note(QStringLiteral("CONTROL now: ") + ControlBitsText(after));
        data_ << QStringLiteral("now ") + Hex(after) + QStringLiteral(" (") +
                     ControlBitsText(after) + QLatin1Char(')');
    }
}

void FrameDecoder::WriteMessage() {
    row_.command = Named("WriteMessage", kCmdWriteMessage);
    Note(QStringLiteral("WriteMessage"));
    int a = 0;
    int high = 0;
    if (!Take(BusOp::Write, &a, {"address low"}) || !Take(BusOp::Write, &high, {"address high"})) {
        return;
    }
    row_.address = Address(a);
    int okCrcs = 0;
    int count = 0;
    for (int n = a; n < kMessageBytes; ++n) {
        if (n > a && (Peek() == nullptr || Peek()->op != BusOp::Write)) {
            break;
        }
        int m = 0;
        if (!Take(BusOp::Write, &m, {"message byte", n, Label::AtAddress})) {
            break;
        }
        data_ << Hex(m);
        ++count;
        const int expected = n == a ? Crc8Of({kCmdWriteMessage, a, high, m})
                                    : Crc8Update(m, static_cast<std::uint8_t>(n));
        QString crcText;
        QString readBack;
        const bool ok = CrcPulseReadBack(expected, true, false, m, n, crcText, readBack);
        if (crcText == QStringLiteral("ok")) {
            ++okCrcs;
        } else if (!crcText.isEmpty()) {
            crcs_ << Address(n) + QLatin1Char(' ') + crcText;
        }
        if (!ok) {
            break;
        }
    }
    if (okCrcs > 0) {
        crcs_.prepend(okCrcs == 1 ? QStringLiteral("ok") : QStringLiteral("ok x%1").arg(okCrcs));
    }
    if (count > 1) {
        row_.address += QLatin1Char('-') + Address(a + count - 1);
    }
}

void FrameDecoder::Unknown(const QString& what) {
    row_.command = what;
    Note(what, true);
    Fail(what);
    while (const BusEvent* e = Next()) {
        data_ << QLatin1String(BusOpName(e->op)) + QLatin1Char(' ') + BusEventArgument(*e);
    }
}

void FrameDecoder::Summarise() {
    // Whatever the command's steps did not account for.
    int extra = 0;
    while (Next() != nullptr) {
        Note(QStringLiteral("after the command's end"), true);
        ++extra;
    }
    if (extra > 0) {
        Fail(QStringLiteral("%1 more step(s) than the command has").arg(extra));
    }
    if (pulseOnAt_) {
        if (closed_) {
            Fail(QStringLiteral("pulse never switched off"));
        } else {
            row_.inProgress = true;
        }
    }
    if (!missing_.isEmpty()) {
        if (closed_) {
            Fail(QStringLiteral("frame ends before ") + missing_);
        } else {
            row_.inProgress = true;
        }
    }
    double end = row_.startMs;
    for (const BusEvent& e : events_) {
        end = std::max(end, e.ms + (e.op == BusOp::Wait ? e.seconds * 1000.0 : 0.0));
    }
    row_.durationMs = end - row_.startMs;
    row_.data = row_.data.isEmpty() ? data_.join(QLatin1Char(' ')) : row_.data;
    row_.crc = crcs_.join(QStringLiteral("; "));
    if (!pulseTimes_.empty()) {
        const auto [lo, hi] = std::minmax_element(pulseTimes_.begin(), pulseTimes_.end());
        QString range = QString::number(*lo, 'f', 1);
        if (*hi - *lo >= 0.05) {
            range += QLatin1Char('-') + QString::number(*hi, 'f', 1);
        }
        row_.pulses = pulseTimes_.size() == 1
                          ? range + QStringLiteral(" ms")
                          : QStringLiteral("%1 x %2 ms").arg(pulseTimes_.size()).arg(range);
    }
    if (waits_ > 0) {
        row_.waits = QString::number(waited_, 'f', 3) + QStringLiteral(" s in %1").arg(waits_);
    }
    if (row_.reset.isEmpty() && row_.command.isEmpty() && row_.failures.isEmpty()) {
        row_.command = QStringLiteral("Wait");
    }
}

}  // namespace

QString Transaction::result() const {
    if (!failures.isEmpty()) {
        return failures.join(QStringLiteral("; "));
    }
    return inProgress ? QStringLiteral("in progress") : QStringLiteral("ok");
}

Transaction DecodeFrame(std::span<const BusEvent> events, bool closed,
                        std::vector<StepNote>* notes) {
    return FrameDecoder(events, notes, closed).Run();
}

QString ControlBitsText(int value) {
    static const char* const kBits[8] = {"AUTH",  "DONE", "POR",    "RSVD",
                                         "CLEAR", "RSVD", "PROGK0", "PROGK1"};
    QStringList names;
    for (int bit = 7; bit >= 0; --bit) {
        if ((value >> bit) & 1) {
            names << QLatin1String(kBits[bit]);
        }
    }
    return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1Char(' '));
}

QString ColumnTitle(Column column) {
    switch (column) {
        case Column::Time:
            return QStringLiteral("Time (ms)");
        case Column::Duration:
            return QStringLiteral("Duration (ms)");
        case Column::Reset:
            return QStringLiteral("Reset");
        case Column::Rom:
            return QStringLiteral("ROM command");
        case Column::Command:
            return QStringLiteral("Command");
        case Column::Address:
            return QStringLiteral("Address");
        case Column::Data:
            return QStringLiteral("Data");
        case Column::Crc:
            return QStringLiteral("CRC");
        case Column::Pulses:
            return QStringLiteral("Pulses");
        case Column::Waits:
            return QStringLiteral("Waits");
        case Column::Result:
        case Column::Count:
            break;
    }
    return QStringLiteral("Result");
}

QString CellText(const Transaction& row, Column column) {
    switch (column) {
        case Column::Time:
            return QString::number(row.startMs, 'f', 3);
        case Column::Duration:
            return QString::number(row.durationMs, 'f', 3);
        case Column::Reset:
            return row.reset;
        case Column::Rom:
            return row.rom;
        case Column::Command:
            return row.command;
        case Column::Address:
            return row.address;
        case Column::Data:
            return row.data;
        case Column::Crc:
            return row.crc;
        case Column::Pulses:
            return row.pulses;
        case Column::Waits:
            return row.waits;
        case Column::Result:
        case Column::Count:
            break;
    }
    return row.result();
}

}  // namespace zv::monitor
