/*
 * Turns a decoded frame and its bus events into Qt JSON values. FrameJson assembles one object
 * from the frame's ROM layer (RomJson), command layer (CommandJson), leftover events (EventJson),
 * pulses, waits and failures. StepsJson pairs each event with the text of its note. Bytes go out
 * as two hex digits, and absent values as an explicit JSON null rather than a missing key, so
 * objects of one kind keep the same keys. Times are rounded to thousandths, and failure messages
 * and notes come from FailureText and NoteText, so the JSON and text outputs word them alike.
 */
#include "monitor/FrameJson.h"

#include "hex/Hex.h"
#include "hex/RomId.h"
#include "monitor/RowText.h"

#include <cmath>

namespace zv::monitor {

namespace {

// Only the low eight bits are kept, so 0x1A3 comes out as the digits of 0xA3. Callers that can
// hold a negative "none" value test for it before calling.
QJsonValue Byte(int value) {
    return HexByte(value & 0xFF);
}

// The digits of every value are joined with no separator, for example {0x01, 0xAB} as one
// four-digit string. Two characters are reserved per value, and an empty vector yields an empty
// string.
QJsonValue Bytes(const std::vector<int>& values) {
    QString text;
    text.reserve(static_cast<qsizetype>(values.size()) * 2);
    for (int v : values) {
        AppendHexByte(text, v);
    }
    return text;
}

// Used wherever a field has no value, so the key stays present with null.
QJsonValue Null() {
    return QJsonValue(QJsonValue::Null);
}

// Times as the trace has them, to the microsecond (or millisecond of a wait's seconds): sums of
// them carry no noise digits.
double Thousandths(double value) {
    // Example: 12.3456789 becomes 12345.6789, is rounded to 12346 and divided back to 12.346.
    return std::round(value * 1000.0) / 1000.0;
}

// An unchecked CRC is null. A checked one carries both bytes in hex, the verdict from ok(), and
// whether the comparison was made at all.
QJsonValue Crc(const std::optional<CrcCheck>& crc) {
    if (!crc) {
        return Null();
    }
    return QJsonObject{{QStringLiteral("received"), Byte(crc->received)},
                       {QStringLiteral("expected"), Byte(crc->expected)},
                       {QStringLiteral("ok"), crc->ok()},
                       {QStringLiteral("compared"), crc->compared}};
}

// T must convert to QJsonValue, as the int address in CommandLayer does.
template <typename T>
QJsonValue Optional(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : Null();
}

// A frame with no ROM command gives null, while an unrecognised ROM command byte gives the word
// "unknown".
QJsonValue RomCommandWord(RomCommand command) {
    switch (command) {
        case RomCommand::ReadRom:
            return QStringLiteral("read rom");
        case RomCommand::SkipRom:
            return QStringLiteral("skip rom");
        case RomCommand::MatchRom:
            return QStringLiteral("match rom");
        case RomCommand::SearchRom:
            return QStringLiteral("search rom");
        case RomCommand::Unknown:
            return QStringLiteral("unknown");
        case RomCommand::None:
            break;
    }
    return Null();
}

// None gives an empty string, but CommandJson returns null before it would ask for that case.
QString FormWord(CommandForm form) {
    switch (form) {
        case CommandForm::Read:
            return QStringLiteral("read");
        case CommandForm::Write:
            return QStringLiteral("write");
        case CommandForm::WriteBlock:
            return QStringLiteral("write block");
        case CommandForm::ProgramKeyHalf:
            return QStringLiteral("program key half");
        case CommandForm::Unknown:
            return QStringLiteral("unknown");
        case CommandForm::None:
            break;
    }
    return {};
}

// Presence is three-valued: Unknown maps to null, and otherwise to true or false. A negative code
// means no ROM command byte was seen. The branches array is always present, empty when the search
// never forked.
QJsonObject RomJson(const RomLayer& rom) {
    QJsonObject o;
    o[QStringLiteral("reset")] = rom.reset;
    o[QStringLiteral("presence")] =
        rom.presence == Presence::Unknown ? Null() : QJsonValue(rom.presence == Presence::Present);
    o[QStringLiteral("command")] = RomCommandWord(rom.command);
    o[QStringLiteral("code")] = rom.code >= 0 ? Byte(rom.code) : Null();
    // Only a full eight-byte ID is converted; a partial one, such as a frame that stops after five
    // ID bytes, is written as null.
    if (rom.id.size() == 8) {
        // Screen order, as the command line prints ROM IDs.
        o[QStringLiteral("rom_id")] = RomIdDigits(RomIdFromBus(rom.id));
    } else {
        o[QStringLiteral("rom_id")] = Null();
    }
    o[QStringLiteral("id_crc")] = Crc(rom.idCrc);
    QJsonArray branches;
    for (const SearchBranch& b : rom.branches) {
        branches.append(
            QJsonObject{{QStringLiteral("bit"), b.bit}, {QStringLiteral("took"), b.took}});
    }
    o[QStringLiteral("branches")] = branches;
    // Values of zero or below are written as null.
    o[QStringLiteral("silent_bit")] = rom.silentBit > 0 ? QJsonValue(rom.silentBit) : Null();
    return o;
}

// With no command form the whole command is null. An unrecognised command byte has no table entry
// (info is null), so it keeps its code and the form "unknown" while name and area become null.
// Read blocks and written bytes are listed in the order the layer holds them.
QJsonValue CommandJson(const CommandLayer& command) {
    if (command.form == CommandForm::None) {
        return Null();
    }
    QJsonObject o;
    o[QStringLiteral("name")] = command.info != nullptr ? QJsonValue(CommandName(command)) : Null();
    o[QStringLiteral("code")] = Byte(command.code);
    o[QStringLiteral("area")] = command.info != nullptr
                                    ? QJsonValue(QString::fromLatin1(AreaName(command.info->area)))
                                    : Null();
    o[QStringLiteral("form")] = FormWord(command.form);
    o[QStringLiteral("address")] = Optional(command.address);
    o[QStringLiteral("frame_crc")] = Crc(command.frameCrc);
    QJsonArray blocks;
    for (const ReadBlock& block : command.blocks) {
        blocks.append(QJsonObject{{QStringLiteral("address"), block.address},
                                  {QStringLiteral("data"), Bytes(block.bytes)},
                                  {QStringLiteral("crc"), Crc(block.crc)},
                                  {QStringLiteral("complete"), block.complete}});
    }
    o[QStringLiteral("blocks")] = blocks;
    QJsonArray written;
    for (const WrittenByte& byte : command.written) {
        written.append(QJsonObject{
            {QStringLiteral("address"), byte.address},
            {QStringLiteral("value"), Byte(byte.value)},
            {QStringLiteral("crc"), Crc(byte.crc)},
            {QStringLiteral("read_back"), byte.readBack ? Byte(*byte.readBack) : Null()}});
    }
    o[QStringLiteral("written")] = written;
    o[QStringLiteral("answer")] = command.answer ? Byte(*command.answer) : Null();
    return o;
}

// Every event has time_ms and op; the other key depends on the operation. A Reset with a negative
// value has an unknown presence (null), 1 means true, and any other value means false. Whole bytes
// are hex, single bits and Switch values stay plain numbers, and a Wait reports its seconds.
QJsonObject EventJson(const BusEvent& e) {
    QJsonObject o{{QStringLiteral("time_ms"), Thousandths(e.ms)},
                  {QStringLiteral("op"), QString::fromLatin1(BusOpName(e.op))}};
    switch (e.op) {
        case BusOp::Reset:
            o[QStringLiteral("presence")] = e.value < 0 ? Null() : QJsonValue(e.value == 1);
            break;
        case BusOp::Write:
        case BusOp::Read:
            o[QStringLiteral("value")] = Byte(e.value);
            break;
        case BusOp::WriteBit:
        case BusOp::ReadBit:
        case BusOp::Switch:
            o[QStringLiteral("value")] = e.value;
            break;
        case BusOp::Wait:
            o[QStringLiteral("seconds")] = Thousandths(e.seconds);
            break;
        case BusOp::Error:
            o[QStringLiteral("text")] = e.text;
            break;
    }
    return o;
}

}  // namespace

// The code words are shorter and steadier than FailureText's messages. Three kinds (NotRomCommand,
// NotCommandByte, UnexpectedStep) share "unexpected step". AdapterError, and any value not listed,
// falls through to "adapter error".
QString FailureCode(FailureKind kind) {
    switch (kind) {
        case FailureKind::NoPresence:
            return QStringLiteral("no presence");
        case FailureKind::RomIdCrc:
            return QStringLiteral("rom id crc");
        case FailureKind::NoDeviceInSearch:
            return QStringLiteral("no device");
        case FailureKind::DeviceLeftSearch:
            return QStringLiteral("device left");
        case FailureKind::AgainstAnswer:
            return QStringLiteral("search direction");
        case FailureKind::UnknownRomCommand:
            return QStringLiteral("unknown rom command");
        case FailureKind::UnknownCommand:
            return QStringLiteral("unknown command");
        case FailureKind::BeganUnseen:
            return QStringLiteral("began unseen");
        case FailureKind::NotRomCommand:
        case FailureKind::NotCommandByte:
        case FailureKind::UnexpectedStep:
            return QStringLiteral("unexpected step");
        case FailureKind::FrameCrc:
            return QStringLiteral("frame crc");
        case FailureKind::DataCrc:
            return QStringLiteral("data crc");
        case FailureKind::Crc:
            return QStringLiteral("crc");
        case FailureKind::PulseAfterCrc:
            return QStringLiteral("pulse after crc mismatch");
        case FailureKind::NoPulse:
            return QStringLiteral("no pulse");
        case FailureKind::PulseNotBelonging:
            return QStringLiteral("unexpected pulse");
        case FailureKind::ReadBack:
            return QStringLiteral("read-back");
        case FailureKind::PulseSwitchedOnTwice:
            return QStringLiteral("pulse on twice");
        case FailureKind::PulseNeverOff:
            return QStringLiteral("pulse left on");
        case FailureKind::EndsEarly:
            return QStringLiteral("frame cut short");
        case FailureKind::ExtraSteps:
            return QStringLiteral("extra steps");
        case FailureKind::AdapterError:
            break;
    }
    return QStringLiteral("adapter error");
}

// Keys are the same for every frame; empty lists stay as empty arrays. failed and waits_only come
// from the Frame's own methods rather than being recomputed here. Each failure carries its code,
// its full message and an address that is null when negative.
QJsonObject FrameJson(const Frame& frame) {
    QJsonObject o;
    o[QStringLiteral("time_ms")] = Thousandths(frame.startMs);
    o[QStringLiteral("duration_ms")] = Thousandths(frame.durationMs);
    o[QStringLiteral("rom")] = RomJson(frame.rom);
    o[QStringLiteral("command")] = CommandJson(frame.command);
    QJsonArray unread;
    for (const BusEvent& e : frame.unread) {
        unread.append(EventJson(e));
    }
    o[QStringLiteral("unread")] = unread;
    QJsonArray pulses;
    for (double ms : frame.pulsesMs) {
        pulses.append(Thousandths(ms));
    }
    o[QStringLiteral("pulses_ms")] = pulses;
    o[QStringLiteral("waits")] =
        QJsonObject{{QStringLiteral("seconds"), Thousandths(frame.waitedSeconds)},
                    {QStringLiteral("count"), frame.waits}};
    QJsonArray failures;
    for (const Failure& f : frame.failures) {
        QJsonObject failure{
            {QStringLiteral("code"), FailureCode(f.kind)},
            {QStringLiteral("message"), FailureText(f)},
            {QStringLiteral("address"), f.address >= 0 ? QJsonValue(f.address) : Null()}};
        // f.number means something different per kind, so it goes under a key named for that
        // meaning: the expected byte, the search bit, the offending byte, or the count of surplus
        // steps. Other kinds add no key.
        switch (f.kind) {
            case FailureKind::ReadBack:
                failure[QStringLiteral("expected")] = Byte(f.number);
                break;
            case FailureKind::NoDeviceInSearch:
            case FailureKind::DeviceLeftSearch:
            case FailureKind::AgainstAnswer:
                failure[QStringLiteral("bit")] = f.number;
                break;
            case FailureKind::UnknownRomCommand:
            case FailureKind::UnknownCommand:
                failure[QStringLiteral("byte")] = Byte(f.number);
                break;
            case FailureKind::ExtraSteps:
                failure[QStringLiteral("steps")] = f.number;
                break;
            default:
                break;
        }
        failures.append(failure);
    }
    o[QStringLiteral("failures")] = failures;
    o[QStringLiteral("failed")] = frame.failed();
    o[QStringLiteral("in_progress")] = frame.inProgress;
    o[QStringLiteral("began_unseen")] = frame.beganUnseen;
    o[QStringLiteral("waits_only")] = frame.waitsOnly();
    return o;
}

// Events and notes are matched by index. notes may be shorter than events; steps past its end get
// a null note and failed false. The frame is passed so NoteText can name the frame's ROM command
// and command.
QJsonArray StepsJson(std::span<const BusEvent> events, const std::vector<StepNote>& notes,
                     const Frame& frame) {
    QJsonArray steps;
    for (std::size_t i = 0; i < events.size(); ++i) {
        QJsonObject step = EventJson(events[i]);
        const bool noted = i < notes.size();
        const QString note = noted ? NoteText(notes[i], frame) : QString();
        // A note of kind None yields empty text, which becomes null here.
        step[QStringLiteral("note")] = note.isEmpty() ? Null() : QJsonValue(note);
        step[QStringLiteral("failed")] = noted && notes[i].failed;
        steps.append(step);
    }
    return steps;
}

}  // namespace zv::monitor
