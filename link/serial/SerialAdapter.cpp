/*
 * Drives the single-wire bus through a serial port: each bus slot goes out as one character and is
 * read back from its echo, and resets use a baud rate of their own. Open connects the line and
 * settles which modem line carries the programming switch. Every operation passes through
 * RequireOpen, which reopens a port that has vanished. Read, Write and Block encode their steps
 * with the slot codec, send them in one RoundTrip and check each echo in DecodeSlots; each fault
 * is thrown as AdapterError. ParseSerialSetting and MakeSerialAdapter turn a
 * serial:PORT[,pulse=...] setting into an adapter.
 */
#include "link/serial/SerialAdapter.h"

#include "link/serial/SlotCodec.h"

#include "hex/Hex.h"

#include <QLoggingCategory>

namespace zv::serial {

Q_LOGGING_CATEGORY(lcSerial, "zv3840.serial")

std::optional<SerialOptions> ParseSerialSetting(const QString& setting, QString* error) {
    QString text = setting.trimmed();
    // The prefix is optional: a bare port name gives the same options as the name after serial:.
    if (text.startsWith(QStringLiteral("serial:"))) {
        text = text.mid(7);
    }
    const QStringList parts = text.split(QLatin1Char(','));
    SerialOptions options;
    // Splitting yields at least one part, so first() exists even for an empty setting, which then
    // fails as having no port.
    options.port = parts.first().trimmed();
    if (options.port.isEmpty()) {
        *error = QStringLiteral("serial adapter: no port given (serial:PORT[,pulse=rts|dtr|none])");
        return std::nullopt;
    }
    bool pulseSeen = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString option = parts[i].trimmed();
        const QString value = option.section(QLatin1Char('='), 1);
        // A second pulse= is refused like an unknown option, so serial:X,pulse=rts,pulse=dtr
        // fails. A bare pulse= gets an empty value, which fails below.
        if (!option.startsWith(QStringLiteral("pulse=")) || pulseSeen) {
            *error = QStringLiteral("serial adapter: unknown option \"%1\" (pulse=rts|dtr|none)")
                         .arg(option);
            return std::nullopt;
        }
        pulseSeen = true;
        if (value == QStringLiteral("rts")) {
            options.pulse = PulseLine::Rts;
        } else if (value == QStringLiteral("dtr")) {
            options.pulse = PulseLine::Dtr;
        } else if (value == QStringLiteral("none")) {
            options.pulse = PulseLine::None;
        } else {
            *error = QStringLiteral("serial adapter: pulse must be rts, dtr or none, not \"%1\"")
                         .arg(value);
            return std::nullopt;
        }
    }
    return options;
}

SerialAdapter::SerialAdapter(SerialOptions options, std::unique_ptr<SerialPorts> ports)
    : options_(std::move(options)), ports_(std::move(ports)) {}

SerialAdapter::~SerialAdapter() {
    // However the program ends, the programming voltage is not left switched on.
    if (line_ != nullptr && (pulse_ == PulseLine::Rts || pulse_ == PulseLine::Dtr)) {
        // The error is swallowed, since an exception leaving a destructor would end the program.
        try {
            DriveLine(pulse_, false);
        } catch (const AdapterError&) {
        }
    }
}

QStringList SerialAdapter::ListFree() {
    // Only the configured port is offered. A missing port leaves its reason in openError_.
    if (ports_->Exists(options_.port)) {
        return {options_.port};
    }
    openError_ = QStringLiteral("Serial port %1 cannot be opened: no such port").arg(options_.port);
    return {};
}

int SerialAdapter::Open(const QString& name) {
    // The old line is dropped and baud_ zeroed first, so a failed open leaves nothing open and the
    // next UseBaud always sets the rate.
    line_.reset();
    baud_ = 0;
    QString why;
    std::unique_ptr<SerialLine> line = ports_->Open(name, &why);
    if (line == nullptr) {
        openError_ = QStringLiteral("Serial port %1 cannot be opened: %2").arg(name, why);
        return -1;
    }
    line_ = std::move(line);
    // Opening a tty asserts RTS and DTR; release the switch line at once.
    PulseLine pulse = options_.pulse;
    // With no line chosen, RTS is tried, and a port that cannot drive it runs without a pulse. A
    // line chosen explicitly that fails closes the port and gives -2.
    if (pulse == PulseLine::Default) {
        try {
            DriveLine(PulseLine::Rts, false);
            pulse = PulseLine::Rts;
        } catch (const AdapterError& e) {
            qCInfo(lcSerial) << "no programming pulse on" << name << ":" << e.what();
            pulse = PulseLine::None;
        }
    } else if (pulse != PulseLine::None) {
        try {
            DriveLine(pulse, false);
        } catch (const AdapterError& e) {
            line_.reset();
            openError_ = QStringLiteral(
                             "%1; choose pulse=none when the rig switches the "
                             "programming voltage itself")
                             .arg(QString::fromStdString(e.what()));
            return -2;
        }
    }
    pulse_ = pulse;
    openError_.clear();
    openedName_ = name;
    lost_ = false;
    return 0;
}

void SerialAdapter::RequireOpen(int mode) {
    // A line that has gone is dropped and marked lost, so the port is reopened under the name last
    // opened. A reopen that fails throws with its reason.
    if (line_ != nullptr && line_->Gone()) {
        line_.reset();
        lost_ = true;
    }
    if (lost_) {
        // Unplugged and plugged in again shows as a new device of the same name.
        if (Open(openedName_) != 0) {
            throw AdapterError(
                QStringLiteral("%1 (the port had gone)").arg(openError_).toStdString());
        }
        qCInfo(lcSerial) << "reopened" << openedName_;
    }
    if (line_ == nullptr) {
        throw AdapterError(
            QStringLiteral("Serial port %1 is not open").arg(options_.port).toStdString());
    }
    // Only single-wire mode is accepted; Fail throws for any other.
    if (mode != kModeSingleWire) {
        Fail(QStringLiteral("mode %1 is not supported").arg(mode));
    }
}

// Always throws, naming the open line's port, or the configured port when none is open. Callers
// rely on this to leave a switch without returning.
void SerialAdapter::Fail(const QString& fault) const {
    throw AdapterError(QStringLiteral("Serial port %1: %2")
                           .arg(line_ != nullptr ? line_->portName() : options_.port, fault)
                           .toStdString());
}

void SerialAdapter::UseBaud(int baud) {
    if (baud_ != baud) {
        // Every round trip has been echoed in full before this, so no character is still on its
        // way out at the old rate.
        line_->SetBaudRate(baud);
        baud_ = baud;
    }
}

QByteArray SerialAdapter::RoundTrip(const QByteArray& chars) {
    // A late echo from an earlier, failed round trip must not be taken for this one's.
    line_->DiscardInput();
    line_->Write(chars);
    // A long run needs its time on the wire (ten bit times a character) on top of the margin.
    const auto wireMs = static_cast<int>(chars.size() * 10 * 1000 / baud_);
    // Expects exactly one echo character per character sent.
    return line_->Read(static_cast<int>(chars.size()), options_.echoTimeoutMs + wireMs);
}

// The echo of slot i gives bit i, least significant first: eight echoes reading One, then seven
// Zeros, give 1. An invalid echo throws. The echo must be at least as long as sent.
int SerialAdapter::DecodeSlots(const QByteArray& sent, const QByteArray& echo) const {
    int value = 0;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const auto s = static_cast<std::uint8_t>(sent[i]);
        const auto e = static_cast<std::uint8_t>(echo[i]);
        const SlotEcho decoded = DecodeSlotEcho(s, e);
        if (decoded == SlotEcho::Invalid) {
            Fail(QStringLiteral("invalid echo %1 for slot character %2 (line fault or noise)")
                     .arg(HexByte(e), HexByte(s)));
        }
        if (decoded == SlotEcho::One) {
            value |= 1 << i;
        }
    }
    return value;
}

int SerialAdapter::Read(int mode, int subOp) {
    RequireOpen(mode);
    switch (subOp) {
        case kSubReset: {
            UseBaud(kResetBaud);
            const auto echo =
                static_cast<std::uint8_t>(RoundTrip(QByteArray(1, char(kResetChar)))[0]);
            const ResetEcho decoded = DecodeResetEcho(echo);
            if (decoded == ResetEcho::Invalid) {
                Fail(QStringLiteral("invalid echo %1 for the reset character %2 (line fault or "
                                    "noise)")
                         .arg(HexByte(echo), HexByte(kResetChar)));
            }
            // Presence gives 1; any other valid echo gives 0.
            return decoded == ResetEcho::Presence ? 1 : 0;
        }
        case kSubByte: {
            UseBaud(kSlotBaud);
            // ReadSlots gives the slot characters of a byte read, and their echoes decode to the
            // byte.
            const QByteArray chars = ReadSlots();
            return DecodeSlots(chars, RoundTrip(chars));
        }
        case kSubBit: {
            UseBaud(kSlotBaud);
            const QByteArray slot(1, char(kSlotOne));
            // A read bit is sent as a write-1 slot; a one comes back as 128, the top bit, not as
            // 1.
            return DecodeSlots(slot, RoundTrip(slot)) != 0 ? 128 : 0;
        }
        default:
            Fail(QStringLiteral("read operation %1 is not supported").arg(subOp));
    }
}

void SerialAdapter::Write(int mode, int subOp, int value) {
    RequireOpen(mode);
    QByteArray chars;
    switch (subOp) {
        case kSubByte:
            // Only the low eight bits of the value are sent.
            chars = ByteSlots(value & 0xFF);
            break;
        case kSubBit:
            chars = QByteArray(1, char(BitSlot(value)));
            break;
        default:
            Fail(QStringLiteral("write operation %1 is not supported").arg(subOp));
    }
    UseBaud(kSlotBaud);
    // What a device did during a write-1 slot does not matter, but the echo must still be one
    // that the wire can produce.
    DecodeSlots(chars, RoundTrip(chars));
}

// Each reset runs on its own at the reset rate. The slot steps between resets are grouped so that
// each group takes one round trip.
void SerialAdapter::Block(std::span<BusStep> steps) {
    RequireOpen(kModeSingleWire);
    std::size_t first = 0;
    while (first < steps.size()) {
        if (steps[first].kind == BusStep::Reset) {
            steps[first].value = Read(kModeSingleWire, kSubReset);
            steps[first].done = true;
            ++first;
            continue;
        }
        std::size_t end = first;
        bool checked = false;
        // A group ends before any write that follows a checked step, so a write is never sent
        // before the echo that could stop the block has been checked. For example, write, read
        // with a check, write gives the groups write+read and then write.
        for (; end < steps.size() && steps[end].kind != BusStep::Reset; ++end) {
            const bool write =
                steps[end].kind == BusStep::WriteByte || steps[end].kind == BusStep::WriteBit;
            if (write && checked) {
                break;
            }
            checked = checked || steps[end].stopUnless != BusStep::kNoCheck;
        }
        // False means a check stopped the block; the later steps are left untouched.
        if (!SlotRoundTrip(steps.subspan(first, end - first))) {
            return;
        }
        first = end;
    }
}

bool SerialAdapter::SlotRoundTrip(std::span<BusStep> steps) {
    QByteArray chars;
    // All steps are encoded into one string, so the whole group costs a single round trip.
    for (const BusStep& step : steps) {
        switch (step.kind) {
            case BusStep::WriteByte:
                chars += ByteSlots(step.value & 0xFF);
                break;
            case BusStep::WriteBit:
                chars += char(BitSlot(step.value));
                break;
            case BusStep::ReadByte:
                chars += ReadSlots();
                break;
            default:  // a read bit
                chars += char(kSlotOne);
                break;
        }
    }
    UseBaud(kSlotBaud);
    const QByteArray echo = RoundTrip(chars);
    qsizetype at = 0;
    for (BusStep& step : steps) {
        // The widths mirror the encoding above: eight characters for a byte step and one for a bit
        // step.
        const qsizetype width =
            step.kind == BusStep::ReadByte || step.kind == BusStep::WriteByte ? 8 : 1;
        // Write steps are decoded too, so a bad echo on a write also throws.
        const int value = DecodeSlots(chars.mid(at, width), echo.mid(at, width));
        at += width;
        if (step.kind == BusStep::ReadByte) {
            step.value = value;
        } else if (step.kind == BusStep::ReadBit) {
            step.value = value != 0 ? 128 : 0;
        }
        step.done = true;
        // The slots of later steps were already sent, but they are not decoded or marked done.
        if (StopsBlock(step)) {
            return false;
        }
    }
    return true;
}

void SerialAdapter::DriveLine(PulseLine line, bool asserted) {
    // Any line other than Dtr drives RTS.
    if (line == PulseLine::Dtr) {
        line_->SetDtr(asserted);
    } else {
        line_->SetRts(asserted);
    }
}

void SerialAdapter::Switch(int level) {
    RequireOpen(kModeSingleWire);
    // Without a pulse line, only the open check happens and no modem line changes.
    if (pulse_ == PulseLine::Rts || pulse_ == PulseLine::Dtr) {
        DriveLine(pulse_, level != 0);
    }
}

std::unique_ptr<Adapter> MakeSerialAdapter(const QString& setting, QString* error) {
    // Gives null with *error set when the setting does not parse. The adapter uses the system's
    // serial ports.
    std::optional<SerialOptions> options = ParseSerialSetting(setting, error);
    if (!options) {
        return nullptr;
    }
    return std::make_unique<SerialAdapter>(std::move(*options),
                                           std::make_unique<SystemSerialPorts>());
}

}  // namespace zv::serial
