#pragma once

#include "device/Commands.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace zv {

class Link;
class Messages;

// The three writable memory areas.
enum class MemoryArea { Otp, Page4, Eeprom };

// What the write commands need to know of an area beside its entry in the command table (code,
// size, pulse, later-byte CRCs): its waits and messages. One table drives both write commands.
struct MemoryAreaInfo {
    const CommandInfo* write;  // the area's write command
    double blockFirstWait;     // after the first data byte of a block
    double blockLaterWait;     // after each later data byte of a block
    QString byteCrcMessage;    // WriteMemoryByte, CRC mismatch
    QString byteReadBackMessage;
    QString areaSuffix;  // "" or " of Page 4", in the block messages
    double byteCrcWait;  // WriteMemoryByte: before its CRC byte is received

    bool pulse() const { return write->pulse == PulseRule::EachByte; }
    // Whether a block compares the CRC byte after each later data byte.
    bool laterCrcChecked() const { return write->laterBytes == LaterBytes::Checked; }
};
const MemoryAreaInfo& AreaInfo(MemoryArea area);

// Result of a read. A frame CRC mismatch leaves the results untouched; after a data CRC
// mismatch they hold the bytes received. Either way the message has been shown.
enum class ReadResult { Ok, FrameCrcMismatch, DataCrcMismatch };

// Called with (address, value) as each byte arrives.
using ByteCallback = std::function<void(int address, int value)>;
// Called with the address of a block byte (from 0x01 on) when it starts and when it has ended.
using ByteMark = std::function<void(int address)>;

// Every zv3840 command. Each addresses the device itself, shows its own failure message through
// Messages, stops at the first failure, never retries, and reports failure to its caller.
// Adapter failures propagate as AdapterError.
class Device {
public:
    Device(Link& link, Messages& messages) : link_(link), messages_(messages) {}

    Link& link() { return link_; }

    // Reads. PageBuffer holds the 32 bytes of the last page read (the EEPROM fills 0..15).
    ReadResult ReadMemoryPage(int startAddress);
    ReadResult ContinueReadPage();
    ReadResult ReadPage4(int startAddress);
    ReadResult ReadEeprom(int startAddress);
    ReadResult ReadControl();  // into ControlValue
    // The 20 digest bytes, digest address 0 first, handed over as they arrive.
    ReadResult ReadDigest(const ByteCallback& onByte);

    const std::array<int, 32>& PageBuffer() const { return pageBuffer_; }
    int ControlValue() const { return controlValue_; }

    // Writes one byte; true when the CRC matched and the read-back equals the value (the
    // read-back is then in the bus's LastByte).
    bool WriteMemoryByte(MemoryArea area, int address, int value);
    // Writes a whole area from address 0; values.size() must equal the area's size.
    bool WriteMemoryBlock(MemoryArea area, std::span<const int> values, const ByteMark& started,
                          const ByteMark& ended);

    // Status bytes. onByte gets each of the eight bytes as it arrives.
    bool ReadStatus(const ByteCallback& onByte);
    // Programs status byte 0x00..0x06; the read-back byte, or nothing after a CRC mismatch.
    std::optional<int> WriteStatusByte(int address, int value);

    // CONTROL and message.
    bool WriteControl(int value);
    bool ProgramKeyHalf(int value);  // 0x40 (K0) or 0x80 (K1)
    // bytes[n] goes to message address n. leadingWait: the 0.07 s wait before the addressing,
    // which key generation leaves out.
    bool WriteMessage(const std::array<int, kMessageBytes>& bytes, bool leadingWait = true);

private:
    bool WriteBlockFirstByte(const MemoryAreaInfo& info, int value);
    bool WriteBlockLaterByte(const MemoryAreaInfo& info, int address, int value,
                             const ByteMark& ended);
    // Addressing, 0x77 frame and its CRC check, shared by WriteControl and ProgramKeyHalf;
    // readValue: the new CONTROL value is received right after the CRC.
    bool SendControl(int value, bool readValue);

    Link& link_;
    Messages& messages_;
    std::array<int, 32> pageBuffer_{};
    int controlValue_ = 0;
};

}  // namespace zv
