#pragma once

#include "sim/Zv3840State.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zv::sim {

// One emulated zv3840 on the single wire, working time slot by time slot like the real part:
// in each slot it either listens (drives 1 and samples the level) or talks (drives its bit; 0
// pulls the wire low). Everything it keeps lives in the Zv3840State it is given.
//
// Per slot the bus calls Drive() once, ANDs what everybody drives, then calls Sample() with
// that level. Reset() is the reset pulse; Switch() the programming-voltage switch.
// onChange runs after every change the device makes to its state (programming, EEPROM,
// message, CONTROL, digest), so that the owner can persist it.
class Zv3840Device {
public:
    explicit Zv3840Device(Zv3840State& state, std::function<void()> onChange = {});

    void Reset();
    int Drive();
    void Sample(int level);
    void Switch(int level);

    // True when the device ignores the wire until the next reset (not selected, command ended).
    bool Idle() const { return phase_ == Phase::Idle; }

    Zv3840State& state() { return *state_; }
    const Zv3840State& state() const { return *state_; }

    // The memory areas the function commands reach.
    enum class Area : std::uint8_t { Otp, Page4, Eeprom, Status, Message, Digest, Control };
    enum class Kind : std::uint8_t { Read, Write };

private:
    enum class Phase : std::uint8_t {
        Idle,
        RomCommand,       // listening for the ROM command byte
        MatchRom,         // listening for the 8 ID bytes of a match ROM
        Search,           // bit triplets of a search ROM
        FunctionCommand,  // listening for the function command byte
        Frame,            // listening for address bytes (and the first data byte)
        Talking,          // sending the queued bytes
        AwaitReadBack,    // a write's CRC was sent; the pulse may come, then the host reads
        NextData,         // listening for the next data byte of a continued write
    };
    // What follows when the last queued byte has been sent.
    enum class Then : std::uint8_t { Idle, FunctionCommand, AwaitReadBack, NextData };

    void OnByte(std::uint8_t byte);
    void OnRomCommand(std::uint8_t command);
    void OnFunctionCommand(std::uint8_t command);
    void OnFrameComplete();
    void StartRead(int address, std::uint8_t frameCrc);
    void StartWrite(int address, std::uint8_t value, std::uint8_t crc);
    void StartControlWrite(std::uint8_t value, std::uint8_t frameCrc);
    void StartReadBack();
    void AfterTalking();
    void OnPulse();

    void Talk(Then then);
    void ApplyControl(std::uint8_t value);
    void ProgramKeyHalves(std::uint8_t value);
    void ComputeDigest();
    void Program(int address, std::uint8_t value);
    void Store(int address, std::uint8_t value);
    bool WriteProtected(int address) const;
    std::uint8_t* Bytes(Area area);
    int SearchBit() const;
    void Changed();

    Zv3840State* state_;
    std::function<void()> onChange_;

    Phase phase_ = Phase::Idle;
    Then then_ = Then::Idle;

    // Listening: bits of the byte being received, least significant first.
    std::uint8_t rxByte_ = 0;
    int rxBits_ = 0;

    // Talking: the queued bytes and the position in them.
    std::vector<std::uint8_t> tx_;
    std::size_t txPos_ = 0;
    int txBit_ = 0;

    // ROM phase.
    int matchIndex_ = 0;
    int searchBit_ = 0;
    int searchStep_ = 0;  // 0 the bit, 1 its complement, 2 the host's direction

    // Function phase: the command frame and the write in progress.
    std::uint8_t frame_[4] = {};
    int frameLength_ = 0;
    int frameNeeded_ = 0;
    Kind kind_ = Kind::Read;
    Area area_ = Area::Otp;
    int address_ = 0;
    std::uint8_t value_ = 0;
    bool switchOn_ = false;
};

}  // namespace zv::sim
