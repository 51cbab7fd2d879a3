/*
 * Decodes one frame's bus events by walking them once, top-down: Run checks the reset, Rom
 * branches on the ROM command, Function on the command table's entry, and the read and write
 * routines take the steps each command needs through Take. Next folds waits and pulse switches
 * into frame totals on the way and stops everything at an adapter error. When a step is not the
 * one due, the walk jumps pos_ to the end; notes go to last_, the event Next returned last.
 * Summarise runs at the end of every path, counting leftovers and choosing between failure and
 * in-progress by closed.
 */
#include "monitor/FrameDecoder.h"

#include "link/Crc8.h"
#include "link/Protocol.h"

#include <algorithm>

namespace zv::monitor {

namespace {

// The ID is 8 bytes of 8 bits each, so a search walks bits 1 to 64.
constexpr int kIdBits = 64;
constexpr int kIdBytes = 8;

// Indexed by the byte's position in bus order; the eighth is the CRC over the first seven.
constexpr const char* kIdByteNames[kIdBytes] = {
    "ROM ID family code", "ROM ID serial 1", "ROM ID serial 2", "ROM ID serial 3",
    "ROM ID serial 4",    "ROM ID serial 5", "ROM ID serial 6", "ROM ID CRC"};

// Step::Form tells how number is shown: as an address here, as a bit number in AtBit.
Step At(const char* what, int address) {
    return {what, address, Step::Form::AtAddress};
}

Step AtBit(const char* what, int bit) {
    return {what, bit, Step::Form::AtBit};
}

class Decoder {
public:
    // The notes get one entry per event, all None at first, so events that are never noted (waits)
    // keep None and note indexes match event indexes.
    Decoder(std::span<const BusEvent> events, std::vector<StepNote>* notes, bool closed)
        : events_(events), notes_(notes), closed_(closed) {
        if (notes_ != nullptr) {
            notes_->assign(events.size(), StepNote{});
        }
    }

    Frame Run();

private:
    // The next reset, byte, bit or failure; waits and switches on the way are accounted for.
    // nullptr at the end of the frame and after an adapter failure.
    const BusEvent* Next();
    // The next significant event without taking it.
    const BusEvent* Peek() const;
    // Takes the next event when it is `op` (its value in *value), noting it; otherwise records
    // what went wrong and returns false.
    bool Take(BusOp op, int* value, const Step& step);
    void Note(NoteKind kind, bool failed = false, int number = -1);
    void NoteCrc(NoteKind kind, const CrcCheck& crc);
    void Fail(Failure failure) { frame_.failures.push_back(std::move(failure)); }
    void Fail(FailureKind kind, int address = -1, int number = -1) {
        Fail(Failure{kind, address, number, {}, {}, {}});
    }
    // Takes the rest of the frame as steps without meaning.
    void Unread(FailureKind kind, int number = -1);
    // What came where something else was due: the rest cannot be read in step with a command.
    void Stray(FailureKind kind, const BusEvent& e);

    void Rom();
    void ReadRom();
    void MatchRom();
    void SearchRom();
    void Function();
    void Read();
    bool ReadData(int address, const char* what);
    void WriteBytes();
    void WriteStatus();
    void WriteControl();
    // Reads what follows a byte written: the CRC, a pulse where the area takes one, the
    // read-back. False when the write cannot go on.
    bool CrcPulseReadBack(WrittenByte& byte, int expectedCrc, bool compared, bool pulse,
                          bool readBackCompared);
    void Summarise();

    std::span<const BusEvent> events_;
    std::vector<StepNote>* notes_;
    bool closed_;
    std::size_t pos_ = 0;
    // Note, Take and Stray write their notes at this index.
    std::size_t last_ = 0;  // the event Next returned last
    bool adapterFailed_ = false;
    // Set only by the first step missed, so later Takes that also hit the end do not replace it.
    std::optional<Step> missing_;  // what the frame ended before
    Frame frame_;
    // The ms at which the pulse was switched on; empty while it is off.
    std::optional<double> pulseOnAt_;
    // Callers compare it before and after a Take to tell whether a pulse came during that step.
    int pulsesSeen_ = 0;  // pulses switched on so far
};

// Waits add their seconds to the totals; switches pair on and off into pulse on-times, for example
// on at 10.0 ms and off at 12.5 ms gives 2.5 ms.
const BusEvent* Decoder::Next() {
    while (pos_ < events_.size()) {
        const std::size_t index = pos_++;
        const BusEvent& e = events_[index];
        switch (e.op) {
            case BusOp::Wait:
                frame_.waitedSeconds += e.seconds;
                ++frame_.waits;
                continue;
            case BusOp::Switch:
                last_ = index;
                if (e.value != 0) {
                    // A second switch-on fails and restarts the timing at the new time, so the
                    // earlier on-time is never stored.
                    if (pulseOnAt_) {
                        Note(NoteKind::PulseOnAgain, true);
                        Fail(FailureKind::PulseSwitchedOnTwice);
                    } else {
                        Note(NoteKind::PulseOn);
                    }
                    pulseOnAt_ = e.ms;
                    ++pulsesSeen_;
                } else if (pulseOnAt_) {
                    const double on = e.ms - *pulseOnAt_;
                    frame_.pulsesMs.push_back(on);
                    if (notes_ != nullptr) {
                        (*notes_)[last_] = StepNote{NoteKind::PulseOff, false, -1, on, {}, {}};
                    }
                    pulseOnAt_.reset();
                } else {
                    Note(NoteKind::SwitchOffNotOn);
                }
                continue;
            case BusOp::Error:
                last_ = index;
                adapterFailed_ = true;
                Note(NoteKind::AdapterError, true);
                Fail(Failure{FailureKind::AdapterError, -1, -1, {}, {}, e.text});
                // Moving to the end makes every later Next, Peek and Take see the end too.
                pos_ = events_.size();
                return nullptr;
            default:
                last_ = index;
                return &e;
        }
    }
    return nullptr;
}

// Skips waits and switches without counting them; Next counts them when it takes the event.
const BusEvent* Decoder::Peek() const {
    for (std::size_t i = pos_; i < events_.size(); ++i) {
        if (events_[i].op != BusOp::Wait && events_[i].op != BusOp::Switch) {
            return &events_[i];
        }
    }
    return nullptr;
}

void Decoder::Note(NoteKind kind, bool failed, int number) {
    // Overwrites any earlier note for the same event; the size check covers a frame with no
    // events, where last_ is still 0.
    if (notes_ != nullptr && last_ < notes_->size()) {
        (*notes_)[last_] = StepNote{kind, failed, number, 0.0, {}, {}};
    }
}

void Decoder::NoteCrc(NoteKind kind, const CrcCheck& crc) {
    if (notes_ != nullptr && last_ < notes_->size()) {
        (*notes_)[last_] = StepNote{kind, crc.compared && !crc.ok(), -1, 0.0, {}, crc};
    }
}

bool Decoder::Take(BusOp op, int* value, const Step& step) {
    const BusEvent* e = Next();
    if (e == nullptr) {
        // An end after an adapter error is not a missing step, since the error is already a
        // failure.
        if (!adapterFailed_ && !missing_) {
            missing_ = step;
        }
        return false;
    }
    if (e->op != op) {
        if (notes_ != nullptr) {
            (*notes_)[last_] = StepNote{NoteKind::NotDue, true, -1, 0.0, step, {}};
        }
        Fail(Failure{FailureKind::UnexpectedStep, -1, -1, step, *e, {}});
        pos_ = events_.size();  // the rest cannot be read in step with the command
        return false;
    }
    *value = e->value;
    if (notes_ != nullptr) {
        (*notes_)[last_] = StepNote{NoteKind::Due, false, -1, 0.0, step, {}};
    }
    return true;
}

// The note goes on the current event; every significant event after it is moved into unread, while
// Next still counts waits and switches.
void Decoder::Unread(FailureKind kind, int number) {
    Note(NoteKind::Unknown, true);
    Fail(kind, -1, number);
    while (const BusEvent* e = Next()) {
        frame_.unread.push_back(*e);
    }
}

void Decoder::Stray(FailureKind kind, const BusEvent& e) {
    const Step due{kind == FailureKind::NotRomCommand ? "the ROM command" : "the command byte"};
    if (notes_ != nullptr) {
        (*notes_)[last_] = StepNote{NoteKind::NotDue, true, -1, 0.0, due, {}};
    }
    Fail(Failure{kind, -1, -1, due, e, {}});
    pos_ = events_.size();
}

// startMs is the first event's time even when that event is a wait.
Frame Decoder::Run() {
    if (!events_.empty()) {
        frame_.startMs = events_.front().ms;
    }
    const BusEvent* first = Next();
    if (first == nullptr) {
        // Waits only: the start-up pause, or waits before the first reset.
        Summarise();
        return std::move(frame_);
    }
    if (first->op != BusOp::Reset) {
        frame_.beganUnseen = true;
        // Unread collects only events after the current one, so the first one is stored here.
        frame_.unread.push_back(*first);
        Unread(FailureKind::BeganUnseen);
        Summarise();
        return std::move(frame_);
    }
    frame_.rom.reset = true;
    // A trace gives neither 1 nor 0 (for example -1), which is Unknown; only 0 counts as a
    // failure.
    frame_.rom.presence = first->value == 1   ? Presence::Present
                          : first->value == 0 ? Presence::Absent
                                              : Presence::Unknown;
    Note(NoteKind::Reset, first->value == 0, first->value);
    if (first->value == 0) {
        Fail(FailureKind::NoPresence);
    }
    Rom();
    Summarise();
    return std::move(frame_);
}

void Decoder::Rom() {
    const BusEvent* e = Next();
    if (e == nullptr) {
        return;  // a bare reset, as a search restarts
    }
    if (e->op != BusOp::Write) {
        Stray(FailureKind::NotRomCommand, *e);
        return;
    }
    RomLayer& rom = frame_.rom;
    rom.code = e->value;
    switch (e->value) {
        case kReadRom:
            rom.command = RomCommand::ReadRom;
            Note(NoteKind::RomCommand, false, e->value);
            ReadRom();
            return;
        case kSkipRom:
            rom.command = RomCommand::SkipRom;
            Note(NoteKind::RomCommand, false, e->value);
            Function();
            return;
        case kMatchRom:
            rom.command = RomCommand::MatchRom;
            Note(NoteKind::RomCommand, false, e->value);
            MatchRom();
            return;
        case kSearchRom:
            rom.command = RomCommand::SearchRom;
            Note(NoteKind::RomCommand, false, e->value);
            SearchRom();
            return;
        default:
            rom.command = RomCommand::Unknown;
            Unread(FailureKind::UnknownRomCommand, e->value);
            return;
    }
}

void Decoder::ReadRom() {
    std::vector<int> id;
    for (int i = 0; i < kIdBytes; ++i) {
        int b = 0;
        if (!Take(BusOp::Read, &b, {kIdByteNames[i]})) {
            return;
        }
        id.push_back(b);
    }
    // The CRC of the first seven ID bytes is compared with the eighth byte received.
    const CrcCheck check{id.back(), Crc8Of(std::span(id).first(kIdBytes - 1))};
    NoteCrc(NoteKind::IdCrc, check);
    frame_.rom.idCrc = check;
    if (!check.ok()) {
        Fail(FailureKind::RomIdCrc);
    }
    frame_.rom.id = std::move(id);
}

void Decoder::MatchRom() {
    std::vector<int> id;
    for (int i = 0; i < kIdBytes; ++i) {
        int b = 0;
        if (!Take(BusOp::Write, &b, {kIdByteNames[i]})) {
            return;
        }
        id.push_back(b);
    }
    frame_.rom.id = std::move(id);
    Function();
}

// For each bit it reads the ID bit and its complement, then takes the direction written: 1 and 1
// means no device answered, 0 and 0 means devices differed and the way taken is recorded, and
// otherwise the direction must equal the ID bit.
void Decoder::SearchRom() {
    RomLayer& rom = frame_.rom;
    std::vector<int> id(kIdBytes, 0);
    for (int n = 1; n <= kIdBits; ++n) {
        int idBit = 0;
        int complement = 0;
        int direction = 0;
        if (!Take(BusOp::ReadBit, &idBit, AtBit("id bit", n)) ||
            !Take(BusOp::ReadBit, &complement, AtBit("complement bit", n))) {
            return;
        }
        if (idBit == 1 && complement == 1) {
            Note(NoteKind::SearchSilent, true, n);
            rom.silentBit = n;
            Fail(n == 1 ? FailureKind::NoDeviceInSearch : FailureKind::DeviceLeftSearch, -1, n);
            return;
        }
        if (!Take(BusOp::WriteBit, &direction, AtBit("direction", n))) {
            return;
        }
        if (idBit == 0 && complement == 0) {
            rom.branches.push_back({n, direction});
            if (notes_ != nullptr) {
                (*notes_)[last_] = StepNote{NoteKind::SearchBranch,        false, n, 0.0, {},
                                            CrcCheck{direction, direction}};
            }
        } else if (direction != idBit) {
            Note(NoteKind::SearchAgainst, true, n);
            Fail(FailureKind::AgainstAnswer, -1, n);
        }
        // Bits arrive least significant first: bit n goes to byte (n-1)/8 at position (n-1)%8, so
        // bit 10 sets bit 1 of byte 1.
        id[static_cast<std::size_t>((n - 1) / 8)] |= direction << ((n - 1) % 8);
    }
    // Reached only when all 64 bits came.
    rom.idCrc = CrcCheck{id.back(), Crc8Of(std::span(id).first(kIdBytes - 1))};
    if (!rom.idCrc->ok()) {
        Fail(FailureKind::RomIdCrc);
    }
    rom.id = std::move(id);
}

void Decoder::Function() {
    const BusEvent* e = Next();
    if (e == nullptr) {
        return;  // addressing alone ("Select Device")
    }
    if (e->op != BusOp::Write) {
        Stray(FailureKind::NotCommandByte, *e);
        return;
    }
    CommandLayer& command = frame_.command;
    command.code = e->value;
    command.info = FindCommand(e->value);
    if (command.info == nullptr) {
        command.form = CommandForm::Unknown;
        Unread(FailureKind::UnknownCommand, e->value);
        return;
    }
    Note(NoteKind::Command);
    // The read flag is checked before the area, so a read command of any area goes to Read.
    if (command.info->read) {
        command.form = CommandForm::Read;
        Read();
        return;
    }
    switch (command.info->area) {
        case CommandArea::Status:
            command.form = CommandForm::Write;
            WriteStatus();
            return;
        case CommandArea::Control:
            command.form = CommandForm::Write;
            WriteControl();
            return;
        default:
            command.form = CommandForm::Write;
            WriteBytes();
            return;
    }
}

bool Decoder::ReadData(int address, const char* what) {
    const CommandInfo& info = *frame_.command.info;
    // The block is added before its bytes, so a block cut short stays in blocks with complete
    // false.
    ReadBlock& block = frame_.command.blocks.emplace_back();
    block.address = address;
    std::uint8_t sum = 0;
    for (int i = 0; i < info.size; ++i) {
        int b = 0;
        if (!Take(BusOp::Read, &b, At(what, address + i))) {
            return false;
        }
        block.bytes.push_back(b);
        // A running CRC over the data bytes, starting from 0, for comparison with the data CRC
        // byte.
        sum = Crc8Update(b, sum);
    }
    if (!info.dataCrc) {
        block.complete = true;
        return true;
    }
    int received = 0;
    if (!Take(BusOp::Read, &received, {"data CRC"})) {
        return false;
    }
    block.crc = CrcCheck{received, sum};
    block.complete = true;
    NoteCrc(NoteKind::DataCrc, *block.crc);
    if (!block.crc->ok()) {
        Fail(FailureKind::DataCrc, address);
    }
    return true;
}

void Decoder::Read() {
    CommandLayer& command = frame_.command;
    const CommandInfo& info = *command.info;
    int a = 0;
    int high = 0;
    int received = 0;
    if (!Take(BusOp::Write, &a, {"address low"}) || !Take(BusOp::Write, &high, {"address high"})) {
        return;
    }
    command.address = a;
    if (!Take(BusOp::Read, &received, {"frame CRC"})) {
        return;
    }
    // The frame CRC covers the command code and both address bytes.
    command.frameCrc = CrcCheck{received, Crc8Of({info.code, a, high})};
    NoteCrc(NoteKind::FrameCrc, *command.frameCrc);
    if (!command.frameCrc->ok()) {
        Fail(FailureKind::FrameCrc);
        return;  // the tool reads no data after it
    }
    const char* what = info.area == CommandArea::Status    ? "status"
                       : info.area == CommandArea::Control ? "CONTROL"
                                                           : "data";
    if (!ReadData(a, what)) {
        return;
    }
    if (info.area == CommandArea::Control) {
        // Notes the first byte of the block just read as the CONTROL value.
        Note(NoteKind::ControlValue, false, command.blocks.front().bytes.front());
    }
    if (info.code != kCmdReadMemoryPage) {
        return;
    }
    // ContinueReadPage: the next pages follow without a new frame.
    int next = a + info.size;
    while (const BusEvent* e = Peek()) {
        if (e->op != BusOp::Read || !ReadData(next, "data")) {
            break;
        }
        next += info.size;
    }
}

// The CRC comes first; a pulse, if any, falls between it and the read-back, and Next counts it
// while taking the read-back.
bool Decoder::CrcPulseReadBack(WrittenByte& byte, int expectedCrc, bool compared, bool pulse,
                               bool readBackCompared) {
    int received = 0;
    if (!Take(BusOp::Read, &received, {"CRC"})) {
        return false;
    }
    byte.crc = CrcCheck{received, expectedCrc, compared};
    NoteCrc(NoteKind::Crc, *byte.crc);
    if (compared && !byte.crc->ok()) {
        Fail(FailureKind::Crc, byte.address);
        // The tool stops here: no pulse, no read-back. A pulse now would program bad data.
        for (std::size_t i = pos_; i < events_.size(); ++i) {
            if (events_[i].op == BusOp::Switch && events_[i].value != 0) {
                Fail(FailureKind::PulseAfterCrc, byte.address);
                break;
            }
        }
        return false;
    }
    // Taken after the CRC, so only a pulse switched on before the read-back counts.
    const int pulsesBefore = pulsesSeen_;
    int readBack = 0;
    if (!Take(BusOp::Read, &readBack, At("read-back of", byte.address))) {
        return false;
    }
    if (pulse && pulsesSeen_ == pulsesBefore) {
        Fail(FailureKind::NoPulse, byte.address);
    } else if (!pulse && pulsesSeen_ != pulsesBefore) {
        Fail(FailureKind::PulseNotBelonging, byte.address);
    }
    byte.readBack = readBack;
    if (readBackCompared && readBack != byte.value) {
        if (notes_ != nullptr) {
            (*notes_)[last_] = StepNote{NoteKind::ReadBackMismatch,    true, byte.address, 0.0, {},
                                        CrcCheck{readBack, byte.value}};
        }
        Fail(FailureKind::ReadBack, byte.address, byte.value);
        return false;
    }
    return true;
}

void Decoder::WriteBytes() {
    CommandLayer& command = frame_.command;
    const CommandInfo& info = *command.info;
    const bool message = info.area == CommandArea::Message;
    int a = 0;
    int high = 0;
    if (!Take(BusOp::Write, &a, {"address low"})) {
        return;
    }
    // The index of address low, kept to look for waits between it and address high.
    const std::size_t lowIndex = last_;
    if (!Take(BusOp::Write, &high, {"address high"})) {
        return;
    }
    // A block paces its frame bytes; a single byte's address and data go out together.
    bool block = message;
    for (std::size_t i = lowIndex + 1; i < last_; ++i) {
        block = block || events_[i].op == BusOp::Wait;
    }
    command.address = a;
    const bool pulse = info.pulse == PulseRule::EachByte;
    // Later bytes: the device moves on to the next address by itself, up to the area's end.
    for (int n = a; n == a || n < info.size; ++n) {
        if (n > a && (Peek() == nullptr || Peek()->op != BusOp::Write)) {
            break;
        }
        int value = 0;
        if (!Take(BusOp::Write, &value, At(message ? "message byte" : "data for", n))) {
            break;
        }
        block = block || n > a;
        WrittenByte& byte = command.written.emplace_back();
        byte.address = n;
        byte.value = value;
        const bool first = n == a;
        // The first byte's CRC covers the code, both address bytes and the value; later bytes use
        // LaterByteCrc and are compared only when the area's later bytes are checked.
        const int expected = first ? Crc8Of({info.code, a, high, value}) : LaterByteCrc(n, value);
        if (!CrcPulseReadBack(byte, expected, first || info.laterBytes == LaterBytes::Checked,
                              pulse, true)) {
            break;
        }
    }
    // Replaces the Write form set by Function once the bytes are known.
    command.form = block ? CommandForm::WriteBlock : CommandForm::Write;
}

void Decoder::WriteStatus() {
    CommandLayer& command = frame_.command;
    int a = 0;
    int high = 0;
    int value = 0;
    if (!Take(BusOp::Write, &a, {"status address"}) ||
        !Take(BusOp::Write, &high, {"address high"}) || !Take(BusOp::Write, &value, {"value"})) {
        return;
    }
    command.address = a;
    WrittenByte& byte = command.written.emplace_back();
    byte.address = a;
    byte.value = value;
    // The read-back is old AND new: the callers judge it, so it is shown, not compared.
    CrcPulseReadBack(byte, Crc8Of({command.code, a, high, value}), true, true, false);
}

void Decoder::WriteControl() {
    CommandLayer& command = frame_.command;
    int a = 0;
    int high = 0;
    int value = 0;
    if (!Take(BusOp::Write, &a, {"address low"}) || !Take(BusOp::Write, &high, {"address high"}) ||
        !Take(BusOp::Write, &value, {"value"})) {
        return;
    }
    command.address = a;
    WrittenByte& byte = command.written.emplace_back();
    byte.address = a;
    byte.value = value;
    int received = 0;
    if (!Take(BusOp::Read, &received, {"CRC"})) {
        return;
    }
    byte.crc = CrcCheck{received, Crc8Of({command.code, a, high, value})};
    NoteCrc(NoteKind::Crc, *byte.crc);
    // Compared always; the failure has no address, which is how a CONTROL failure is told apart.
    if (!byte.crc->ok()) {
        Fail(FailureKind::Crc);
        return;
    }
    const int pulsesBefore = pulsesSeen_;
    int after = 0;
    const bool answered = Take(BusOp::Read, &after, {"CONTROL after the write"});
    // Counted even when no answer came, so a pulse alone makes the form ProgramKeyHalf.
    if (pulsesSeen_ != pulsesBefore) {
        // The key-programming form: the pulse makes the device program the key half.
        command.form = CommandForm::ProgramKeyHalf;
    }
    if (!answered) {
        return;
    }
    command.answer = after;
    if (command.form == CommandForm::ProgramKeyHalf) {
        Note(NoteKind::AnswerAfterPulse);
    } else {
        Note(NoteKind::ControlAfter, false, after);
    }
}

// Runs on every path; after a jump to the end there is nothing left, so ExtraSteps counts only
// events left after a command finished normally.
void Decoder::Summarise() {
    // Whatever the command's steps did not account for.
    int extra = 0;
    while (Next() != nullptr) {
        Note(NoteKind::AfterEnd, true);
        ++extra;
    }
    if (extra > 0) {
        Fail(FailureKind::ExtraSteps, -1, extra);
    }
    if (pulseOnAt_) {
        // A pulse still on or a missing step is a failure only when no more events will come;
        // otherwise the frame is still running.
        if (closed_) {
            Fail(FailureKind::PulseNeverOff);
        } else {
            frame_.inProgress = true;
        }
    }
    if (missing_) {
        if (closed_) {
            Fail(Failure{FailureKind::EndsEarly, -1, -1, *missing_, {}, {}});
        } else {
            frame_.inProgress = true;
        }
    }
    // The end is the latest event time, with each wait's length added; starting at 100 ms with a
    // 0.2 s wait at 150 ms, the end is 350 ms and the duration 250 ms.
    double end = frame_.startMs;
    for (const BusEvent& e : events_) {
        end = std::max(end, e.ms + (e.op == BusOp::Wait ? e.seconds * 1000.0 : 0.0));
    }
    frame_.durationMs = end - frame_.startMs;
}

}  // namespace

// Each call uses a new Decoder, so no state carries over between frames.
Frame DecodeFrame(std::span<const BusEvent> events, bool closed, std::vector<StepNote>* notes) {
    return Decoder(events, notes, closed).Run();
}

}  // namespace zv::monitor
