/*
 * Renders a decoded frame as readable text. RowTexts fills a Transaction with one string per
 * column (reset, ROM command, command, address, data, CRC, pulses, waits) plus the failure
 * messages; RowLine, CellText and CsvRecord then lay that row out as a console line or a CSV
 * record. AppendStepLines pairs each bus event with the text NoteText derives from its StepNote
 * and the frame. Most helpers append into a caller's QString, and several use its emptiness to
 * decide whether a separator is needed, so each must start on an empty column string.
 */
#include "monitor/RowText.h"

#include "hex/Hex.h"
#include "hex/RomId.h"

#include <algorithm>

namespace zv::monitor {

namespace {

// Up to 0xFF it prints exactly two digits after "0x", so 10 comes out as "0x" plus "0a"-style
// padding. Anything larger, such as 0x1234, uses HexDigits at whatever width the value needs.
void AppendAddress(QString& out, int value) {
    out += QLatin1String("0x");
    if (value > 0xFF) {
        out += HexDigits(value);  // beyond a byte: as many digits as it takes
        return;
    }
    AppendHexByte(out, value);
}

QString Address(int value) {
    QString text;
    AppendAddress(text, value);
    return text;
}

// "ok", or "mismatch (expected xx)".
void AppendVerdict(QString& out, const CrcCheck& crc) {
    if (crc.ok()) {
        out += QLatin1String("ok");
        return;
    }
    // A mismatch names only the expected byte; the received byte is shown elsewhere, such as in
    // the data column.
    out += QLatin1String("mismatch (expected ");
    AppendHexByte(out, crc.expected);
    out += QLatin1Char(')');
}

QString Verdict(const CrcCheck& crc) {
    QString text;
    AppendVerdict(text, crc);
    return text;
}

// None and Unknown give an empty name. Callers either skip those cases or, for an unknown byte,
// write their own wording.
const char* RomCommandName(RomCommand command) {
    switch (command) {
        case RomCommand::ReadRom:
            return "Read ROM";
        case RomCommand::SkipRom:
            return "Skip ROM";
        case RomCommand::MatchRom:
            return "Match ROM";
        case RomCommand::SearchRom:
            return "Search ROM";
        case RomCommand::None:
        case RomCommand::Unknown:
            break;
    }
    return "";
}

// "Name (0xCC)".
void AppendNamed(QString& out, QLatin1String name, int code) {
    out += name;
    out += QLatin1String(" (0x");
    AppendHexByte(out, code);
    out += QLatin1Char(')');
}

// A write counts as a memory write only if it has a table entry, is not a read, and targets OTP,
// page 4 or EEPROM. Control and status writes are excluded and keep their own names.
bool IsMemoryWrite(const CommandLayer& command) {
    return command.info != nullptr && !command.info->read &&
           (command.info->area == CommandArea::Otp || command.info->area == CommandArea::Page4 ||
            command.info->area == CommandArea::Eeprom);
}

// ProgramKeyHalf is tested first and does not need info. Memory writes get one of two generic
// names chosen by form rather than the table name. Any other command without info yields an empty
// string.
QLatin1String CommandNameLatin1(const CommandLayer& command) {
    if (command.form == CommandForm::ProgramKeyHalf) {
        return QLatin1String("ProgramKeyHalf");
    }
    if (IsMemoryWrite(command)) {
        return QLatin1String(command.form == CommandForm::WriteBlock ? "WriteMemoryBlock"
                                                                     : "WriteMemoryByte");
    }
    return command.info != nullptr ? QLatin1String(command.info->name) : QLatin1String();
}

// The order of tests sets priority. An unknown ROM command comes first, because its frame has no
// command layer to show. Next come a frame that began unseen and an unknown command byte. A memory
// write shows its generic name, its area and its code. A table command shows its name and code. A
// frame of only waits shows "Wait", and anything else leaves the column empty.
void AppendCommandText(QString& out, const Frame& frame) {
    const CommandLayer& command = frame.command;
    if (frame.rom.command == RomCommand::Unknown) {
        AppendNamed(out, QLatin1String("Unknown ROM command"), frame.rom.code);
    } else if (frame.beganUnseen) {
        out += QLatin1String("(began before the monitor saw it)");
    } else if (command.form == CommandForm::Unknown) {
        AppendNamed(out, QLatin1String("Unknown command"), command.code);
    } else if (IsMemoryWrite(command)) {
        out += CommandNameLatin1(command);
        out += QLatin1Char(' ');
        AppendNamed(out, QLatin1String(AreaName(command.info->area)), command.code);
    } else if (command.info != nullptr) {
        AppendNamed(out, CommandNameLatin1(command), command.code);
    } else if (frame.waitsOnly()) {
        out += QLatin1String("Wait");
    }
}

// Without a reset the column stays empty; with an unknown presence it reads just "Reset".
void AppendResetText(QString& out, const RomLayer& rom) {
    if (!rom.reset) {
        return;
    }
    switch (rom.presence) {
        case Presence::Present:
            out += QLatin1String("Reset, presence");
            return;
        case Presence::Absent:
            out += QLatin1String("Reset, no presence");
            return;
        case Presence::Unknown:
            break;
    }
    out += QLatin1String("Reset");
}

// An unknown ROM command is left to the command column, which names it with its byte.
void AppendRomText(QString& out, const RomLayer& rom) {
    if (rom.command == RomCommand::None || rom.command == RomCommand::Unknown) {
        return;
    }
    AppendNamed(out, QLatin1String(RomCommandName(rom.command)), rom.code);
    if (rom.id.size() == 8) {
        out += QLatin1Char(' ');
        out += RomIdText(RomIdFromBus(rom.id));
        out.chop(1);  // the text's last space
    }
}

// The address, and the last one a read or write reached when it went past the first.
void AppendAddressText(QString& out, const CommandLayer& command) {
    // A command without an address leaves the column empty. last stays -1 unless a range reaches
    // past the first address.
    if (!command.address) {
        return;
    }
    const int a = *command.address;
    AppendAddress(out, a);
    int last = -1;
    // Only page reads whose first block arrived whole get a range. Example: start 0x20, page size
    // 32 and two complete blocks give 0x20 + 64 - 1 = 0x5F, shown as "0x20-0x5f".
    if (command.form == CommandForm::Read) {
        // A page read: the pages it read whole, once the first came.
        if (command.info->code == kCmdReadMemoryPage && !command.blocks.empty() &&
            command.blocks.front().complete) {
            // Every complete block is counted, not only those at the front.
            const auto whole = std::count_if(command.blocks.begin(), command.blocks.end(),
                                             [](const ReadBlock& b) { return b.complete; });
            last = a + command.info->size * static_cast<int>(whole) - 1;
        }
    } else if (command.info != nullptr && command.info->laterBytes != LaterBytes::None &&
               command.written.size() > 1) {
        last = a + static_cast<int>(command.written.size()) - 1;
    }
    if (last >= 0) {
        out += QLatin1Char('-');
        AppendAddress(out, last);
    }
}

// The hex byte followed by the names of its set bits in brackets, or "none".
void AppendControlValue(QString& out, int value) {
    AppendHexByte(out, value);
    out += QLatin1String(" (");
    out += ControlBitsText(value);
    out += QLatin1Char(')');
}

// Byte texts separated by single spaces.
void AppendByte(QString& out, int value) {
    // No separator goes before the first byte, which relies on out starting empty.
    if (!out.isEmpty()) {
        out += QLatin1Char(' ');
    }
    AppendHexByte(out, value);
}

// Only one kind of data is shown. Search branches win, then events the decoder could not place,
// then the command's bytes. Reads list every block's bytes in order, and a CONTROL read adds the
// bit names of its first byte. Writes are shown by area: status values with any read-back, control
// values with their bit names, and plain space-separated bytes for every other area.
void AppendDataText(QString& out, const Frame& frame) {
    const RomLayer& rom = frame.rom;
    if (!rom.branches.empty()) {
        out += QLatin1String("devices differ at bit ");
        bool first = true;
        for (const SearchBranch& branch : rom.branches) {
            if (!first) {
                out += QLatin1String(", ");
            }
            first = false;
            out += QString::number(branch.bit);
            out += QLatin1String(" took ");
            out += QString::number(branch.took);
        }
        return;
    }
    if (!frame.unread.empty()) {
        bool first = true;
        for (const BusEvent& e : frame.unread) {
            if (!first) {
                out += QLatin1Char(' ');
            }
            first = false;
            out += QLatin1String(BusOpName(e.op));
            out += QLatin1Char(' ');
            out += BusEventArgument(e);
        }
        return;
    }
    const CommandLayer& command = frame.command;
    if (command.info == nullptr) {
        return;
    }
    if (command.info->read) {
        for (const ReadBlock& block : command.blocks) {
            for (int b : block.bytes) {
                AppendByte(out, b);
            }
        }
        if (command.info->area == CommandArea::Control && !out.isEmpty()) {
            out += QLatin1String(" (");
            out += ControlBitsText(command.blocks.front().bytes.front());
            out += QLatin1Char(')');
        }
        return;
    }
    switch (command.info->area) {
        case CommandArea::Status:
            // Each value is followed by " read-back xx" when the device sent the byte back.
            for (const WrittenByte& byte : command.written) {
                AppendHexByte(out, byte.value);
                if (byte.readBack) {
                    out += QLatin1String(" read-back ");
                    AppendHexByte(out, *byte.readBack);
                }
            }
            return;
        case CommandArea::Control:
            for (const WrittenByte& byte : command.written) {
                AppendControlValue(out, byte.value);
            }
            // Only a plain write shows the CONTROL value the device answered afterwards, after "
            // now ".
            if (command.form == CommandForm::Write && command.answer) {
                out += QLatin1String(" now ");
                AppendControlValue(out, *command.answer);
            }
            return;
        default:
            for (const WrittenByte& byte : command.written) {
                AppendByte(out, byte.value);
            }
            return;
    }
}

// Verdicts are joined with "; " through part, which adds the separator only when something is
// already written. The ROM ID verdict is labelled "ID " only in a Search ROM frame. Next come the
// frame CRC and each read block's data CRC. Written bytes come last: for a multi-byte write,
// matching CRCs are counted and failing ones listed by address. Example: five bytes with one
// failing at 0x13 give "ok x4; 0x13 mismatch (expected xx)".
void AppendCrcText(QString& out, const Frame& frame) {
    const auto part = [&out](QLatin1String label) {
        if (!out.isEmpty()) {
            out += QLatin1String("; ");
        }
        out += label;
    };
    const RomLayer& rom = frame.rom;
    if (rom.idCrc) {
        part(rom.command == RomCommand::SearchRom ? QLatin1String("ID ") : QLatin1String());
        AppendVerdict(out, *rom.idCrc);
    }
    const CommandLayer& command = frame.command;
    if (command.frameCrc) {
        part(QLatin1String("frame "));
        AppendVerdict(out, *command.frameCrc);
    }
    for (const ReadBlock& block : command.blocks) {
        if (block.crc) {
            part(QLatin1String("data "));
            AppendVerdict(out, *block.crc);
        }
    }
    // Reads, commands without info, and commands that wrote nothing have no per-byte CRCs.
    if (command.info == nullptr || command.info->read || command.written.empty()) {
        return;
    }
    if (command.info->laterBytes == LaterBytes::None) {
        // One byte: its CRC alone.
        if (command.written.front().crc) {
            part(QLatin1String());
            AppendVerdict(out, *command.written.front().crc);
        }
        return;
    }
    // The bytes whose CRC matched are counted; the others named by address.
    int ok = 0;
    for (const WrittenByte& byte : command.written) {
        // Bytes with no CRC at all are neither counted nor listed below.
        ok += byte.crc && byte.crc->ok() ? 1 : 0;
    }
    if (ok > 0) {
        part(QLatin1String("ok"));
        if (ok > 1) {
            out += QLatin1String(" x");
            out += QString::number(ok);
        }
    }
    for (const WrittenByte& byte : command.written) {
        if (!byte.crc || byte.crc->ok()) {
            continue;
        }
        part(QLatin1String());
        AppendAddress(out, byte.address);
        out += QLatin1Char(' ');
        // When the tool did not compare, the byte the device sent is shown instead of an expected
        // value.
        if (byte.crc->compared) {
            AppendVerdict(out, *byte.crc);
        } else {
            // Not compared by the tool: what the device sent.
            out += QLatin1String("not compared (");
            AppendHexByte(out, byte.crc->received);
            out += QLatin1Char(')');
        }
    }
}

// Pulse lengths are printed to one decimal. The maximum is added only when it differs from the
// minimum by at least 0.05 ms. Example: 2.5, 2.6 and 2.5 give "3 x 2.5-2.6 ms", and a single pulse
// of 2.5 gives "2.5 ms".
void AppendPulsesText(QString& out, const std::vector<double>& pulses) {
    if (pulses.empty()) {
        return;
    }
    const auto [lo, hi] = std::minmax_element(pulses.begin(), pulses.end());
    QString range = QString::number(*lo, 'f', 1);
    if (*hi - *lo >= 0.05) {
        range += QLatin1Char('-') + QString::number(*hi, 'f', 1);
    }
    if (pulses.size() == 1) {
        out += range + QLatin1String(" ms");
        return;
    }
    out += QString::number(pulses.size());
    out += QLatin1String(" x ");
    out += range;
    out += QLatin1String(" ms");
}

// Total seconds to three decimals, then the number of waits, such as "0.250 s in 2". A frame with
// no waits leaves the column empty.
void AppendWaitsText(QString& out, const Frame& frame) {
    if (frame.waits == 0) {
        return;
    }
    out += QString::number(frame.waitedSeconds, 'f', 3);
    out += QLatin1String(" s in ");
    out += QString::number(frame.waits);
}

// A field is quoted only when it holds a comma, a quote, CR or LF, and any quotes inside are
// doubled: a"b becomes "a""b".
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

// Only bits 7 down to 0 are looked at, highest first, and each set bit's name is taken from
// kControlBits at that bit's index. A value with none of them set reads "none".
QString ControlBitsText(int value) {
    QString names;
    for (int bit = 7; bit >= 0; --bit) {
        if ((value >> bit) & 1) {
            if (!names.isEmpty()) {
                names += QLatin1Char(' ');
            }
            names += QLatin1String(kControlBits[static_cast<std::size_t>(bit)].name);
        }
    }
    return names.isEmpty() ? QStringLiteral("none") : names;
}

QString CommandName(const CommandLayer& command) {
    return CommandNameLatin1(command);
}

// AtAddress puts the address after the text, and AtBit puts "bit n: " before it; Plain is the text
// alone.
QString StepText(const Step& step) {
    switch (step.form) {
        case Step::Form::AtAddress:
            return QLatin1String(step.what) + QLatin1String(" ") + Address(step.number);
        case Step::Form::AtBit:
            return QStringLiteral("bit %1: ").arg(step.number) + QLatin1String(step.what);
        case Step::Form::Plain:
            break;
    }
    return QLatin1String(step.what);
}

// The full message behind each FailureCode, with f.number, f.address, f.step or f.due filling in
// the details. NotRomCommand and NotCommandByte name only the operation that arrived, while
// UnexpectedStep adds its argument. A Crc failure with a negative address gives no location.
// AdapterError, and any value not listed, appends the adapter's own text.
QString FailureText(const Failure& f) {
    switch (f.kind) {
        case FailureKind::NoPresence:
            return QStringLiteral("no presence");
        case FailureKind::RomIdCrc:
            return QStringLiteral("ROM ID CRC mismatch");
        case FailureKind::NoDeviceInSearch:
            return QStringLiteral("no device answered the search");
        case FailureKind::DeviceLeftSearch:
            return QStringLiteral("no device answered at bit %1: a device left").arg(f.number);
        case FailureKind::AgainstAnswer:
            return QStringLiteral("bit %1 written against the devices' answer").arg(f.number);
        case FailureKind::UnknownRomCommand: {
            QString text;
            AppendNamed(text, QLatin1String("Unknown ROM command"), f.number);
            return text;
        }
        case FailureKind::UnknownCommand: {
            QString text;
            AppendNamed(text, QLatin1String("Unknown command"), f.number);
            return text;
        }
        case FailureKind::BeganUnseen:
            return QStringLiteral("(began before the monitor saw it)");
        case FailureKind::NotRomCommand:
        case FailureKind::NotCommandByte:
            return QLatin1String(BusOpName(f.step.op)) + QLatin1String(" where ") +
                   StepText(f.due) + QLatin1String(" was due");
        case FailureKind::UnexpectedStep:
            return QStringLiteral("%1 %2 where %3 was due")
                .arg(QLatin1String(BusOpName(f.step.op)), BusEventArgument(f.step),
                     StepText(f.due));
        case FailureKind::FrameCrc:
            return QStringLiteral("frame CRC mismatch");
        case FailureKind::DataCrc:
            return QStringLiteral("data CRC mismatch at ") + Address(f.address);
        case FailureKind::Crc:
            return f.address < 0 ? QStringLiteral("CRC mismatch")
                                 : QStringLiteral("CRC mismatch at ") + Address(f.address);
        case FailureKind::PulseAfterCrc:
            return QStringLiteral("pulse after a CRC mismatch at ") + Address(f.address);
        case FailureKind::NoPulse:
            return QStringLiteral("no programming pulse at ") + Address(f.address);
        case FailureKind::PulseNotBelonging:
            return QStringLiteral("programming pulse where none belongs at ") + Address(f.address);
        case FailureKind::ReadBack:
            return QStringLiteral("read-back mismatch at ") + Address(f.address) +
                   QStringLiteral(" (expected ") + HexByte(f.number & 0xFF) + QLatin1Char(')');
        case FailureKind::PulseSwitchedOnTwice:
            return QStringLiteral("pulse switched on twice");
        case FailureKind::PulseNeverOff:
            return QStringLiteral("pulse never switched off");
        case FailureKind::EndsEarly:
            return QStringLiteral("frame ends before ") + StepText(f.due);
        case FailureKind::ExtraSteps:
            return QStringLiteral("%1 more step(s) than the command has").arg(f.number);
        case FailureKind::AdapterError:
            break;
    }
    return QStringLiteral("adapter error: ") + f.text;
}

// Gives the text for one step; an empty result means the step needs no note, and callers then drop
// it. For Reset, number 1 means a device answered, 0 means none did, and any other value leaves
// presence unknown. SearchBranch keeps the direction taken in crc.received. Unknown reuses the
// command column's wording, and AfterEnd or any unlisted kind falls to the last line.
QString NoteText(const StepNote& note, const Frame& frame) {
    switch (note.kind) {
        case NoteKind::None:
            return {};
        case NoteKind::Reset:
            return note.number == 1   ? QStringLiteral("reset; a device answered")
                   : note.number == 0 ? QStringLiteral("reset; no device answered")
                                      : QStringLiteral("reset");
        case NoteKind::PulseOn:
            return QStringLiteral("programming pulse on");
        case NoteKind::PulseOnAgain:
            return QStringLiteral("programming pulse on again");
        case NoteKind::PulseOff:
            return QStringLiteral("programming pulse off, on for %1 ms")
                .arg(QString::number(note.ms, 'f', 1));
        case NoteKind::SwitchOffNotOn:
            return QStringLiteral("switch off (it was not on)");
        case NoteKind::AdapterError:
            return QStringLiteral("adapter error");
        case NoteKind::Due:
            return StepText(note.due);
        case NoteKind::NotDue:
            return QStringLiteral("not expected: ") + StepText(note.due) +
                   QStringLiteral(" was due");
        case NoteKind::RomCommand: {
            QString text;
            AppendNamed(text, QLatin1String(RomCommandName(frame.rom.command)), note.number);
            return text;
        }
        case NoteKind::Command:
            if (IsMemoryWrite(frame.command)) {
                return QStringLiteral("write ") + QLatin1String(AreaName(frame.command.info->area));
            }
            return frame.command.info != nullptr ? QLatin1String(frame.command.info->name)
                                                 : QString();
        case NoteKind::IdCrc:
            return QStringLiteral("ROM ID CRC ") + Verdict(note.crc);
        case NoteKind::FrameCrc:
            return QStringLiteral("frame CRC ") + Verdict(note.crc);
        case NoteKind::DataCrc:
            return QStringLiteral("data CRC ") + Verdict(note.crc);
        case NoteKind::Crc:
            // A CRC the tool did not compare and that differs is shown with both bytes rather than
            // as a mismatch. A matching one falls through to the plain verdict, "ok".
            if (!note.crc.compared && !note.crc.ok()) {
                return QStringLiteral("CRC ") + HexByte(note.crc.received & 0xFF) +
                       QStringLiteral(", not compared by the tool (the address rule gives ") +
                       HexByte(note.crc.expected & 0xFF) + QLatin1Char(')');
            }
            return QStringLiteral("CRC ") + Verdict(note.crc);
        case NoteKind::ReadBackMismatch:
            return QStringLiteral("read-back of ") + Address(note.number) +
                   QStringLiteral(" mismatch (expected ") + HexByte(note.crc.expected & 0xFF) +
                   QLatin1Char(')');
        case NoteKind::SearchSilent:
            return QStringLiteral("bit %1: no device answered").arg(note.number);
        case NoteKind::SearchBranch:
            return QStringLiteral("bit %1: devices differ, took %2")
                .arg(note.number)
                .arg(note.crc.received);
        case NoteKind::SearchAgainst:
            return QStringLiteral("bit %1: direction against the only answer").arg(note.number);
        case NoteKind::ControlValue:
            return QStringLiteral("CONTROL: ") + ControlBitsText(note.number);
        case NoteKind::ControlAfter:
            return QStringLiteral("CONTROL now: ") + ControlBitsText(note.number);
        case NoteKind::AnswerAfterPulse:
            return QStringLiteral("answer after the pulse");
        case NoteKind::Unknown: {
            QString text;
            AppendCommandText(text, frame);
            return text;
        }
        case NoteKind::AfterEnd:
            break;
    }
    return QStringLiteral("after the command's end");
}

// Each field starts empty before its helper appends to it, which the helpers' separator checks
// depend on. Failures keep the frame's order.
Transaction RowTexts(const Frame& frame) {
    Transaction row;
    row.startMs = frame.startMs;
    row.durationMs = frame.durationMs;
    AppendResetText(row.reset, frame.rom);
    AppendRomText(row.rom, frame.rom);
    AppendCommandText(row.command, frame);
    AppendAddressText(row.address, frame.command);
    AppendDataText(row.data, frame);
    AppendCrcText(row.crc, frame);
    AppendPulsesText(row.pulses, frame.pulsesMs);
    AppendWaitsText(row.waits, frame);
    for (const Failure& failure : frame.failures) {
        row.failures << FailureText(failure);
    }
    row.inProgress = frame.inProgress;
    return row;
}

// Failures take precedence and are joined with "; "; otherwise the row reads "in progress" or
// "ok".
QString Transaction::result() const {
    if (!failures.isEmpty()) {
        return failures.join(QStringLiteral("; "));
    }
    return inProgress ? QStringLiteral("in progress") : QStringLiteral("ok");
}

// Time is right-aligned in 12 characters and duration in 10, so rows line up in a console. Empty
// columns are dropped. The result always comes last, with a "FAILED: " prefix when row.failed()
// holds.
QString RowLine(const Transaction& row) {
    QString line = QStringLiteral("%1 ms  %2 ms")
                       .arg(CellText(row, Column::Time), 12)
                       .arg(CellText(row, Column::Duration), 10);
    QStringList parts;
    const auto add = [&parts](const QString& label, const QString& text) {
        if (!text.isEmpty()) {
            parts << label + text;
        }
    };
    add(QString(), row.reset);
    add(QString(), row.rom);
    add(QString(), row.command);
    add(QStringLiteral("address "), row.address);
    add(QStringLiteral("data "), row.data);
    add(QStringLiteral("CRC "), row.crc);
    add(QStringLiteral("pulse "), row.pulses);
    add(QStringLiteral("waits "), row.waits);
    parts << (row.failed() ? QStringLiteral("FAILED: ") + row.result() : row.result());
    return line + QStringLiteral("  ") + parts.join(QStringLiteral(" | "));
}

QString RowLine(const Frame& frame) {
    return RowLine(RowTexts(frame));
}

void AppendRowLine(QString& out, const Frame& frame) {
    out += RowLine(frame);
    out += QLatin1Char('\n');
}

// Each event gets one line, indented eight spaces. A note is padded out to start 38 characters
// from the line's start; an event line already 36 or more wide gets just the two-space gap.
// notes[i] is read only when the note text is non-empty, which already implies i is within notes.
void AppendStepLines(QString& out, std::span<const BusEvent> events,
                     const std::vector<StepNote>& notes, const Frame& frame) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        const qsizetype start = out.size();
        out += QLatin1String("        ");
        out += BusEventLine(events[i]);
        const QString note = i < notes.size() ? NoteText(notes[i], frame) : QString();
        if (!note.isEmpty()) {
            // The meaning in a column of its own.
            const qsizetype width = out.size() - start;
            if (width < 36) {
                out += QString(36 - width, QLatin1Char(' '));
            }
            out += QLatin1String("  ");
            if (notes[i].failed) {
                out += QLatin1String("FAILED: ");
            }
            out += note;
        }
        out += QLatin1Char('\n');
    }
}

QStringList StepLines(std::span<const BusEvent> events, const std::vector<StepNote>& notes,
                      const Frame& frame) {
    QString text;
    AppendStepLines(text, events, notes, frame);
    text.chop(1);
    // The final newline is removed before splitting, so n events give exactly n lines and no
    // events give an empty list.
    return text.isEmpty() && events.empty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString CsvHeader() {
    QStringList titles;
    // Columns follow enum order up to Count, and CsvRecord uses the same order, so header and
    // records line up.
    for (int c = 0; c < static_cast<int>(Column::Count); ++c) {
        titles << CsvField(ColumnTitle(static_cast<Column>(c)));
    }
    return titles.join(QLatin1Char(','));
}

QString CsvRecord(const Transaction& row) {
    QStringList fields;
    for (int c = 0; c < static_cast<int>(Column::Count); ++c) {
        fields << CsvField(CellText(row, static_cast<Column>(c)));
    }
    return fields.join(QLatin1Char(','));
}

// Result and the Count sentinel both fall through to "Result".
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

// Times carry three decimals here; Result, and Count, give the row's result() text.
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
