/*
 * Emulates one device slot by slot. Sample gathers listened bits into bytes, and OnByte routes
 * each byte by phase: ROM selection, then the function command and its address frame. After that
 * the device queues reply bytes in tx_ and Drive sends them bit by bit. Talk and AfterTalking move
 * from sending to the next phase; a write then waits in AwaitReadBack, where an on-then-off switch
 * pulse programs one-time bytes or key halves and the host's first read slot sends the read-back.
 * The bus must call Drive before Sample in each slot, because Drive in AwaitReadBack changes the
 * phase; every state change goes through Changed.
 */
#include "sim/Zv3840Device.h"

#include "link/Protocol.h"
#include "sim/ChipCommands.h"
#include "sim/DeviceCrc.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <iterator>

namespace zv::sim {

namespace {

using Area = Zv3840Device::Area;
using Kind = Zv3840Device::Kind;

// Programming only clears bits (Program and the key halves AND the value in), so a 0 bit counts as
// programmed: bit 2 of 0xFB is programmed, bit 0 is not.
bool Programmed(std::uint8_t byte, int bit) {
    return ((byte >> bit) & 1) == 0;
}

QByteArray Sha1(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

template <std::size_t N>
QByteArray AsBytes(const std::array<std::uint8_t, N>& bytes) {
    // Copies all N bytes in array order, the form the SHA-1 calls take.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(N));
}

// The message as the digest takes it: message address 0x13 first, 0x00 last.
QByteArray MessageBytes(const Zv3840State& s) {
    QByteArray m = AsBytes(s.message);
    std::reverse(m.begin(), m.end());
    return m;
}

}  // namespace

// Only a pointer to the state is kept, so the state must outlive the device; phase_ starts Idle,
// so the wire is ignored until the first Reset.
Zv3840Device::Zv3840Device(Zv3840State& state, std::function<void()> onChange)
    : state_(&state), onChange_(std::move(onChange)) {}

// Drops any half-received byte and queued reply and listens for a ROM command; the stored state is
// untouched, and match, search and frame fields are set again when their phase begins.
void Zv3840Device::Reset() {
    phase_ = Phase::RomCommand;
    then_ = Then::Idle;
    rxByte_ = 0;
    rxBits_ = 0;
    tx_.clear();
    txPos_ = 0;
    txBit_ = 0;
    switchOn_ = false;
}

int Zv3840Device::Drive() {
    switch (phase_) {
        case Phase::Talking:
            // The current bit of the current queued byte, least significant first; a 0 pulls the
            // wire low for everyone.
            return (tx_[txPos_] >> txBit_) & 1;
        case Phase::Search:
            // Search slots come in threes: the ID bit, its complement, then a slot where the
            // device drives 1 and only listens for the host's direction.
            if (searchStep_ == 0) {
                return SearchBit();
            }
            return searchStep_ == 1 ? SearchBit() ^ 1 : 1;
        case Phase::AwaitReadBack:
            // The host starts reading: the pulse window is over, the read-back goes out now.
            StartReadBack();
            // StartReadBack has just queued one byte with txBit_ at 0, so this slot carries its
            // lowest bit.
            return (tx_[txPos_] >> txBit_) & 1;
        default:
            return 1;
    }
}

void Zv3840Device::Sample(int level) {
    // Any nonzero level becomes 1, so the shift into rxByte_ sets at most one bit.
    level = level ? 1 : 0;
    switch (phase_) {
        case Phase::Idle:
        case Phase::AwaitReadBack:
            return;
        case Phase::Talking:
            // Only the slot is counted; the level is not compared with what was driven. After 8
            // slots the next byte starts, and after the last one AfterTalking picks the follow-up
            // phase.
            if (++txBit_ == 8) {
                txBit_ = 0;
                if (++txPos_ == tx_.size()) {
                    AfterTalking();
                }
            }
            return;
        case Phase::Search:
            if (searchStep_ < 2) {
                ++searchStep_;
                return;
            }
            // After the direction slot, a device whose bit differs from the host's choice drops
            // out until the next reset; one that matched all 64 bits is selected and waits for a
            // function command.
            searchStep_ = 0;
            if (level != SearchBit()) {
                phase_ = Phase::Idle;
            } else if (++searchBit_ == 64) {
                phase_ = Phase::FunctionCommand;
            }
            return;
        default:
            // Every listening phase lands here; the first bit received becomes the least
            // significant.
            rxByte_ = static_cast<std::uint8_t>(rxByte_ | (level << rxBits_));
            if (++rxBits_ == 8) {
                const std::uint8_t byte = rxByte_;
                rxByte_ = 0;
                rxBits_ = 0;
                OnByte(byte);
            }
            return;
    }
}

// Only a full on-then-off while in AwaitReadBack calls OnPulse; in any other phase a half-seen
// pulse is forgotten, so a switch raised before the CRC went out does not count.
void Zv3840Device::Switch(int level) {
    // Only a pulse between a write's CRC and its read-back programs anything.
    if (phase_ != Phase::AwaitReadBack) {
        switchOn_ = false;
        return;
    }
    if (level) {
        switchOn_ = true;
    } else if (switchOn_) {
        switchOn_ = false;
        OnPulse();
    }
}

void Zv3840Device::OnByte(std::uint8_t byte) {
    switch (phase_) {
        case Phase::RomCommand:
            OnRomCommand(byte);
            return;
        case Phase::MatchRom:
            // Compared byte by byte in bus order; the first mismatch idles the device while the
            // host still sends the rest of the ID.
            if (byte != state_->romId[matchIndex_]) {
                phase_ = Phase::Idle;
            } else if (++matchIndex_ == 8) {
                phase_ = Phase::FunctionCommand;
            }
            return;
        case Phase::FunctionCommand:
            OnFunctionCommand(byte);
            return;
        case Phase::Frame:
            // frame_ holds the command, address low, address high and, for writes, the data byte;
            // frameNeeded_ of 3 or 4 keeps it within the array.
            frame_[frameLength_++] = byte;
            if (frameLength_ == frameNeeded_) {
                OnFrameComplete();
            }
            return;
        case Phase::NextData:
            // The host sends only the byte; the CRC register starts at the byte's address.
            ++address_;
            // Each further data byte goes to the next address: a write started at 5 takes 6, then
            // 7; StartReadBack only offers NextData while address_ + 1 is below the area size, so
            // this stays in range.
            StartWrite(address_, byte, DeviceCrc8(byte, static_cast<std::uint8_t>(address_)));
            return;
        default:
            return;
    }
}

void Zv3840Device::OnRomCommand(std::uint8_t command) {
    switch (command) {
        case kReadRom:
            // Read ROM sends all 8 ID bytes and then, like skip ROM, goes on to a function
            // command.
            tx_.assign(state_->romId.begin(), state_->romId.end());
            Talk(Then::FunctionCommand);
            return;
        case kMatchRom:
            matchIndex_ = 0;
            phase_ = Phase::MatchRom;
            return;
        case kSkipRom:
            phase_ = Phase::FunctionCommand;
            return;
        case kSearchRom:
            searchBit_ = 0;
            searchStep_ = 0;
            phase_ = Phase::Search;
            return;
        default:
            // An unknown ROM command idles the device until the next reset.
            phase_ = Phase::Idle;
            return;
    }
}

void Zv3840Device::OnFunctionCommand(std::uint8_t command) {
    // The table entry decides the area and whether a data byte follows the two address bytes; an
    // unlisted code idles the device.
    const auto* found =
        std::find_if(kChipCommands.begin(), kChipCommands.end(),
                     [command](const CommandShape& c) { return c.code == command; });
    if (found == kChipCommands.end()) {
        phase_ = Phase::Idle;
        return;
    }
    kind_ = found->kind;
    area_ = found->area;
    frame_[0] = command;
    frameLength_ = 1;
    frameNeeded_ = kind_ == Kind::Read ? 3 : 4;
    phase_ = Phase::Frame;
}

void Zv3840Device::OnFrameComplete() {
    // Little-endian address from the two frame bytes; the CRC starts at 0 and covers the command
    // byte too, 3 bytes for a read and 4 for a write.
    const int address = frame_[1] | (frame_[2] << 8);
    std::uint8_t crc = 0;
    for (int i = 0; i < frameNeeded_; ++i) {
        crc = DeviceCrc8(frame_[i], crc);
    }
    if (kind_ == Kind::Read) {
        StartRead(address, crc);
        return;
    }
    if (address >= ShapeOf(area_).size) {
        // The frame is answered, but there is nothing there to write.
        tx_.assign(1, crc);
        // Only the CRC goes out and the device idles, so no pulse or read-back follows.
        Talk(Then::Idle);
        return;
    }
    // A control write uses only the data byte; any address below the control area's size lands on
    // address_ 0.
    if (area_ == Area::Control) {
        StartControlWrite(frame_[3], crc);
    } else {
        StartWrite(address, frame_[3], crc);
    }
}

void Zv3840Device::StartRead(int address, std::uint8_t frameCrc) {
    const AreaShape shape = ShapeOf(area_);
    const std::uint8_t* bytes = Bytes(area_);
    tx_.assign(1, frameCrc);
    // Reads run to the end of the area in blocks ending on multiples of shape.block, each followed
    // by a CRC of only the bytes sent in it when dataCrc is set: with block 32 and address 30,
    // bytes 30 and 31 and their CRC go first, then whole blocks. An address at or past the end
    // sends only the frame CRC.
    for (int pos = address; pos < shape.size;) {
        const int blockEnd = (pos / shape.block + 1) * shape.block;
        std::uint8_t crc = 0;
        for (; pos < blockEnd; ++pos) {
            tx_.push_back(bytes[pos]);
            crc = DeviceCrc8(bytes[pos], crc);
        }
        if (shape.dataCrc) {
            tx_.push_back(crc);
        }
    }
    Talk(Then::Idle);
}

void Zv3840Device::StartWrite(int address, std::uint8_t value, std::uint8_t crc) {
    address_ = address;
    value_ = value;
    // Other areas take the value at once; one-time bytes wait for the pulse, where OnPulse ANDs
    // value_ in.
    if (!ShapeOf(area_).oneTime) {
        Store(address, value);
    }
    tx_.assign(1, crc);
    Talk(Then::AwaitReadBack);
}

void Zv3840Device::StartControlWrite(std::uint8_t value, std::uint8_t frameCrc) {
    address_ = 0;
    value_ = value;
    // The control value acts before the CRC is sent; value_ is kept for a pulse that programs key
    // halves.
    ApplyControl(value);
    tx_.assign(1, frameCrc);
    Talk(Then::AwaitReadBack);
}

void Zv3840Device::StartReadBack() {
    const AreaShape shape = ShapeOf(area_);
    // The read-back is the byte as it is now: a programmed one-time byte after a pulse, the old
    // byte without one.
    tx_.assign(1, Bytes(area_)[address_]);
    const bool more = shape.continues && address_ + 1 < shape.size;
    Talk(more ? Then::NextData : Then::Idle);
}

void Zv3840Device::Talk(Then then) {
    then_ = then;
    txPos_ = 0;
    txBit_ = 0;
    phase_ = Phase::Talking;
    // An empty queue moves to the follow-up phase at once, so Drive never indexes tx_ out of
    // range.
    if (tx_.empty()) {
        AfterTalking();
    }
}

void Zv3840Device::AfterTalking() {
    switch (then_) {
        case Then::Idle:
            phase_ = Phase::Idle;
            return;
        case Then::FunctionCommand:
            phase_ = Phase::FunctionCommand;
            return;
        case Then::AwaitReadBack:
            // A switch already on from before must not count as the start of this write's pulse.
            switchOn_ = false;
            phase_ = Phase::AwaitReadBack;
            return;
        case Then::NextData:
            phase_ = Phase::NextData;
            return;
    }
}

void Zv3840Device::OnPulse() {
    // Other writes were stored when the frame arrived, so a pulse does nothing for them.
    if (area_ == Area::Control) {
        ProgramKeyHalves(value_);
    } else if (ShapeOf(area_).oneTime) {
        Program(address_, value_);
    }
}

void Zv3840Device::ApplyControl(std::uint8_t value) {
    Zv3840State& s = *state_;
    // A full copy to compare afterwards, so onChange runs only when control, message or digest
    // really changed.
    const Zv3840State before = s;
    // Zero clears POR and done; CLEAR acts before AUTH, so a value with both bits computes the
    // digest over the just-zeroed message.
    if (value == 0x00) {
        s.control = static_cast<std::uint8_t>(s.control & ~(kChipPor | kChipDone));
    }
    if (value & kChipClear) {
        s.message.fill(0x00);
        s.digest.fill(0x00);
        s.control = static_cast<std::uint8_t>(s.control & ~kChipDone);
    }
    if (value & kChipAuth) {
        ComputeDigest();
        s.control |= kChipDone;
    }
    if (s.control != before.control || s.message != before.message || s.digest != before.digest) {
        Changed();
    }
}

void Zv3840Device::ComputeDigest() {
    Zv3840State& s = *state_;
    // K is k1 then k0, both held most significant byte first.
    const QByteArray key = AsBytes(s.k1) + AsBytes(s.k0);
    // Two nested SHA-1s over the 16-byte key K: outer = SHA-1(K then SHA-1(K then message)), 20
    // bytes.
    const QByteArray outer = Sha1(key + Sha1(key + MessageBytes(s)));
    // Digest address 0x13 holds the first output byte.
    for (int addr = 0; addr < 20; ++addr) {
        // Output byte 0 lands at index 19 and byte 19 at index 0.
        s.digest[addr] = static_cast<std::uint8_t>(outer[19 - addr]);
    }
}

void Zv3840Device::ProgramKeyHalves(std::uint8_t value) {
    Zv3840State& s = *state_;
    // The key half is the last 8 bytes of the message's SHA-1.
    const QByteArray half = Sha1(MessageBytes(s)).right(8);
    bool changed = false;
    // A half whose lock bit in status[0] is 0 is skipped; otherwise each byte is ANDed with the
    // hash, so bits can only clear, and programming twice keeps only the bits set in both hashes.
    auto program = [&](std::array<std::uint8_t, 8>& k, int lockBit) {
        if (Programmed(s.status[0], lockBit)) {
            return;
        }
        for (int i = 0; i < 8; ++i) {
            const auto v = static_cast<std::uint8_t>(k[i] & static_cast<std::uint8_t>(half[i]));
            changed = changed || v != k[i];
            k[i] = v;
        }
    };
    // With both bits set, both halves take the same 8 bytes.
    if (value & kChipProgK0) {
        program(s.k0, kChipLockK0Bit);
    }
    if (value & kChipProgK1) {
        program(s.k1, kChipLockK1Bit);
    }
    if (changed) {
        Changed();
    }
}

void Zv3840Device::Program(int address, std::uint8_t value) {
    // Protection is checked when the pulse comes; a protected byte stays as it is and nothing
    // reports the refusal.
    if (WriteProtected(address)) {
        return;
    }
    std::uint8_t& byte = Bytes(area_)[address];
    // The AND lets a pulse only clear bits: programming 0x0F into 0xF3 gives 0x03.
    const auto programmed = static_cast<std::uint8_t>(byte & value);
    if (programmed != byte) {
        byte = programmed;
        Changed();
    }
}

void Zv3840Device::Store(int address, std::uint8_t value) {
    std::uint8_t& byte = Bytes(area_)[address];
    // Plain areas are overwritten outright; onChange runs only on an actual difference.
    if (byte != value) {
        byte = value;
        Changed();
    }
}

bool Zv3840Device::WriteProtected(int address) const {
    const std::uint8_t lock = state_->status[0];
    switch (area_) {
        case Area::Otp:
            // Each OTP page of 32 bytes has its lock at bit n of status[0]: address 0x45 is in
            // page 2, locked when bit 2 is 0.
            return Programmed(lock, address / 32);
        case Area::Page4:
            return Programmed(lock, kChipPage4ProtectBit);
        case Area::Status:
            // Only kChipReadOnlyStatusAddress is refused here; status[0], lock bits included, is
            // not.
            return address == kChipReadOnlyStatusAddress;
        default:
            return false;
    }
}

std::uint8_t* Zv3840Device::Bytes(Area area) {
    Zv3840State& s = *state_;
    switch (area) {
        case Area::Otp:
            return s.otp.data();
        case Area::Page4:
            return s.page4.data();
        case Area::Eeprom:
            return s.eeprom.data();
        case Area::Status:
            return s.status.data();
        case Area::Message:
            return s.message.data();
        case Area::Digest:
            return s.digest.data();
        case Area::Control:
            return &s.control;
    }
    // Reached only for a value outside the seven areas the switch lists.
    return nullptr;
}

int Zv3840Device::SearchBit() const {
    // Bit n of the ID in bus order, least significant first within each byte: bit 20 is bit 4 of
    // romId[2].
    return (state_->romId[searchBit_ / 8] >> (searchBit_ % 8)) & 1;
}

void Zv3840Device::Changed() {
    // With no callback set, changes are made silently.
    if (onChange_) {
        onChange_();
    }
}

}  // namespace zv::sim
