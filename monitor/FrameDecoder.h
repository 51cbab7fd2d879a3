#pragma once

#include "device/Commands.h"
#include "link/BusEvent.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv::monitor {

// A frame is a reset and everything up to the next reset (Transcript cuts them). DecodeFrame
// reads one as the command set defines it and gives what it found as data: the ROM layer (reset,
// ROM command, ID) and, on top of it, the command layer (function command, address, bytes, CRCs,
// read-backs), each CRC with the byte received and the one expected, and every failure as a
// value. Text is made from these in one place (RowText.h).

// A CRC byte the device sent, and the one the command set gives for what it covers.
struct CrcCheck {
    int received = 0;
    int expected = 0;
    // False where the tool receives the CRC without comparing it (the EEPROM block's later
    // bytes): a difference there is shown, not a failure.
    bool compared = true;

    bool ok() const { return received == expected; }
};

// A step of a command, as it is named where it was due or missing: "address low", "data for
// 0x05", "bit 12: direction".
struct Step {
    enum class Form : std::uint8_t { Plain, AtAddress, AtBit };
    const char* what = "";
    int number = -1;
    Form form = Form::Plain;
};

// Whether a device answered the reset. A trace file does not say.
enum class Presence : std::uint8_t { Unknown, Present, Absent };

enum class RomCommand : std::uint8_t { None, ReadRom, SkipRom, MatchRom, SearchRom, Unknown };

// A bit of a search pass at which the devices differed, and the way the host took.
struct SearchBranch {
    int bit = 0;
    int took = 0;
};

// The ROM layer: the reset, the ROM command and what it carried.
struct RomLayer {
    bool reset = false;  // false: waits only, or the stream began inside a frame
    Presence presence = Presence::Unknown;
    RomCommand command = RomCommand::None;
    int code = -1;  // the ROM command byte as sent (an unknown one too)
    // The ID in bus order (family code first): read, matched, or found by a search; only when
    // all eight bytes came.
    std::vector<int> id;
    std::optional<CrcCheck> idCrc;  // Read ROM, and the ID a search found
    std::vector<SearchBranch> branches;
    int silentBit = 0;  // a search: the bit at which no device answered; 0 when all did
};

enum class CommandForm : std::uint8_t {
    None,            // no function command (addressing alone)
    Read,            // a read command
    Write,           // a write of one byte (WriteMemoryByte, WriteStatusByte, WriteControl)
    WriteBlock,      // a write that goes on from byte to byte (WriteMemoryBlock, WriteMessage)
    ProgramKeyHalf,  // the CONTROL write with the programming pulse
    Unknown,         // a byte that is not a command
};

// A data block read and the CRC after it (none where the command has none).
struct ReadBlock {
    int address = 0;
    std::vector<int> bytes;
    std::optional<CrcCheck> crc;
    bool complete = false;  // every byte and the CRC came
};

// A byte written and what the device answered.
struct WrittenByte {
    int address = 0;
    int value = 0;
    std::optional<CrcCheck> crc;
    std::optional<int> readBack;
};

// The command layer: the function command after the ROM command.
struct CommandLayer {
    const CommandInfo* info = nullptr;  // the command table's entry; null: none or unknown
    int code = -1;                      // the command byte as sent
    CommandForm form = CommandForm::None;
    std::optional<int> address;        // address low, once the frame's address is complete
    std::optional<CrcCheck> frameCrc;  // a read's
    std::vector<ReadBlock> blocks;     // a read's data, block by block
    std::vector<WrittenByte> written;  // a write's bytes
    // The byte after a CONTROL write's CRC: the new CONTROL value (after the pulse for
    // ProgramKeyHalf, where it is not examined).
    std::optional<int> answer;
};

enum class FailureKind : std::uint8_t {
    NoPresence,
    RomIdCrc,
    NoDeviceInSearch,   // number: the bit (1)
    DeviceLeftSearch,   // number: the bit at which nobody answered
    AgainstAnswer,      // number: the bit written against the only answer
    UnknownRomCommand,  // number: the byte
    UnknownCommand,     // number: the byte
    BeganUnseen,        // the stream began inside this frame
    NotRomCommand,      // step: what came where the ROM command was due
    NotCommandByte,     // step: what came where the command byte was due
    UnexpectedStep,     // step: what came; due: what was due
    FrameCrc,           // a read's frame CRC
    DataCrc,            // address: the block's
    Crc,                // a write's; address: the byte's, or -1 for CONTROL
    PulseAfterCrc,      // address
    NoPulse,            // address
    PulseNotBelonging,  // address
    ReadBack,           // address; number: the value written
    PulseSwitchedOnTwice,
    PulseNeverOff,
    EndsEarly,     // due: the step the frame ended before
    ExtraSteps,    // number: how many
    AdapterError,  // text: the adapter's
};

struct Failure {
    FailureKind kind;
    int address = -1;
    int number = -1;
    Step due;
    BusEvent step;  // the event that came (NotRomCommand, NotCommandByte, UnexpectedStep)
    QString text;   // AdapterError
};

// One frame decoded.
struct Frame {
    double startMs = 0.0;
    double durationMs = 0.0;  // to the end of its last step or wait
    RomLayer rom;
    CommandLayer command;
    // Steps the decoder could not read in step with a command (an unknown ROM command or
    // command, a frame that began before the stream), as they came.
    std::vector<BusEvent> unread;
    std::vector<double> pulsesMs;  // each programming pulse's on-time
    double waitedSeconds = 0.0;    // the waits asked for
    int waits = 0;
    std::vector<Failure> failures;  // in the order they happened; empty when all went as it should
    bool beganUnseen = false;
    bool inProgress = false;  // the frame is still open and has not reached its end yet

    bool failed() const { return !failures.empty(); }
    // Waits alone: no reset, no step, nothing wrong.
    bool waitsOnly() const {
        return !rom.reset && command.form == CommandForm::None && rom.command == RomCommand::None &&
               !beganUnseen && failures.empty();
    }
};

// What one event of a frame meant, for the expanded row and `decode --steps`.
enum class NoteKind : std::uint8_t {
    None,   // nothing to add (a wait)
    Reset,  // number: 1 a device answered, 0 none, -1 not known
    PulseOn,
    PulseOnAgain,
    PulseOff,  // ms: how long it was on
    SwitchOffNotOn,
    AdapterError,
    Due,               // due: the step the command has here
    NotDue,            // due: what was due instead
    RomCommand,        // number: the ROM command byte
    Command,           // the function command (the frame's command layer names it)
    IdCrc,             // crc
    FrameCrc,          // crc
    DataCrc,           // crc
    Crc,               // crc (compared or not)
    ReadBackMismatch,  // number: the address; crc.expected: the value written
    SearchSilent,      // number: the bit
    SearchBranch,      // number: the bit; crc.received: the way taken
    SearchAgainst,     // number: the bit
    ControlValue,      // number: the value read
    ControlAfter,      // number: CONTROL after the write
    AnswerAfterPulse,
    Unknown,  // the frame's unknown ROM command or command, or its unseen beginning
    AfterEnd,
};

struct StepNote {
    NoteKind kind = NoteKind::None;
    bool failed = false;
    int number = -1;
    double ms = 0.0;
    Step due;
    CrcCheck crc;
};

// Decodes one frame: any waits, a reset, the ROM command, the function command and what follows.
// A frame that does not start with a reset (the stream began inside it) is shown as steps
// without meaning. closed: no more events will come (the next reset was seen, or the trace
// ended), so a frame cut short is a failure rather than a command still running. notes, when
// given, gets one note per event.
Frame DecodeFrame(std::span<const BusEvent> events, bool closed,
                  std::vector<StepNote>* notes = nullptr);

}  // namespace zv::monitor
