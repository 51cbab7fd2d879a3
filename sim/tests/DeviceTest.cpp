// The emulated zv3840 driven through the simulated adapter with raw bytes, one device on the bus.
#include "sim/Simulation.h"
#include "sim/tests/SimWire.h"
#include "testing/Oracle.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>

namespace zv::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture that gives every test its own Simulation. dev() and wire() both dereference sim_, so a
// failed Create must stop the test here; ASSERT_TRUE in SetUp does that and prints the error text.
class OneDevice : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        sim_ = Simulation::Create(SimOptions{}, &error);
        ASSERT_TRUE(sim_) << error.toStdString();
    }
    // Returns a reference to the single device's state. Assigning through it, as the write tests
    // do with Fresh, replaces the emulated memory directly, with no bus traffic.
    Zv3840State& dev() { return sim_->device(0); }
    // Each call wraps the same adapter in a new Wire. Tests take one per transaction, and that
    // transaction starts with Skip.
    Wire wire() { return Wire{sim_->adapter()}; }

    // A device whose memories hold distinct patterns, so that a read from the wrong place shows.
    void FillPatterns() {
        Zv3840State& s = dev();
        // Because 7 is odd, i*7+1 taken mod 256 is distinct for all 128 addresses. For example
        // otp[0]=0x01, otp[1]=0x08, and otp[127]=890-768=0x7A.
        for (int i = 0; i < 128; ++i) {
            s.otp[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        for (int i = 0; i < 32; ++i) {
            // Each page-4 byte differs, e.g. 0xA0, 0xA3, 0xA6, so an answer shifted by one address
            // fails.
            s.page4[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 3));
        }
        for (int i = 0; i < 16; ++i) {
            s.eeprom[i] = static_cast<std::uint8_t>(0x30 + i * 5);
        }
        // Both ends of the eight status bytes are set apart from the middle, so a read that starts
        // or stops one byte off shows.
        s.status = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x77};
        s.control = 0x06;
        for (int i = 0; i < 20; ++i) {
            s.digest[i] = static_cast<std::uint8_t>(0xD0 + i * 11);
        }
    }

    std::unique_ptr<Simulation> sim_;
};

// Copies the half-open range [from, to). Callers must keep 0 <= from <= to <= size of the span,
// because nothing here checks it.
Bytes Slice(std::span<const std::uint8_t> bytes, int from, int to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// Each block on the wire is followed by the CRC of exactly that block, so the CRC is taken over
// the bytes as sliced.
Bytes WithCrc(Bytes bytes) {
    bytes.push_back(Crc(bytes));
    return bytes;
}

// Parts are appended in order. An empty part adds nothing, so the "past the end" cases expect only
// the frame CRC followed by kIdle.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const Bytes kIdle{0xFF, 0xFF};  // what follows once the device has ended its answer

// ---- Reads -------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    Bytes frame;
    // The expectation is built from the live device state at check time, so it follows whatever
    // FillPatterns wrote.
    std::function<Bytes(const Zv3840State&)> answer;  // after the frame CRC
};

// Every case skips, sends a three-byte frame, and expects the frame CRC, then the blocks, then
// idle. The OTP rows show a read running on to the end of OTP, with each block closing at a
// 32-byte page boundary.
TEST_F(OneDevice, EachReadSendsTheFrameCrcThenItsBlocksWithTheirCrcsThenFallsSilent) {
    const ReadCase cases[] = {
        {"OTP from 0 runs on page by page",
         {0xC3, 0x00, 0x00},
         [](const Zv3840State& s) {
             return Join({WithCrc(Slice(s.otp, 0, 32)), WithCrc(Slice(s.otp, 32, 64)),
                          WithCrc(Slice(s.otp, 64, 96)), WithCrc(Slice(s.otp, 96, 128))});
         }},
        {"OTP from inside page 1 ends that page, then the next ones whole",
         {0xC3, 0x25, 0x00},
         [](const Zv3840State& s) {
             // A start of 0x25 gives a first block of 0x40-0x25 = 27 bytes (0x25..0x3F) with its
             // CRC, then pages 64..95 and 96..127, each whole with its own CRC.
             return Join({WithCrc(Slice(s.otp, 0x25, 64)), WithCrc(Slice(s.otp, 64, 96)),
                          WithCrc(Slice(s.otp, 96, 128))});
         }},
        {"OTP last byte",
         {0xC3, 0x7F, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.otp, 127, 128)); }},
        {"OTP past the end", {0xC3, 0x80, 0x00}, [](const Zv3840State&) { return Bytes{}; }},
        {"OTP with an address high byte",
         {0xC3, 0x00, 0x01},
         [](const Zv3840State&) { return Bytes{}; }},
        {"page 4",
         {0xFA, 0x00, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.page4, 0, 32)); }},
        {"page 4 from 0x10",
         {0xFA, 0x10, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.page4, 16, 32)); }},
        {"EEPROM",
         {0xE0, 0x00, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.eeprom, 0, 16)); }},
        {"EEPROM from 5",
         {0xE0, 0x05, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.eeprom, 5, 16)); }},
        {"status",
         {0xAA, 0x00, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.status, 0, 8)); }},
        {"CONTROL: the byte alone, no CRC",
         {0x88, 0x00, 0x00},
         [](const Zv3840State& s) { return Bytes{s.control}; }},
        {"digest in address order",
         {0xDD, 0x00, 0x00},
         [](const Zv3840State& s) { return WithCrc(Slice(s.digest, 0, 20)); }},
    };
    // Reads leave the state unchanged, so one fill serves every case.
    FillPatterns();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w = wire();
        // Skip comes before each frame. WithoutResetTheDeviceDoesNotListen shows that a frame sent
        // without it is ignored.
        w.Skip();
        w.Send(c.frame);
        // The expected length decides how many bytes Recv takes. Including kIdle makes a device
        // that keeps talking past its answer fail.
        const Bytes expected = Join({{Crc(c.frame)}, c.answer(dev()), kIdle});
        EXPECT_EQ(w.Recv(static_cast<int>(expected.size())), expected);
    }
}

TEST_F(OneDevice, UnknownFunctionCommandGetsNoAnswer) {
    Wire w = wire();
    w.Skip();
    w.Send({0x99, 0x00, 0x00});
    // Not even a frame CRC comes back: all four bytes read are idle.
    EXPECT_EQ(w.Recv(4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(OneDevice, WithoutResetTheDeviceDoesNotListen) {
    Wire w = wire();
    // These bytes are sent with no Skip first; only idle comes back.
    w.Send({0xCC, 0xAA, 0x00, 0x00});
    EXPECT_EQ(w.Recv(2), kIdle);
}

// The frame CRCs host code must expect of a fresh device (values the command tables list).
TEST_F(OneDevice, FreshDeviceAnswersTheKnownFrameCrcs) {
    struct Case {
        Bytes frame;
        int crc;
    };
    const Case cases[] = {
        {{0xC3, 0x00, 0x00}, 0xB7},       {{0xAA, 0x00, 0x00}, 0x9C},
        {{0x0F, 0x00, 0x00, 0x00}, 0x9A}, {{0x0F, 0x00, 0x00, 0xFF}, 0xAF},
        {{0xAF, 0x00, 0x00, 0x00}, 0x33}, {{0x0E, 0x00, 0x00, 0x00}, 0x15},
        {{0x0F, 0x25, 0x00, 0xA5}, 0xAB}, {{0x0E, 0x05, 0x00, 0x3C}, 0x3D},
        {{0x55, 0x00, 0x00, 0xFE}, 0x32}, {{0x55, 0x00, 0x00, 0x7F}, 0xE0},
        {{0x77, 0x00, 0x00, 0x01}, 0x70}, {{0x77, 0x00, 0x00, 0x10}, 0xB3},
        {{0x77, 0x00, 0x00, 0x00}, 0x2E}, {{0x77, 0x00, 0x00, 0x40}, 0x68},
        {{0x77, 0x00, 0x00, 0x80}, 0xA2}, {{0x22, 0x00, 0x00, 0x00}, 0x77},
    };
    // Only the first byte after each frame is checked. Each case takes a fresh Wire and Skip, so
    // the unread rest of the answer does not carry over.
    for (const Case& c : cases) {
        // Printing the frame identifies which case failed.
        SCOPED_TRACE(::testing::PrintToString(c.frame));
        Wire w = wire();
        w.Skip();
        w.Send(c.frame);
        EXPECT_EQ(w.Recv(), c.crc);
    }
    Wire w = wire();
    w.Skip();
    w.Send({0xAA, 0x00, 0x00});
    // Nine bytes: the frame CRC plus the eight status bytes. The next byte is the CRC over those
    // eight status bytes.
    w.Recv(9);
    EXPECT_EQ(w.Recv(), 0xC9);  // eight status bytes of 0xFF
}

// ---- Single-byte writes --------------------------------------------------------------------

struct WriteCase {
    const char* name;
    // setup changes the fresh state before the write, e.g. to pre-clear bits or set a lock in
    // status byte 0.
    std::function<void(Zv3840State&)> setup;
    int command;
    int address;
    int value;
    bool pulse;
    // target selects the byte the write should reach. It is used on both the device and the
    // expected copy.
    std::function<std::uint8_t&(Zv3840State&)> target;
    int stored;  // also the read-back
};

std::uint8_t& Otp(Zv3840State& s, int a) {
    return s.otp[a];
}

TEST_F(OneDevice, SingleByteWritesStoreAsTheAreaAllows) {
    // otp, page4, eeprom and status each return a selector bound to one address. lock returns a
    // setup that writes status byte 0.
    auto none = [](Zv3840State&) {};
    auto otp = [](int a) { return [a](Zv3840State& s) -> std::uint8_t& { return s.otp[a]; }; };
    auto page4 = [](int a) { return [a](Zv3840State& s) -> std::uint8_t& { return s.page4[a]; }; };
    auto eeprom = [](int a) {
        return [a](Zv3840State& s) -> std::uint8_t& { return s.eeprom[a]; };
    };
    auto status = [](int a) {
        return [a](Zv3840State& s) -> std::uint8_t& { return s.status[a]; };
    };
    auto lock = [](std::uint8_t status0) {
        return [status0](Zv3840State& s) { s.status[0] = status0; };
    };
    // In the bit-clearing cases the stored value is old AND new. For example, 0xF0 & 0x3C = 0x30
    // for OTP, and 0xF0 & 0x0F = 0x00 for status. The lock values pair each status-byte-0 pattern
    // with the area the case name says it protects.
    const WriteCase cases[] = {
        {"OTP programs with a pulse", none, 0x0F, 0x25, 0xA5, true, otp(0x25), 0xA5},
        {"OTP without a pulse stays", none, 0x0F, 0x25, 0xA5, false, otp(0x25), 0xFF},
        {"OTP only clears bits", [](Zv3840State& s) { s.otp[0x40] = 0xF0; }, 0x0F, 0x40, 0x3C, true,
         otp(0x40), 0x30},
        {"OTP cannot set bits", [](Zv3840State& s) { s.otp[0x7F] = 0x00; }, 0x0F, 0x7F, 0xFF, true,
         otp(0x7F), 0x00},
        {"OTP page 1 write-protected", lock(0xFD), 0x0F, 0x25, 0x00, true, otp(0x25), 0xFF},
        {"OTP page 0 protection leaves page 1", lock(0xFE), 0x0F, 0x25, 0x00, true, otp(0x25),
         0x00},
        {"OTP page 3 write-protected", lock(0xF7), 0x0F, 0x7F, 0x00, true, otp(0x7F), 0xFF},
        {"page 4 programs with a pulse", none, 0xAF, 0x1F, 0x12, true, page4(0x1F), 0x12},
        {"page 4 without a pulse stays", none, 0xAF, 0x1F, 0x12, false, page4(0x1F), 0xFF},
        {"page 4 write-protected", lock(0xEF), 0xAF, 0x03, 0x00, true, page4(0x03), 0xFF},
        {"page 4 ignores page 0 protection", lock(0xFE), 0xAF, 0x03, 0x00, true, page4(0x03), 0x00},
        {"EEPROM sets bits too, no pulse", [](Zv3840State& s) { s.eeprom[5] = 0x00; }, 0x0E, 0x05,
         0x3C, false, eeprom(5), 0x3C},
        {"EEPROM clears bits", none, 0x0E, 0x0F, 0x00, false, eeprom(0x0F), 0x00},
        {"status byte programs with a pulse", none, 0x55, 0x00, 0xFE, true, status(0), 0xFE},
        {"status byte without a pulse stays", none, 0x55, 0x00, 0xFE, false, status(0), 0xFF},
        {"status byte only clears bits", [](Zv3840State& s) { s.status[6] = 0xF0; }, 0x55, 0x06,
         0x0F, true, status(6), 0x00},
        {"status address 7 never changes", none, 0x55, 0x07, 0x00, true, status(7), 0xFF},
        {"message byte", none, 0x22, 0x00, 0x5A, false,
         [](Zv3840State& s) -> std::uint8_t& { return s.message[0]; }, 0x5A},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets to a fresh device with the same romId, so no earlier case's writes leak
        // into this one.
        dev() = Zv3840State::Fresh(dev().romId);
        c.setup(dev());
        // This snapshot is taken after setup. It lets the checks below show that only the target
        // byte moved.
        const Zv3840State before = dev();
        Wire w = wire();
        w.Skip();
        // A write frame is four bytes: command, address, 0x00, value.
        w.Send({c.command, c.address, 0x00, c.value});
        EXPECT_EQ(w.Recv(), Crc({c.command, c.address, 0x00, c.value}));
        if (c.pulse) {
            w.Pulse();
        }
        // The read-back reports what was actually stored. For OTP without a pulse it is 0xFF, not
        // the 0xA5 that was sent.
        EXPECT_EQ(w.Recv(), c.stored) << "read-back";
        EXPECT_EQ(c.target(dev()), c.stored);
        // Nothing but the addressed byte changes.
        Zv3840State expected = before;
        // The expected state is the snapshot with just the addressed byte replaced. Any other
        // difference in the five areas fails.
        c.target(expected) = static_cast<std::uint8_t>(c.stored);
        EXPECT_EQ(dev().otp, expected.otp);
        EXPECT_EQ(dev().page4, expected.page4);
        EXPECT_EQ(dev().eeprom, expected.eeprom);
        EXPECT_EQ(dev().status, expected.status);
        EXPECT_EQ(dev().message, expected.message);
    }
}

// A pulse counts only after the CRC has been read and before the read-back. Here both pulses fall
// outside that window, so OTP 0x10 stays 0xFF.
TEST_F(OneDevice, PulseCountsOnlyBetweenTheCrcAndTheReadBack) {
    Wire w = wire();
    w.Skip();
    w.Send({0x0F, 0x10, 0x00, 0x00});
    w.Pulse();  // before the CRC has been read
    EXPECT_EQ(w.Recv(), Crc({0x0F, 0x10, 0x00, 0x00}));
    EXPECT_EQ(w.Recv(), 0xFF);
    w.Pulse();  // after the read-back
    EXPECT_EQ(Otp(dev(), 0x10), 0xFF);

    // Switch on before the window, off within it: not a whole pulse.
    w.Skip();
    w.Send({0x0F, 0x11, 0x00, 0x00});
    // The switch goes on before the CRC is read and off after it. It is not a whole pulse inside
    // the window, so OTP 0x11 stays 0xFF.
    sim_->adapter().Switch(1);
    w.Recv();
    sim_->adapter().Switch(0);
    EXPECT_EQ(w.Recv(), 0xFF);
    EXPECT_EQ(Otp(dev(), 0x11), 0xFF);
}

// The frame CRC is still sent for an out-of-area address, and the read-back is 0xFF. Neither
// EEPROM nor OTP changes, even with a pulse.
TEST_F(OneDevice, WriteToAnAddressOutsideTheAreaIsAnsweredButChangesNothing) {
    const Zv3840State before = dev();
    Wire w = wire();
    w.Skip();
    w.Send({0x0E, 0x10, 0x00, 0x00});  // EEPROM ends at 0x0F
    EXPECT_EQ(w.Recv(), Crc({0x0E, 0x10, 0x00, 0x00}));
    w.Pulse();
    EXPECT_EQ(w.Recv(), 0xFF);
    EXPECT_EQ(dev().eeprom, before.eeprom);
    EXPECT_EQ(dev().otp, before.otp);
}

// Writing 0x00 to status address 1 with a pulse stores 0x00.
TEST_F(OneDevice, StatusWriteEndsAfterItsReadBack) {
    Wire w = wire();
    w.Skip();
    w.Send({0x55, 0x01, 0x00, 0x00});
    w.Recv();
    w.Pulse();
    EXPECT_EQ(w.Recv(), 0x00);
    // If status writes continued to the next address, this byte would be aimed at address 2. The
    // idle bytes and the untouched status[2] show the write stopped.
    w.Send({0x00});  // would be a next byte if status writes ran on
    EXPECT_EQ(w.Recv(2), kIdle);
    EXPECT_EQ(dev().status[2], 0xFF);
}

// ---- Multi-byte writes: the device moves on to the next address by itself --------------------

struct BlockCase {
    const char* name;
    int command;
    int size;
    bool pulse;
    std::function<std::span<std::uint8_t>(Zv3840State&)> area;
};

// The first byte is covered by the CRC of the full frame. Each later byte gets Crc of that single
// byte, started from its address. The data is as long as the area, so the last write lands at the
// area's end.
TEST_F(OneDevice, BlockWritesRunOnWithACrcStartedAtEachAddress) {
    const BlockCase cases[] = {
        {"OTP", 0x0F, 128, true, [](Zv3840State& s) { return std::span<std::uint8_t>(s.otp); }},
        {"page 4", 0xAF, 32, true, [](Zv3840State& s) { return std::span<std::uint8_t>(s.page4); }},
        {"EEPROM", 0x0E, 16, false,
         [](Zv3840State& s) { return std::span<std::uint8_t>(s.eeprom); }},
        {"message", 0x22, 20, false,
         [](Zv3840State& s) { return std::span<std::uint8_t>(s.message); }},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(static_cast<std::size_t>(c.size));
        for (int n = 0; n < c.size; ++n) {
            // The n*37+11 pattern is taken mod 256. For example n=2 gives 85 = 0x55, and n=7 gives
            // 270-256 = 0x0E.
            data[n] = static_cast<std::uint8_t>(n * 37 + 11);
        }
        data[1] = 0x00;           // expects 0x5E, not the CRC of 0x01 0x00 from 0
        data[c.size - 1] = 0xFF;  // at 0x7F for the OTP: 0x8C
        Wire w = wire();
        w.Skip();
        w.Send({c.command, 0x00, 0x00, data[0]});
        EXPECT_EQ(w.Recv(), Crc({c.command, 0x00, 0x00, data[0]}));
        if (c.pulse) {
            w.Pulse();
        }
        EXPECT_EQ(w.Recv(), data[0]);
        for (int n = 1; n < c.size; ++n) {
            w.Send({data[n]});
            const int crc = w.Recv();
            // The address is passed as the CRC's start value, e.g. Crc({data[5]}, 5) at address 5.
            EXPECT_EQ(crc, Crc({data[n]}, static_cast<std::uint8_t>(n))) << "address " << n;
            if (c.pulse) {
                w.Pulse();
            }
            EXPECT_EQ(w.Recv(), data[n]) << "read-back at " << n;
        }
        EXPECT_EQ(w.Recv(2), kIdle) << "the write ends at the area's end";
        // The span covers the whole member array, so the comparison is over every byte of the
        // area.
        const auto stored = c.area(dev());
        EXPECT_EQ(Bytes(stored.begin(), stored.end()), data);
    }
    // These two checks pin Crc itself to fixed values. Without them, the loop's CRC expectations
    // would only show that Crc agrees with the device.
    EXPECT_EQ(Crc({0x00}, 0x01), 0x5E);
    EXPECT_EQ(Crc({0xFF}, 0x7F), 0x8C);
}

// Only the bytes at 0x20 and 0x22 get a pulse. 0x21 keeps 0xFF, and its read-back already reports
// 0xFF before the next byte is sent.
TEST_F(OneDevice, BlockWriteProgramsOnlyTheBytesThatGotAPulse) {
    Wire w = wire();
    w.Skip();
    w.Send({0x0F, 0x20, 0x00, 0x11});
    w.Recv();
    w.Pulse();
    EXPECT_EQ(w.Recv(), 0x11);
    w.Send({0x22});  // address 0x21, no pulse
    EXPECT_EQ(w.Recv(), Crc({0x22}, 0x21));
    EXPECT_EQ(w.Recv(), 0xFF);
    w.Send({0x33});  // address 0x22
    w.Recv();
    w.Pulse();
    EXPECT_EQ(w.Recv(), 0x33);
    EXPECT_EQ(Slice(dev().otp, 0x20, 0x23), (Bytes{0x11, 0xFF, 0x33}));
}

// ---- CONTROL, digest and key halves --------------------------------------------------------

using zv::testing::KeyedDigest;
using zv::testing::Sha1;

TEST(Sha1Service, FipsVectors) {
    // Checking the hash against two known vectors backs every reference digest that Compute builds
    // on Sha1.
    EXPECT_EQ(Sha1("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// What the host expects, computed here from the key text and the message row.
struct Expected {
    // Output order is the reverse of address order; DigestByAddress undoes it.
    QByteArray digestText;  // output order: digest address 0x13 first
    QByteArray keyHalf;     // 8 bytes, most significant first
};

// The key is the 16 bytes of k1 followed by k0. The message is taken from address 19 down to 0.
// keyHalf is the last eight bytes of Sha1 over that reversed message, so it does not depend on the
// key.
Expected Compute(const std::array<std::uint8_t, 8>& k1, const std::array<std::uint8_t, 8>& k0,
                 const std::array<std::uint8_t, 20>& message) {
    QByteArray key;
    for (auto b : k1) {
        key.append(static_cast<char>(b));
    }
    for (auto b : k0) {
        key.append(static_cast<char>(b));
    }
    QByteArray m;
    for (int addr = 19; addr >= 0; --addr) {
        m.append(static_cast<char>(message[addr]));
    }
    return {KeyedDigest(key, m), Sha1(m).right(8)};
}

// Address a gets digestText[19-a]. For example, address 0x13 takes digestText[0], and address 0
// takes digestText[19].
Bytes DigestByAddress(const QByteArray& digestText) {
    Bytes d(20);
    for (int addr = 0; addr < 20; ++addr) {
        d[addr] = static_cast<std::uint8_t>(digestText[19 - addr]);
    }
    return d;
}

template <std::size_t N>
std::array<std::uint8_t, N> FromHex(const char* text) {
    // The text must decode to at most N bytes, because the copy does not stop at N. Shorter input
    // leaves the trailing bytes zero.
    const QByteArray b = QByteArray::fromHex(text);
    std::array<std::uint8_t, N> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

class Control : public OneDevice {
protected:
    // 0x77 0x00 0x00 v, then the CRC, the optional pulse and the byte after it.
    int WriteControl(int v, bool pulse) {
        Wire w = wire();
        w.Skip();
        w.Send({0x77, 0x00, 0x00, v});
        EXPECT_EQ(w.Recv(), Crc({0x77, 0x00, 0x00, v}));
        if (pulse) {
            w.Pulse();
        }
        const int after = w.Recv();
        EXPECT_EQ(w.Recv(), 0xFF) << "nothing after the CONTROL byte";
        return after;
    }
    // This is a block write to the message area. Each step reads the CRC and read-back without
    // checking them. The final ASSERT only ends this helper on failure, and the calling test goes
    // on.
    void WriteMessage(const std::array<std::uint8_t, 20>& m) {
        Wire w = wire();
        w.Skip();
        w.Send({0x22, 0x00, 0x00, m[0]});
        w.Recv(2);
        for (int n = 1; n < 20; ++n) {
            w.Send({m[n]});
            w.Recv(2);
        }
        ASSERT_EQ(dev().message, m);
    }
    // The frame CRC is discarded. The trailing CRC must cover the 20 digest bytes as read.
    Bytes ReadDigest() {
        Wire w = wire();
        w.Skip();
        w.Send({0xDD, 0x00, 0x00});
        w.Recv();
        Bytes d = w.Recv(20);
        EXPECT_EQ(w.Recv(), Crc(d));
        return d;
    }
};

TEST_F(Control, AuthComputesTheKeyedDigestInTheHostsByteOrder) {
    // Known answer, computed outside this program: key text 0123456789ABCDEFFEDCBA9876543210,
    // message byte at address a = 7a + 3.
    dev().k1 = FromHex<8>("0123456789ABCDEF");
    dev().k0 = FromHex<8>("FEDCBA9876543210");
    std::array<std::uint8_t, 20> m{};
    for (int a = 0; a < 20; ++a) {
        m[a] = static_cast<std::uint8_t>(7 * a + 3);
    }
    WriteMessage(m);
    // 0x06 after an auth is the same value ZeroClearsPorAndDone asserts.
    EXPECT_EQ(WriteControl(0x01, false), 0x06) << "POR still set, DONE set";
    const QByteArray known = QByteArray::fromHex("2EC5EAE6C7B6862463E1FAF3AB5F9A70A20FBA23");
    // The device digest is compared in address order.
    EXPECT_EQ(ReadDigest(), DigestByAddress(known));
    // Tying Compute to the same known answer gives the random test below a reference that is
    // checked here.
    EXPECT_EQ(Compute(dev().k1, dev().k0, m).digestText, known);
}

TEST_F(Control, AuthMatchesAnIndependentDigestForRandomKeysAndMessages) {
    // A fixed seed makes the 20 rounds repeat identically. The keys are set straight into the
    // state, not over the bus.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::array<std::uint8_t, 20> m{};
        for (auto& b : m) {
            b = static_cast<std::uint8_t>(random());
        }
        for (auto& b : dev().k0) {
            b = static_cast<std::uint8_t>(random());
        }
        for (auto& b : dev().k1) {
            b = static_cast<std::uint8_t>(random());
        }
        WriteMessage(m);
        WriteControl(0x01, false);
        EXPECT_EQ(ReadDigest(), DigestByAddress(Compute(dev().k1, dev().k0, m).digestText));
    }
}

TEST_F(Control, ClearEmptiesMessageAndDigestAndDropsDone) {
    std::array<std::uint8_t, 20> m{};
    m.fill(0x5A);
    WriteMessage(m);
    WriteControl(0x01, false);
    // CONTROL reads 0x04 here, down from the 0x06 seen after the auth.
    EXPECT_EQ(WriteControl(0x10, false), 0x04);
    EXPECT_EQ(dev().message, (std::array<std::uint8_t, 20>{}));
    EXPECT_EQ(ReadDigest(), Bytes(20, 0x00));
}

TEST_F(Control, ZeroClearsPorAndDone) {
    WriteControl(0x01, false);
    ASSERT_EQ(dev().control, 0x06);
    EXPECT_EQ(WriteControl(0x00, false), 0x00);
    Wire w = wire();
    w.Skip();
    w.Send({0x88, 0x00, 0x00});
    // Reading CONTROL gives the frame CRC and then the bare byte 0x00, with no CRC after it.
    EXPECT_EQ(w.Recv(2), (Bytes{Crc({0x88, 0x00, 0x00}), 0x00}));
}

TEST_F(Control, KeyHalvesProgramFromTheMessageOnlyWithAPulseAndWhenUnlocked) {
    struct Case {
        const char* name;
        int value;
        bool pulse;
        std::uint8_t status0;
        bool k0Changes;
        bool k1Changes;
    };
    // Status byte 0 decides the lock in each case. The PROGK1 row with 0xBF shows that value
    // blocks K0 only.
    const Case cases[] = {
        {"PROGK0", 0x40, true, 0xFF, true, false},
        {"PROGK1", 0x80, true, 0xFF, false, true},
        {"PROGK0 without a pulse", 0x40, false, 0xFF, false, false},
        {"PROGK0 with K0 locked", 0x40, true, 0xBF, false, false},
        {"PROGK1 with K1 locked", 0x80, true, 0x7F, false, false},
        {"PROGK1 with only K0 locked", 0x80, true, 0xBF, false, true},
    };
    std::array<std::uint8_t, 20> m{};
    for (int a = 0; a < 20; ++a) {
        m[a] = static_cast<std::uint8_t>(7 * a + 3);
    }
    // Already programmed bits stay programmed: the half is ANDed in.
    const auto oldK = FromHex<8>("F0FFFF0FFFFFFF7E");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state, lock and known old keys for each case mean every case programs from the
        // same start.
        dev() = Zv3840State::Fresh(dev().romId);
        dev().status[0] = c.status0;
        dev().k0 = oldK;
        dev().k1 = oldK;
        WriteMessage(m);
        // Programming a key half leaves CONTROL at 0x04, with or without a pulse.
        EXPECT_EQ(WriteControl(c.value, c.pulse), 0x04) << "CONTROL unchanged";
        // keyHalf depends only on the message, so computing it after a write that may have changed
        // the keys still gives the half.
        const QByteArray half = Compute(dev().k1, dev().k0, m).keyHalf;
        ASSERT_EQ(half.toHex().toUpper(), "15CAD6AC37178433");  // known answer for this message
        std::array<std::uint8_t, 8> programmed{};
        for (int i = 0; i < 8; ++i) {
            // For example, oldK[0] = 0xF0 AND half 0x15 gives 0x10, and oldK[1] = 0xFF AND 0xCA
            // gives 0xCA.
            programmed[i] = static_cast<std::uint8_t>(oldK[i] & static_cast<std::uint8_t>(half[i]));
        }
        EXPECT_EQ(dev().k0, c.k0Changes ? programmed : oldK);
        EXPECT_EQ(dev().k1, c.k1Changes ? programmed : oldK);
    }
}

TEST_F(Control, ProgrammedKeyDrivesTheDigest) {
    // K1 is programmed from m1 and K0 from m0, and then challenge drives an auth. Each message is
    // written before its CONTROL command, because programming and auth both read the current
    // message row.
    std::array<std::uint8_t, 20> m1{}, m0{}, challenge{};
    m1.fill(0x11);
    m0.fill(0x22);
    challenge.fill(0x33);
    WriteMessage(m1);
    WriteControl(0x80, true);
    WriteMessage(m0);
    WriteControl(0x40, true);
    // Empty keys are passed because keyHalf ignores them.
    const auto k1 = Compute({}, {}, m1).keyHalf;
    const auto k0 = Compute({}, {}, m0).keyHalf;
    // The stored array bytes are compared in index order against keyHalf's most-significant-first
    // bytes. Equality also needs the fresh key bits not to mask any bit of the half.
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(dev().k1.data()), 8), k1);
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(dev().k0.data()), 8), k0);
    WriteMessage(challenge);
    WriteControl(0x01, false);
    // The final digest uses the keys the device actually holds, so it confirms the programmed
    // halves feed the auth.
    EXPECT_EQ(ReadDigest(), DigestByAddress(Compute(dev().k1, dev().k0, challenge).digestText));
}

}  // namespace
}  // namespace zv::sim::test
