/*
 * Drives the zv3840's function commands over the link's bus: page, EEPROM, CONTROL and digest
 * reads, OTP, Page 4 and EEPROM writes (one byte or a whole block), status reads and writes,
 * CONTROL writes and message writes. Each method addresses the device through the Link, sends
 * command, address and data bytes, and compares the device's CRC-8 answers with Crc8Of and
 * Crc8Update worked out here, handing a Messages text to the user on a mismatch. Most exchanges
 * are gathered in a BusRun and run as one batch; where a wait or a programming pulse must fall
 * between bytes, the run is split or the bus is driven byte by byte. Read data reach pageBuffer_,
 * controlValue_ or a caller's callback through ByteCallback lambdas. AreaInfo binds each
 * MemoryArea to its write command, waits and messages.
 */
#include "device/Device.h"

#include "device/Commands.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/BusRun.h"
#include "link/Crc8.h"
#include "link/Protocol.h"
#include "link/RomCommands.h"
#include "messages/Messages.h"

#include <QLoggingCategory>

#include <initializer_list>
#include <optional>
#include <vector>

namespace zv {

namespace {

Q_LOGGING_CATEGORY(lcDevice, "zv3840.device")

// One read command: its entry in the command table (code, data bytes, whether a data CRC
// follows) and its two messages.
struct ReadCommand {
    // Refers to an element of kCommandSet, which lives for the whole program, so the reference can
    // never dangle.
    const CommandInfo& info;
    const char* frameMessage;
    const char* dataMessage;  // unused when the data carry no CRC
};

// Both page reads, ReadMemoryPage and ReadPage4, share this data CRC message.
constexpr char kPageDataMessage[] = "CRC did not match for read Page data CRC.";

// Built at compile time: a code missing from kCommandSet would make CommandOf dereference nullptr,
// which no constant expression may do, so the build fails instead of the run.
constexpr ReadCommand kReadMemoryPage{
    CommandOf(kCmdReadMemoryPage),
    "CRC did not match for Read Memory/Page CRC Command and Address.", kPageDataMessage};
constexpr ReadCommand kReadPage4{CommandOf(kCmdReadPage4),
                                 "CRC did not match for Read Page 4 Command and Address.",
                                 kPageDataMessage};
constexpr ReadCommand kReadEeprom{CommandOf(kCmdReadEeprom),
                                  "CRC did not match for Read EEPROM Command and Address.",
                                  "CRC did not match for read EEPROM data CRC."};
// CONTROL has no data CRC, so TakeData returns before it would use the null data message.
constexpr ReadCommand kReadControl{
    CommandOf(kCmdReadControl), "CRC did not match for Read Control Command and Address.", nullptr};
constexpr ReadCommand kReadDigest{CommandOf(kCmdReadDigest),
                                  "CRC did not match for Read Digest Command and Address.",
                                  "CRC did not match for Read Digest data."};

// Each byte followed by the same wait.
void SendPaced(Bus& bus, std::initializer_list<int> bytes, double wait) {
    // The wait also follows the last byte, so whatever the caller sends next comes at least `wait`
    // later.
    for (int b : bytes) {
        bus.WriteByte(b);
        bus.SettleDelay(wait);
    }
}

// Whether the received byte is the expected one; shows the message when it is not.
bool Expect(Messages& messages, int received, int expected, const QString& message) {
    if (received == expected) {
        return true;
    }
    messages.Inform(message);
    return false;
}

// Receives one byte; shows the message when it is not the expected one.
bool ReceiveExpecting(Bus& bus, Messages& messages, int expected, const QString& message) {
    bus.ReadByte();
    return Expect(messages, bus.LastByte(), expected, message);
}

// The data part of a read (the bytes and, where the command has one, their CRC) added to the
// run.
void AddData(BusRun& run, const ReadCommand& read) {
    // ReadEeprom adds 16 + 1 = 17 reads; ReadControl adds just 1.
    run.Read(read.info.size + (read.info.dataCrc ? 1 : 0));
}

// The data part of a run's reads from `first` on: the bytes handed to store in order, then
// their CRC checked.
ReadResult TakeData(const BusRun& run, std::size_t first, Messages& messages,
                    const ReadCommand& read, const ByteCallback& store) {
    // In AddressedRead reads[0] is the frame CRC, so `first` is 1; ContinueReadPage has no frame
    // and passes 0.
    const std::vector<int>& reads = run.reads();
    const int count = read.info.size;
    // The data CRC starts again from 0 and covers the data alone, not the frame.
    std::uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        const int value = reads[first + static_cast<std::size_t>(i)];
        // Every byte reaches store before the CRC is checked, so the buffer holds the bytes even
        // when DataCrcMismatch is returned.
        store(i, value);
        crc = Crc8Update(value, crc);
    }
    if (!read.info.dataCrc) {
        return ReadResult::Ok;
    }
    // For ReadEeprom with first 1, the bytes are reads[1..16] and the CRC is reads[17].
    return Expect(messages, reads[first + static_cast<std::size_t>(count)], crc,
                  QString::fromLatin1(read.dataMessage))
               ? ReadResult::Ok
               : ReadResult::DataCrcMismatch;
}

// Sends the run's writes and, after `wait` (none when 0), receives the device's CRC answer,
// checked against crc when there is one, and the read-back straight after it when readBack.
// The answers are in run.reads(); a failed check ends the run before the read-back.
void WriteAndAnswer(Bus& bus, BusRun& run, double wait, std::optional<int> crc, bool readBack) {
    // Running and clearing the writes here means reads()[0] is the CRC answer and reads()[1] the
    // read-back whether or not there was a wait.
    if (wait > 0.0) {
        bus.Run(run);
        run.Clear();
        bus.SettleDelay(wait);
    }
    if (crc) {
        // A mismatch ends the run before the read-back, so callers must check reads()[0] before
        // touching reads()[1].
        run.ReadExpecting(*crc);
    } else {
        run.Read();
    }
    if (readBack) {
        run.Read();
    }
    bus.Run(run);
}

// Address, then frame, frame CRC and the data in one run. A wrong frame CRC ends the run
// there: no data byte is taken.
ReadResult AddressedRead(Link& link, Messages& messages, const ReadCommand& read, int address,
                         const ByteCallback& store) {
    Bus& bus = link.bus();
    link.AddressDevice();
    bus.SettleDelay(kStepWait);
    // The frame carries only a low address byte, the high byte being always 0x00; 0x120 goes out
    // as 0x20.
    const int a = address & 0xFF;
    BusRun run;
    const int k = read.info.code;
    run.Write({k, a, 0x00}).ReadExpecting(Crc8Of({k, a, 0x00}));
    AddData(run, read);
    bus.Run(run);
    // The run stopped at the frame CRC: store is never called, so the buffer keeps what it held
    // before.
    if (!run.complete()) {
        messages.Inform(QString::fromLatin1(read.frameMessage));
        return ReadResult::FrameCrcMismatch;
    }
    return TakeData(run, 1, messages, read, store);
}

QString BlockCrcMessage(const MemoryAreaInfo& info, int address) {
    return QStringLiteral("Incorrect data may have been programmed to address 0x") +
           HexByte(address) + info.areaSuffix + QLatin1Char('.');
}

QString BlockReadBackMessage(const MemoryAreaInfo& info, int address) {
    const QString h = HexByte(address);
    return QStringLiteral("Address 0x") + h + info.areaSuffix +
           QStringLiteral(" did not program correctly. Programming at addresses after 0x") + h +
           QStringLiteral(" has been canceled.");
}

QString MessageCrcMessage(int address) {
    return QStringLiteral("Incorrect data may have been written to address 0x") + HexByte(address) +
           QLatin1Char('.');
}

QString MessageReadBackMessage(int address) {
    // Address 0 gets its own wording about writing rather than programming.
    if (address == 0) {
        return QStringLiteral(
            "Address 0x00 did not write correctly. Writing to addresses after 0x00 has been "
            "canceled.");
    }
    const QString h = HexByte(address);
    return QStringLiteral("Address 0x") + h +
           QStringLiteral(" did not get written correctly. Programming at addresses after 0x") + h +
           QStringLiteral(" has been canceled.");
}

// Both mark callbacks are optional; an empty one is skipped.
void Mark(const ByteMark& mark, int address) {
    if (mark) {
        mark(address);
    }
}

}  // namespace

// The function-local statics are built once, on the first call. Eeprom, and any value outside the
// enum, falls through to kEeprom.
const MemoryAreaInfo& AreaInfo(MemoryArea area) {
    static const QString kOtpCrc = QStringLiteral(
        "CRC mismatch of Write Memory Command, low byte and high byte address. Programming "
        "cancelled");
    static const QString kOtpReadBack = QStringLiteral(
        "Data was not programmed correctly to IC. Read all memory to refresh data values.");
    // A zero wait makes WriteAndAnswer send the bytes and take the CRC answer in one run; OTP and
    // Page 4 differ only in their write command and the area suffix in messages.
    static const MemoryAreaInfo kOtp{.write = &CommandOf(kCmdWriteOtp),
                                     .blockFirstWait = kPulseWait,
                                     .blockLaterWait = 0.0,
                                     .byteCrcMessage = kOtpCrc,
                                     .byteReadBackMessage = kOtpReadBack,
                                     .areaSuffix = QString(),
                                     .byteCrcWait = 0.0};
    static const MemoryAreaInfo kPage4{.write = &CommandOf(kCmdWritePage4),
                                       .blockFirstWait = kPulseWait,
                                       .blockLaterWait = 0.0,
                                       .byteCrcMessage = kOtpCrc,
                                       .byteReadBackMessage = kOtpReadBack,
                                       .areaSuffix = QStringLiteral(" of Page 4"),
                                       .byteCrcWait = 0.0};
    // The EEPROM needs time to write each byte; it takes no pulse.
    static const MemoryAreaInfo kEeprom{
        .write = &CommandOf(kCmdWriteEeprom),
        .blockFirstWait = kEepromByteWait,
        .blockLaterWait = kEepromLaterWait,
        .byteCrcMessage = QStringLiteral("CRC mismatch of Write EEPROM Command, low byte and high "
                                         "byte address. Programming may be corrupted"),
        .byteReadBackMessage = QStringLiteral("Data was not programmed correctly to IC."),
        .areaSuffix = QString(),
        .byteCrcWait = kEepromByteWait};
    switch (area) {
        case MemoryArea::Otp:
            return kOtp;
        case MemoryArea::Page4:
            return kPage4;
        case MemoryArea::Eeprom:
            break;
    }
    return kEeprom;
}

// ---- Reads ----

ReadResult Device::ReadMemoryPage(int startAddress) {
    // Fills pageBuffer_[0..31]; the caller may then go on with ContinueReadPage.
    return AddressedRead(link_, messages_, kReadMemoryPage, startAddress,
                         [this](int i, int v) { pageBuffer_[static_cast<std::size_t>(i)] = v; });
}

// Meant only after a ReadMemoryPage or ContinueReadPage whose data CRC was just received, since
// the device sends the next page without being addressed.
ReadResult Device::ContinueReadPage() {
    // The device goes on with the next page after a page's data CRC: no addressing, no frame.
    BusRun run;
    AddData(run, kReadMemoryPage);
    link_.bus().Run(run);
    return TakeData(run, 0, messages_, kReadMemoryPage,
                    [this](int i, int v) { pageBuffer_[static_cast<std::size_t>(i)] = v; });
}

ReadResult Device::ReadPage4(int startAddress) {
    return AddressedRead(link_, messages_, kReadPage4, startAddress,
                         [this](int i, int v) { pageBuffer_[static_cast<std::size_t>(i)] = v; });
}

ReadResult Device::ReadEeprom(int startAddress) {
    return AddressedRead(link_, messages_, kReadEeprom, startAddress,
                         [this](int i, int v) { pageBuffer_[static_cast<std::size_t>(i)] = v; });
}

ReadResult Device::ReadControl() {
    // One byte and no data CRC: once the frame CRC matches, the result is always Ok.
    return AddressedRead(link_, messages_, kReadControl, 0x00,
                         [this](int, int v) { controlValue_ = v; });
}

ReadResult Device::ReadDigest(const ByteCallback& onByte) {
    // onByte is captured by reference, which is sound because AddressedRead runs the whole
    // exchange before returning; an empty onByte still reads and checks every byte.
    return AddressedRead(link_, messages_, kReadDigest, 0x00, [&onByte](int i, int v) {
        if (onByte) {
            onByte(i, v);
        }
    });
}

// ---- OTP and EEPROM writes ----

bool Device::WriteMemoryByte(MemoryArea area, int address, int value) {
    // The command byte goes out alone with a step wait; the CRC still covers it together with the
    // address, 0x00 and the value.
    const MemoryAreaInfo& info = AreaInfo(area);
    Bus& bus = link_.bus();
    link_.AddressForWrite();
    bus.SettleDelay(kStepWait);
    bus.WriteByte(info.write->code);
    bus.SettleDelay(kStepWait);
    const int crc = Crc8Of({info.write->code, address, 0x00, value});
    BusRun run;
    run.Write({address, 0x00, value});
    // EEPROM has a byteCrcWait, so the three bytes run first and its CRC answer and read-back
    // follow the wait; OTP has none and no read-back in the run, its read-back coming after the
    // pulse.
    WriteAndAnswer(bus, run, info.byteCrcWait, crc, !info.pulse());
    if (!Expect(messages_, run.reads()[0], crc, info.byteCrcMessage)) {
        return false;  // no pulse: nothing was programmed
    }
    if (!info.pulse()) {
        return Expect(messages_, run.reads()[1], value, info.byteReadBackMessage);
    }
    bus.SettleDelay(kPulseWait);
    bus.ProgramPulse();
    return ReceiveExpecting(bus, messages_, value, info.byteReadBackMessage);
}

// Always writes address 0x00; its frame bytes are paced one by one, and a step wait comes before
// the addressing as well.
bool Device::WriteBlockFirstByte(const MemoryAreaInfo& info, int value) {
    Bus& bus = link_.bus();
    bus.SettleDelay(kStepWait);
    link_.AddressForWrite();
    bus.SettleDelay(kStepWait);
    SendPaced(bus, {info.write->code, 0x00, 0x00}, kStepWait);
    const int crc = Crc8Of({info.write->code, 0x00, 0x00, value});
    BusRun run;
    run.Write({value});
    // For OTP and Page 4 the kPulseWait is spent between the value and its CRC answer, so the
    // pulse follows the answer straight away.
    WriteAndAnswer(bus, run, info.blockFirstWait, crc, !info.pulse());
    if (!Expect(messages_, run.reads()[0], crc, BlockCrcMessage(info, 0))) {
        return false;
    }
    if (!info.pulse()) {
        return Expect(messages_, run.reads()[1], value, BlockReadBackMessage(info, 0));
    }
    bus.ProgramPulse();
    return ReceiveExpecting(bus, messages_, value, BlockReadBackMessage(info, 0));
}

// Sends no address or command: the device has moved to `address` by itself after the previous
// byte.
bool Device::WriteBlockLaterByte(const MemoryAreaInfo& info, int address, int value,
                                 const ByteMark& ended) {
    Bus& bus = link_.bus();
    // The device has moved on by itself.
    const int crc = LaterByteCrc(address, value);
    BusRun run;
    run.Write({value});
    // With EEPROM's later CRC only received, its answer still takes reads()[0] and the read-back
    // is reads()[1].
    WriteAndAnswer(bus, run, info.blockLaterWait,
                   info.laterCrcChecked() ? std::optional<int>(crc) : std::nullopt, !info.pulse());
    if (info.laterCrcChecked() && run.reads()[0] != crc) {
        messages_.Inform(BlockCrcMessage(info, address));
        Mark(ended, address);
        return false;
    }
    int readBack = 0;
    if (info.pulse()) {
        bus.ProgramPulse();
        bus.SettleDelay(kStepWait);
        bus.ReadByte();
        readBack = bus.LastByte();
    } else {
        readBack = run.reads()[1];
    }
    // `ended` is marked on every return after the write was sent, the read-back failure included.
    Mark(ended, address);
    if (readBack != value) {
        messages_.Inform(BlockReadBackMessage(info, address));
        return false;
    }
    return true;
}

// values must hold exactly the area's block size (128 for OTP, 32 for Page 4, 16 for EEPROM). Byte
// 0 gets no marks; bytes 1 onward get `started`, then `ended`. The first failure stops the block,
// leaving the later addresses unwritten.
bool Device::WriteMemoryBlock(MemoryArea area, std::span<const int> values, const ByteMark& started,
                              const ByteMark& ended) {
    const MemoryAreaInfo& info = AreaInfo(area);
    if (values.size() != static_cast<std::size_t>(info.write->size)) {
        // A caller's mistake; refuse before anything reaches the device.
        qCWarning(lcDevice) << "block of" << values.size() << "bytes for an area of"
                            << info.write->size;
        return false;
    }
    if (!WriteBlockFirstByte(info, values[0])) {
        return false;
    }
    for (int n = 1; n < info.write->size; ++n) {
        Mark(started, n);
        try {
            if (!WriteBlockLaterByte(info, n, values[static_cast<std::size_t>(n)], ended)) {
                return false;
            }
        } catch (...) {
            Mark(ended, n);  // the adapter failed mid-byte: the cell must not stay marked
            throw;
        }
    }
    return true;
}

// ---- Status ----

bool Device::ReadStatus(const ByteCallback& onByte) {
    // Status is read byte by byte with a step wait after each read, not as one run; both CRC
    // failures show the same message.
    static const QString kMessage = QStringLiteral("Read STATUS ERROR. CRC did not match.");
    Bus& bus = link_.bus();
    link_.AddressForStatusRead();
    bus.SettleDelay(kStepWait);
    SendPaced(bus, {kCmdReadStatus, 0x00, 0x00}, kStepWait);
    bus.ReadByte();
    bus.SettleDelay(kStepWait);
    if (bus.LastByte() != Crc8Of({kCmdReadStatus, 0x00, 0x00})) {
        messages_.Inform(kMessage);
        return false;
    }
    // The data CRC starts at 0 over the eight bytes 0x00 to 0x07; onByte sees each byte before
    // that CRC is checked.
    std::uint8_t crc = 0;
    for (int a = 0; a < kStatusBytes; ++a) {
        bus.ReadByte();
        bus.SettleDelay(kStepWait);
        if (onByte) {
            onByte(a, bus.LastByte());
        }
        crc = Crc8Update(bus.LastByte(), crc);
    }
    bus.ReadByte();
    bus.SettleDelay(kStepWait);
    if (bus.LastByte() != crc) {
        messages_.Inform(kMessage);
        return false;
    }
    return true;
}

std::optional<int> Device::WriteStatusByte(int address, int value) {
    // Only 0x00 to 0x06 get through; 0x07 and negative addresses return nullopt without a byte on
    // the bus.
    if (address < 0 || address > kLastWritableStatus) {
        // 0x07 is read only; never let a caller's slip send it.
        qCWarning(lcDevice) << "status address" << address << "is not writable";
        return std::nullopt;
    }
    Bus& bus = link_.bus();
    link_.AddressForWrite();
    bus.SettleDelay(kStepWait);
    SendPaced(bus, {kCmdWriteStatus, address, 0x00, value}, kStepWait);
    bus.ReadByte();
    bus.SettleDelay(kStepWait);
    if (bus.LastByte() != Crc8Of({kCmdWriteStatus, address, 0x00, value})) {
        messages_.Inform(QStringLiteral("Write STATUS Error. CRC did not match."));
        return std::nullopt;
    }
    bus.SettleDelay(kPulseWait);
    bus.ProgramPulse();
    bus.ReadByte();
    // The read-back after the pulse is returned unchecked, for the caller to compare; nullopt
    // means a bad address or a CRC mismatch.
    return bus.LastByte();
}

// ---- CONTROL and message ----

bool Device::SendControl(int value, bool readValue) {
    Bus& bus = link_.bus();
    link_.AddressForWrite();
    bus.SettleDelay(kStepWait);
    const int crc = Crc8Of({kCmdWriteControl, 0x00, 0x00, value});
    BusRun run;
    run.Write({kCmdWriteControl, 0x00, 0x00, value});
    // Only the value exactly 0x10 gets kClearWait; any other value, CLEAR with further bits
    // included, gets no wait.
    WriteAndAnswer(bus, run, value == kControlClear ? kClearWait : 0.0, crc, readValue);
    // Only the CRC answer decides the result; a read-back asked for by readValue lands in
    // reads()[1] and is not examined.
    return Expect(messages_, run.reads()[0], crc,
                  QStringLiteral("Incorrect data may have been programmed to Control."));
}

bool Device::WriteControl(int value) {
    // The byte after the CRC is the new CONTROL value; nothing to check it against.
    return SendControl(value, true);
}

// The run takes no read-back, so the byte after the pulse is read here and discarded; once the CRC
// matched, the result is true.
bool Device::ProgramKeyHalf(int value) {
    if (!SendControl(value, false)) {
        return false;  // no pulse: the key half stays as it was
    }
    Bus& bus = link_.bus();
    bus.SettleDelay(kPulseWait);
    bus.ProgramPulse();
    bus.ReadByte();
    return true;
}

// Each byte is its own run: byte 0 carries the whole frame, and later bytes are sent alone with
// their CRC register starting at their address, as for byte 5 with LaterByteCrc(5, m). The first
// mismatch of CRC or read-back stops the write.
bool Device::WriteMessage(const std::array<int, kMessageBytes>& bytes, bool leadingWait) {
    Bus& bus = link_.bus();
    // leadingWait adds one step wait before the addressing.
    if (leadingWait) {
        bus.SettleDelay(kStepWait);
    }
    link_.AddressForWrite();
    bus.SettleDelay(kStepWait);
    BusRun run;
    for (int n = 0; n < kMessageBytes; ++n) {
        const int m = bytes[static_cast<std::size_t>(n)];
        int expected = 0;
        run.Clear();
        if (n == 0) {
            run.Write({kCmdWriteMessage, 0x00, 0x00, m});
            expected = Crc8Of({kCmdWriteMessage, 0x00, 0x00, m});
        } else {
            // The device has moved on by itself.
            run.Write({m});
            expected = LaterByteCrc(n, m);
        }
        run.ReadExpecting(expected).Read();
        bus.Run(run);
        if (!Expect(messages_, run.reads()[0], expected, MessageCrcMessage(n)) ||
            !Expect(messages_, run.reads()[1], m, MessageReadBackMessage(n))) {
            return false;
        }
    }
    return true;
}

}  // namespace zv
