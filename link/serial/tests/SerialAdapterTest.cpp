/*
 * Tests SerialAdapter against two fake lines. RecordingLine logs every call as text (BAUD n,
 * DISCARD, WRITE with hex bytes, READ n, RTS/DTR level) and plays echoes from queues, so tests can
 * assert the exact sequence of port operations. WireLine connects the adapter to the simulated bus
 * through SlotCodec's device-side functions and counts round trips, so tests can run the device
 * layer on top and check how many round trips its commands cost. Rig opens the adapter and then
 * clears the operations that Open produced, so each test's log starts at its first bus call. The
 * cases cover slot encoding, blocks with checked reads, faults and reopening, the choice of pulse
 * line, and parsing of the setting string.
 */
#include "link/serial/SerialAdapter.h"

#include "device/Device.h"
#include "link/Bus.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "link/serial/SlotCodec.h"
#include "sim/Simulation.h"
#include "sim/VirtualBus.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"
#include "testing/Simulated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace zv::serial {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A serial line that records every call and plays a tiny wire: echoes are what was sent, except
// that a reset character gets the presence echo and each read slot takes its echo from the
// queue of device answers.
class RecordingLine final : public SerialLine {
public:
    // Copies the log to opsAtEnd when the adapter destroys the line. This lets a test see what the
    // adapter did while closing, after the line itself is gone.
    ~RecordingLine() override {
        if (opsAtEnd != nullptr) {
            *opsAtEnd = ops;
        }
    }
    QString portName() const override { return QStringLiteral("/dev/ttyTEST"); }
    void SetBaudRate(int baud) override {
        ops.push_back(QStringLiteral("BAUD %1").arg(baud));
        baud_ = baud;
    }
    // Every character is logged and, unless silent is set, gets an echo queued. A silent line
    // queues nothing, so the next Read throws like a port whose wire never answers.
    void Write(const QByteArray& bytes) override {
        ops.push_back(QStringLiteral("WRITE ") + QString::fromLatin1(bytes.toHex(' ').toUpper()));
        for (const char c : bytes) {
            if (!silent) {
                pending.append(Echo(static_cast<std::uint8_t>(c)));
            }
        }
    }
    // Never waits. When fewer than count echoes are queued, it throws with the same kind of text
    // QtSerialLine uses for a timeout.
    QByteArray Read(int count, int timeoutMs) override {
        ops.push_back(QStringLiteral("READ %1").arg(count));
        if (pending.size() < count) {
            throw AdapterError(QStringLiteral("Serial port /dev/ttyTEST: no echo within %1 ms")
                                   .arg(timeoutMs)
                                   .toStdString());
        }
        const QByteArray data = pending.left(count);
        pending.remove(0, count);
        return data;
    }
    // Empties the queued echoes, which is how stale input planted by a test gets dropped.
    void DiscardInput() override {
        ops.push_back(QStringLiteral("DISCARD"));
        pending.clear();
    }
    void SetRts(bool asserted) override { Modem("RTS", asserted); }
    void SetDtr(bool asserted) override { Modem("DTR", asserted); }
    bool Gone() const override { return gone; }

    QStringList ops;
    QStringList* opsAtEnd = nullptr;  // gets ops when the line is closed
    bool gone = false;
    QByteArray pending;
    bool modemLines = true;
    std::uint8_t presenceEcho = 0xE0;         // 0xF0: nobody there
    std::deque<std::uint8_t> slotEchoes;      // echoes of the next 0xFF slots; empty: 0xFF
    std::deque<std::uint8_t> zeroSlotEchoes;  // echoes of the next 0x00 slots; empty: 0x00
    bool silent = false;

private:
    // The echo depends on the rate last set. At kResetBaud every character is answered with
    // presenceEcho, whatever was sent. Otherwise a 0xFF slot takes the next entry from slotEchoes
    // and any other character takes one from zeroSlotEchoes. An empty queue echoes the character
    // unchanged, as a wire nobody drives would. Write-1 slots also draw from slotEchoes, which is
    // why tests put 0xFF entries in front for the 1 bits of written bytes.
    char Echo(std::uint8_t sent) {
        if (baud_ == kResetBaud) {
            return static_cast<char>(presenceEcho);
        }
        std::deque<std::uint8_t>& queue = sent == kSlotOne ? slotEchoes : zeroSlotEchoes;
        if (!queue.empty()) {
            const std::uint8_t echo = queue.front();
            queue.pop_front();
            return static_cast<char>(echo);
        }
        return static_cast<char>(sent);
    }
    // Without modem lines it throws the text a pseudo-terminal produces. With them it only logs
    // the call, for example "RTS 1".
    void Modem(const char* name, bool asserted) {
        if (!modemLines) {
            throw AdapterError(
                QStringLiteral("Serial port /dev/ttyTEST: the %1 line cannot be set (Inappropriate "
                               "ioctl for device)")
                    .arg(QLatin1String(name))
                    .toStdString());
        }
        ops.push_back(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(asserted ? 1 : 0));
    }
    int baud_ = 0;
};

// Exists is true only for /dev/ttyTEST and only while exists is set. Open fails with openFailure
// whenever that text is non-empty; otherwise it makes a new line carrying modemLines. opened
// always points at the latest line, and opens counts the successful opens.
class RecordingPorts final : public SerialPorts {
public:
    bool Exists(const QString& name) override {
        return exists && name == QStringLiteral("/dev/ttyTEST");
    }
    std::unique_ptr<SerialLine> Open(const QString&, QString* why) override {
        if (!openFailure.isEmpty()) {
            *why = openFailure;
            return nullptr;
        }
        auto line = std::make_unique<RecordingLine>();
        line->modemLines = modemLines;
        opened = line.get();
        ++opens;
        return line;
    }
    bool exists = true;
    bool modemLines = true;
    QString openFailure;
    RecordingLine* opened = nullptr;
    int opens = 0;
};

struct Rig {
    // The default pulse is Rts, so Open itself releases RTS. ports observes the RecordingPorts
    // that the adapter owns.
    explicit Rig(PulseLine pulse = PulseLine::Rts, bool modemLines = true) {
        auto owned = std::make_unique<RecordingPorts>();
        owned->modemLines = modemLines;
        ports = owned.get();
        SerialOptions options;
        options.port = QStringLiteral("/dev/ttyTEST");
        options.pulse = pulse;
        adapter = std::make_unique<SerialAdapter>(options, std::move(owned));
    }
    // Clears the log so the modem-line release done by Open (such as "RTS 0") does not show up in
    // the test's expectations.
    int Open() {
        const int result = adapter->Open(QStringLiteral("/dev/ttyTEST"));
        line = ports->opened;
        if (line != nullptr) {
            line->ops.clear();
        }
        return result;
    }
    RecordingPorts* ports = nullptr;
    RecordingLine* line = nullptr;
    std::unique_ptr<SerialAdapter> adapter;
};

// Echoes for a byte sent by a device: 0 bits as zeroEcho, 1 bits as 0xFF.
std::deque<std::uint8_t> DeviceByte(int value, std::uint8_t zeroEcho) {
    std::deque<std::uint8_t> echoes;
    for (int i = 0; i < 8; ++i) {
        echoes.push_back(((value >> i) & 1) != 0 ? 0xFF : zeroEcho);
    }
    return echoes;
}

// Returns the error's text, or "no AdapterError" when nothing was thrown, so a HasSubstr check on
// the result fails. Other exception types propagate unchanged.
template <typename F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const AdapterError& e) {
        return e.what();
    }
    return "no AdapterError";
}

TEST(SerialAdapterEncoding, ResetIsOneF0At9600AndReportsPresence) {
    struct Case {
        std::uint8_t echo;
        int result;
    };
    // 0xF0 comes back unchanged, so nobody answered. 0xE0, 0x10 and 0x00 have upper bits pulled
    // low with a clear low nibble, so each counts as presence.
    for (const Case c : {Case{0xF0, 0}, Case{0xE0, 1}, Case{0x10, 1}, Case{0x00, 1}}) {
        Rig rig;
        ASSERT_EQ(rig.Open(), 0);
        rig.line->presenceEcho = c.echo;
        EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubReset), c.result) << int(c.echo);
        EXPECT_THAT(rig.line->ops, ElementsAre("BAUD 9600", "DISCARD", "WRITE F0", "READ 1"));
    }
}

TEST(SerialAdapterEncoding, WrittenByteIsEightSlotsInOneRoundTrip) {
    struct Case {
        int value;
        const char* frame;
    };
    // Slots are least significant bit first. For example, 0xA5 is 1010 0101, so its slots are
    // 1,0,1,0,0,1,0,1, giving FF 00 FF 00 00 FF 00 FF.
    const Case cases[] = {
        {0x00, "WRITE 00 00 00 00 00 00 00 00"},
        {0xFF, "WRITE FF FF FF FF FF FF FF FF"},
        {0xA5, "WRITE FF 00 FF 00 00 FF 00 FF"},
        {0x33, "WRITE FF FF 00 00 FF FF 00 00"},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.Open(), 0);
        rig.adapter->Write(kModeSingleWire, kSubByte, c.value);
        EXPECT_THAT(rig.line->ops, ElementsAre("BAUD 115200", "DISCARD", c.frame, "READ 8"));
    }
}

TEST(SerialAdapterEncoding, ReadByteIsEightReadSlotsInOneRoundTrip) {
    // However long the device held the wire for a 0, the byte is the same.
    for (const std::uint8_t zeroEcho : {0x00, 0x80, 0xF8, 0xFE}) {
        for (const int value : {0x00, 0xFF, 0x5E, 0x81}) {
            Rig rig;
            ASSERT_EQ(rig.Open(), 0);
            rig.line->slotEchoes = DeviceByte(value, zeroEcho);
            EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubByte), value)
                << "zero echo " << int(zeroEcho);
            EXPECT_THAT(rig.line->ops, ElementsAre("BAUD 115200", "DISCARD",
                                                   "WRITE FF FF FF FF FF FF FF FF", "READ 8"));
        }
    }
}

// A read bit comes back as 128 for a 1 and 0 for a 0. The rate is set only once, but each bit is
// its own round trip with a DISCARD before it.
TEST(SerialAdapterEncoding, BitsAreOneSlotEachAndReadAs128Or0) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    rig.line->slotEchoes = {0xFF, 0xF8};
    EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubBit), 128);
    EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubBit), 0);
    rig.adapter->Write(kModeSingleWire, kSubBit, 1);
    rig.adapter->Write(kModeSingleWire, kSubBit, 0);
    EXPECT_THAT(rig.line->ops, ElementsAre("BAUD 115200", "DISCARD", "WRITE FF", "READ 1",
                                           "DISCARD", "WRITE FF", "READ 1", "DISCARD", "WRITE FF",
                                           "READ 1", "DISCARD", "WRITE 00", "READ 1"));
}

// Two resets in a row log only one "BAUD 9600", because the rate is set only when it differs from
// the current one.
TEST(SerialAdapterEncoding, RateChangesOnlyBetweenResetAndSlots) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    rig.adapter->Read(kModeSingleWire, kSubReset);
    rig.adapter->Write(kModeSingleWire, kSubByte, 0xCC);
    rig.adapter->Read(kModeSingleWire, kSubByte);
    rig.adapter->Read(kModeSingleWire, kSubBit);
    rig.adapter->Read(kModeSingleWire, kSubReset);
    rig.adapter->Read(kModeSingleWire, kSubReset);
    QStringList bauds;
    for (const QString& op : rig.line->ops) {
        if (op.startsWith(QStringLiteral("BAUD"))) {
            bauds << op;
        }
    }
    EXPECT_THAT(bauds, ElementsAre("BAUD 9600", "BAUD 115200", "BAUD 9600"));
}

TEST(SerialAdapterEncoding, StaleInputIsDroppedBeforeEachRoundTrip) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    // If these three bytes were read, they would be taken as echoes and the byte would decode as
    // 0x00. After DISCARD the read slots echo 0xFF, so the byte is 0xFF.
    rig.line->pending = QByteArray(3, '\0');  // a late echo of an earlier round trip
    EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubByte), 0xFF);
}

// Steps of a block in the form Adapter::Block takes them.
BusStep W(int value) {
    return {.kind = BusStep::WriteByte, .value = value};
}
// stopUnless is the value the read must return for the block to continue; kNoCheck means no check
// is made.
BusStep R(int stopUnless = BusStep::kNoCheck) {
    return {.kind = BusStep::ReadByte, .stopUnless = stopUnless};
}

// Builds the expected WRITE log entry for a set of slot runs joined into one write.
QString Slots(std::initializer_list<QByteArray> parts) {
    QByteArray all;
    for (const QByteArray& p : parts) {
        all += p;
    }
    return QStringLiteral("WRITE ") + QString::fromLatin1(all.toHex(' ').toUpper());
}

TEST(SerialAdapterBlock, AReadCommandIsOneRoundTrip) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    // Seven bytes make 56 slot characters, sent in one write and read back in one read. 0xC3 is
    // 1100 0011 and has four 1 bits, hence the four leading 0xFF echoes. The 0x00 bytes draw from
    // the empty zero queue and echo 00. The checked read gets 0xB7 back, so the check passes.
    std::vector<BusStep> steps = {W(0xC3), W(0x00), W(0x00), R(0xB7), R(), R(), R()};
    rig.line->slotEchoes.assign(4, 0xFF);  // the 1 bits of 0xC3
    for (const int value : {0xB7, 0x12, 0x00, 0xFF}) {
        const auto echoes = DeviceByte(value, 0xF8);
        rig.line->slotEchoes.insert(rig.line->slotEchoes.end(), echoes.begin(), echoes.end());
    }
    rig.adapter->Block(steps);
    EXPECT_THAT(rig.line->ops,
                ElementsAre("BAUD 115200", "DISCARD",
                            Slots({ByteSlots(0xC3), ByteSlots(0x00), ByteSlots(0x00), ReadSlots(),
                                   ReadSlots(), ReadSlots(), ReadSlots()}),
                            "READ 56"));
    std::vector<int> reads;
    for (const BusStep& step : steps) {
        EXPECT_TRUE(step.done);
        if (step.kind == BusStep::ReadByte) {
            reads.push_back(step.value);
        }
    }
    EXPECT_THAT(reads, ElementsAre(0xB7, 0x12, 0x00, 0xFF));
}

TEST(SerialAdapterBlock, AFailedCheckEndsTheBlockAndNoWriteFollowsIt) {
    struct Case {
        const char* what;
        int answer;  // to the checked read, which expects 0x5A
        QStringList ops;
        std::vector<bool> done;
    };
    // The first round trip is the write of 0x01, the checked read and the read after it: 3 × 8 =
    // 24 slots.
    const QString first = Slots({ByteSlots(0x01), ReadSlots(), ReadSlots()});
    const Case cases[] = {
        // The read after the check went out with it; the write after it waits for the check.
        {"check passes",
         0x5A,
         {"BAUD 115200", "DISCARD", first, "READ 24", "DISCARD",
          Slots({ByteSlots(0x02), ReadSlots()}), "READ 16"},
         {true, true, true, true, true}},
        {"check fails",
         0x5B,
         {"BAUD 115200", "DISCARD", first, "READ 24"},
         {true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.Open(), 0);
        // Answer bytes use 0x00 for their 0 bits. 0x01 has one 1 bit, which takes the 0xFF at the
        // front of the queue, and its seven 0 bits echo from the empty zero queue. The unchecked
        // read after the check finds the queue empty and echoes 0xFF.
        rig.line->slotEchoes = DeviceByte(c.answer, 0x00);
        rig.line->slotEchoes.push_front(0xFF);  // the 1 bit of 0x01
        std::vector<BusStep> steps = {W(0x01), R(0x5A), R(), W(0x02), R()};
        rig.adapter->Block(steps);
        EXPECT_EQ(rig.line->ops, c.ops) << c.what;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].done, c.done[i]) << c.what << " step " << i;
        }
        EXPECT_EQ(steps[1].value, c.answer) << c.what;
    }
}

TEST(SerialAdapterBlock, AResetTakesARoundTripOfItsOwnAtItsRate) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    // The reset gets its own round trip at 9600 baud. The rest goes in one write at 115200: 8 + 8
    // + 1 + 1 = 18 characters, with the written 0 bit as a 00 character and the read bit as FF.
    std::vector<BusStep> steps = {{.kind = BusStep::Reset},
                                  W(0xCC),
                                  R(),
                                  {.kind = BusStep::WriteBit, .value = 0},
                                  {.kind = BusStep::ReadBit}};
    rig.line->slotEchoes = DeviceByte(0x81, 0x00);
    // 0xCC is 1100 1100, and its four 1 bits take these 0xFF echoes before the device's byte.
    rig.line->slotEchoes.insert(rig.line->slotEchoes.begin(), 4, 0xFF);  // the 1 bits of 0xCC
    rig.line->slotEchoes.push_back(0xFC);  // the bit read: a device held the wire
    rig.adapter->Block(steps);
    EXPECT_THAT(rig.line->ops,
                ElementsAre("BAUD 9600", "DISCARD", "WRITE F0", "READ 1", "BAUD 115200", "DISCARD",
                            Slots({ByteSlots(0xCC), ReadSlots(), QByteArray(1, '\0'),
                                   QByteArray(1, char(0xFF))}),
                            "READ 18"));
    EXPECT_EQ(steps[0].value, 1);  // presence
    EXPECT_EQ(steps[2].value, 0x81);
    EXPECT_EQ(steps[4].value, 0);
}

TEST(SerialAdapterBlock, AnImpossibleEchoFailsTheBlockNamingThePort) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    // The write of 0x00 echoes cleanly from the empty zero queue. The first read then gets FF, FF
    // and then 0x5A, which is not a 0xFF with a run of low bits cleared. The block throws after
    // the write is done and before the read is.
    rig.line->slotEchoes = {0xFF, 0xFF, 0x5A};
    std::vector<BusStep> steps = {W(0x00), R(), R()};
    EXPECT_THAT(ErrorOf([&] { rig.adapter->Block(steps); }),
                HasSubstr("Serial port /dev/ttyTEST: invalid echo"));
    EXPECT_TRUE(steps[0].done);
    EXPECT_FALSE(steps[1].done);
}

// A serial line tied to the simulated wire, as the emulator ties it, that counts round trips.
class WireLine final : public SerialLine {
public:
    // Gives the echo the devices would produce: during a reset each character is ResetAnswer to a
    // bus reset, and otherwise each slot goes through the bus at the level the host drives. Each
    // Write counts as one round trip. Read returns whatever is pending and never throws, and Gone
    // keeps the base class default of false.
    explicit WireLine(sim::VirtualBus& bus) : bus_(bus) {}
    QString portName() const override { return QStringLiteral("/dev/ttyWIRE"); }
    void SetBaudRate(int baud) override { baud_ = baud; }
    void Write(const QByteArray& bytes) override {
        ++roundTrips;
        for (const char c : bytes) {
            const auto sent = static_cast<std::uint8_t>(c);
            pending_ += static_cast<char>(baud_ == kResetBaud
                                              ? ResetAnswer(sent, bus_.Reset())
                                              : SlotAnswer(sent, bus_.Slot(HostLevel(sent))));
        }
    }
    QByteArray Read(int count, int) override {
        const QByteArray data = pending_.left(count);
        pending_.remove(0, count);
        return data;
    }
    void DiscardInput() override { pending_.clear(); }
    void SetRts(bool) override {}
    void SetDtr(bool) override {}

    int roundTrips = 0;

private:
    sim::VirtualBus& bus_;
    QByteArray pending_;
    int baud_ = 0;
};

class WirePorts final : public SerialPorts {
public:
    explicit WirePorts(sim::VirtualBus& bus) : bus_(bus) {}
    bool Exists(const QString&) override { return true; }
    std::unique_ptr<SerialLine> Open(const QString&, QString*) override {
        auto line = std::make_unique<WireLine>(bus_);
        opened = line.get();
        return line;
    }
    WireLine* opened = nullptr;

private:
    sim::VirtualBus& bus_;
};

sim::SimOptions Devices(int devices) {
    sim::SimOptions options;
    options.devices = devices;
    return options;
}

// The serial master on the simulated wire with the device layer above it.
struct WireRig {
    // Members are initialized in declaration order: simulation first, then adapter, whose Wired
    // call fills ports, then clock and messages, and finally stack, which opens the adapter. The
    // pulse is None, so the fake line's modem calls are never needed.
    explicit WireRig(int devices)
        : simulation(zv::testing::MakeSimulation(Devices(devices))),
          adapter(Wired(simulation->bus(), &ports)),
          stack(clock, messages, *adapter) {
        QString problem;
        EXPECT_TRUE(stack.OpenAdapter(&problem)) << problem.toStdString();
    }
    static std::unique_ptr<SerialAdapter> Wired(sim::VirtualBus& bus, WirePorts** ports) {
        auto owned = std::make_unique<WirePorts>(bus);
        *ports = owned.get();
        SerialOptions serial;
        serial.port = QStringLiteral("/dev/ttyWIRE");
        serial.pulse = PulseLine::None;
        return std::make_unique<SerialAdapter>(serial, std::move(owned));
    }
    int RoundTrips() const { return ports->opened->roundTrips; }

    std::unique_ptr<sim::Simulation> simulation;
    WirePorts* ports = nullptr;
    std::unique_ptr<SerialAdapter> adapter;
    VirtualClock clock;
    zv::testing::RecordingMessages messages;
    BusStack stack;
    Link& link = stack.link();
    Device& device = stack.device();
};

TEST(SerialAdapterRoundTrips, ASearchPassCostsOneRoundTripPerIdBit) {
    // Three devices means three search passes. The reference rig runs the same search on the
    // simulated adapter, to compare the order in which devices are found.
    WireRig rig(3);
    const std::vector<RomId> found = SearchBus(rig.link);
    ASSERT_EQ(found.size(), 3u);
    // The same devices, in the same order, as on the simulated adapter.
    WireRig reference(3);
    Bus simulated(reference.simulation->adapter(), reference.clock);
    Link link(simulated, reference.messages);
    EXPECT_EQ(found, SearchBus(link));
    // Per pass: the reset, then search ROM with the first bit's reads, then one round trip for
    // each later bit (its reads with the direction before them) and the last direction.
    EXPECT_EQ(rig.RoundTrips(), 3 * (1 + 1 + 63 + 1));
}

TEST(SerialAdapterRoundTrips, AReadIsOneRoundTripAfterItsAddressing) {
    WireRig rig(1);
    // Each OTP byte holds its own address XOR 0x5A, so a byte read from the wrong address shows a
    // different value.
    for (std::size_t i = 0; i < 128; ++i) {
        rig.simulation->device(0).otp[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
    ASSERT_EQ(rig.device.ReadMemoryPage(0x20), ReadResult::Ok);
    EXPECT_EQ(rig.RoundTrips(), 3);  // reset, skip ROM (a wait between), the whole read
    ASSERT_EQ(rig.device.ContinueReadPage(), ReadResult::Ok);
    EXPECT_EQ(rig.RoundTrips(), 4);
    EXPECT_EQ(rig.device.PageBuffer()[31], 0x5F ^ 0x5A);  // the page after 0x20 ends at 0x5F
    EXPECT_TRUE(rig.messages.texts().isEmpty());

    // A write round trip ends at each check whose failure must stop the writes after it.
    std::array<int, 20> message{};
    ASSERT_TRUE(rig.device.WriteMessage(message));
    EXPECT_EQ(rig.RoundTrips(), 4 + 2 + 20);  // reset and skip ROM, then one per message byte
}

TEST(SerialAdapterFaults, ImpossibleEchoesRaiseAdapterErrorNamingThePort) {
    struct Case {
        const char* what;
        int subOp;
        bool read;
        int value;
        std::deque<std::uint8_t> echoes;
        std::deque<std::uint8_t> zeroEchoes;
        std::uint8_t presence;
    };
    // Every echo here is impossible. 0x5A after 0xFF, 0xFF is not a cleared low run. 0x7F has its
    // high bit pulled. 0xEF has a lone middle bit cleared. 0x01 and 0xFF answer a 0x00 slot with a
    // raised wire. 0xF8 sets the reset's low nibble.
    const Case cases[] = {
        {"read byte, bits rise again", kSubByte, true, 0, {0xFF, 0xFF, 0x5A}, {}, 0xE0},
        {"read bit, high bit pulled", kSubBit, true, 0, {0x7F}, {}, 0xE0},
        {"write 1, pulled in the middle", kSubByte, false, 0xFF, {0xFF, 0xEF}, {}, 0xE0},
        {"write 0, wire raised", kSubByte, false, 0x00, {}, {0x00, 0x00, 0x01}, 0xE0},
        {"write bit 0, wire high", kSubBit, false, 0, {}, {0xFF}, 0xE0},
        {"reset, low nibble set", kSubReset, true, 0, {}, {}, 0xF8},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.Open(), 0);
        rig.line->slotEchoes = c.echoes;
        rig.line->zeroSlotEchoes = c.zeroEchoes;
        rig.line->presenceEcho = c.presence;
        const std::string error = ErrorOf([&] {
            if (c.read) {
                rig.adapter->Read(kModeSingleWire, c.subOp);
            } else {
                rig.adapter->Write(kModeSingleWire, c.subOp, c.value);
            }
        });
        EXPECT_THAT(error, HasSubstr("Serial port /dev/ttyTEST")) << c.what;
        EXPECT_THAT(error, HasSubstr("invalid echo")) << c.what;
    }
}

TEST(SerialAdapterFaults, SilentLineFailsAndTheAdapterStaysUsable) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    // With nothing echoed, the round trip throws. The line is not gone, so the same line serves
    // the next call, which decodes 0x42.
    rig.line->silent = true;
    const std::string error = ErrorOf([&] { rig.adapter->Read(kModeSingleWire, kSubByte); });
    EXPECT_THAT(error, HasSubstr("Serial port /dev/ttyTEST: no echo"));
    rig.line->silent = false;
    rig.line->slotEchoes = DeviceByte(0x42, 0x00);
    EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubByte), 0x42);
}

// Unplugged and plugged in again: while the port is away each call says so, naming the port and
// the reason; once it is back the next call opens it again and runs, switch line released first.
TEST(SerialAdapterFaults, APortThatHasGoneIsOpenedAgainWhenItIsBack) {
    Rig rig;
    ASSERT_EQ(rig.Open(), 0);
    rig.line->gone = true;  // the adapter drops it: not to be touched after the next call
    rig.ports->openFailure = QStringLiteral("no such port");
    // Each call sees the line as gone, drops it, and tries to reopen the port by name. Both
    // attempts fail with the port's name and the failure text, and neither counts as an open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string error = ErrorOf([&] { rig.adapter->Read(kModeSingleWire, kSubReset); });
        EXPECT_THAT(error, HasSubstr("/dev/ttyTEST")) << attempt;
        EXPECT_THAT(error, HasSubstr("no such port")) << attempt;
    }

    rig.ports->openFailure.clear();
    // Once the port opens again it is the second open. The new line's first operation releases
    // RTS, before the reset is sent.
    EXPECT_EQ(rig.adapter->Read(kModeSingleWire, kSubReset), 1);
    EXPECT_EQ(rig.ports->opens, 2);
    ASSERT_NE(rig.ports->opened, nullptr);
    EXPECT_EQ(rig.ports->opened->ops.first(), QStringLiteral("RTS 0"));
    EXPECT_TRUE(rig.ports->opened->ops.contains(QStringLiteral("WRITE F0")));
    rig.adapter->Switch(1);  // the pulse line is still the chosen one
    EXPECT_EQ(rig.ports->opened->ops.last(), QStringLiteral("RTS 1"));
}

// Calls on an adapter that was never opened, calls in another mode, and an unsupported
// sub-operation all throw before anything reaches the line.
TEST(SerialAdapterFaults, CallsOnAClosedAdapterOrAnotherModeFail) {
    Rig rig;
    EXPECT_THAT(ErrorOf([&] { rig.adapter->Read(kModeSingleWire, kSubByte); }),
                HasSubstr("is not open"));
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_THAT(ErrorOf([&] { rig.adapter->Read(3, kSubByte); }), HasSubstr("mode 3"));
    EXPECT_THAT(ErrorOf([&] { rig.adapter->Write(kModeSingleWire, kSubReset, 0); }),
                HasSubstr("not supported"));
    EXPECT_TRUE(rig.line->ops.isEmpty());
}

TEST(SerialAdapterOpen, PulseLineChoice) {
    struct Case {
        PulseLine pulse;
        bool modemLines;
        int result;
        PulseLine resolved;
        QStringList openOps;  // what Open did to the modem lines
        const char* error;
    };
    // Default resolves to RTS when the port has modem lines and to None when it has none. An
    // explicit RTS or DTR on a port without them makes Open fail with -2, and OpenError names the
    // port, the line and the pulse=none way out. Open releases the chosen line and leaves the
    // lines alone for None.
    const Case cases[] = {
        {PulseLine::Rts, true, 0, PulseLine::Rts, {"RTS 0"}, ""},
        {PulseLine::Dtr, true, 0, PulseLine::Dtr, {"DTR 0"}, ""},
        {PulseLine::None, true, 0, PulseLine::None, {}, ""},
        {PulseLine::None, false, 0, PulseLine::None, {}, ""},
        {PulseLine::Default, true, 0, PulseLine::Rts, {"RTS 0"}, ""},
        {PulseLine::Default, false, 0, PulseLine::None, {}, ""},
        {PulseLine::Rts, false, -2, PulseLine::None, {}, "the RTS line cannot be set"},
        {PulseLine::Dtr, false, -2, PulseLine::None, {}, "the DTR line cannot be set"},
    };
    for (const Case& c : cases) {
        Rig rig(c.pulse, c.modemLines);
        const int result = rig.adapter->Open(QStringLiteral("/dev/ttyTEST"));
        EXPECT_EQ(result, c.result) << int(c.pulse) << c.modemLines;
        if (result == 0) {
            EXPECT_EQ(rig.adapter->pulse(), c.resolved);
            EXPECT_EQ(rig.ports->opened->ops, c.openOps);
            EXPECT_TRUE(rig.adapter->OpenError().isEmpty());
        } else {
            EXPECT_THAT(rig.adapter->OpenError().toStdString(), HasSubstr("/dev/ttyTEST"));
            EXPECT_THAT(rig.adapter->OpenError().toStdString(), HasSubstr(c.error));
            EXPECT_THAT(rig.adapter->OpenError().toStdString(), HasSubstr("pulse=none"));
            // An adapter that failed to open talks to nothing.
            EXPECT_THROW(rig.adapter->Read(kModeSingleWire, kSubReset), AdapterError);
        }
    }
}

TEST(SerialAdapterOpen, SwitchDrivesTheChosenLineOnly) {
    for (const PulseLine pulse : {PulseLine::Rts, PulseLine::Dtr, PulseLine::None}) {
        Rig rig(pulse);
        ASSERT_EQ(rig.Open(), 0);
        rig.adapter->Switch(1);
        rig.adapter->Switch(0);
        if (pulse == PulseLine::Rts) {
            EXPECT_THAT(rig.line->ops, ElementsAre("RTS 1", "RTS 0"));
        } else if (pulse == PulseLine::Dtr) {
            EXPECT_THAT(rig.line->ops, ElementsAre("DTR 1", "DTR 0"));
        } else {
            EXPECT_TRUE(rig.line->ops.isEmpty());
        }
    }
}

// Destroying the adapter releases an asserted line. Its "RTS 0" or "DTR 0" shows up only through
// opsAtEnd, because the line is destroyed along with the adapter.
TEST(SerialAdapterOpen, ClosingTheAdapterReleasesTheSwitchLine) {
    for (PulseLine pulse : {PulseLine::Rts, PulseLine::Dtr}) {
        Rig rig(pulse);
        ASSERT_EQ(rig.Open(), 0);
        rig.adapter->Switch(1);
        QStringList ops;
        rig.line->opsAtEnd = &ops;
        rig.adapter.reset();
        const QString line = pulse == PulseLine::Rts ? "RTS" : "DTR";
        EXPECT_EQ(ops, (QStringList{line + " 1", line + " 0"}));
    }
}

// A port that does not exist leaves ListFree empty with OpenError already set. A busy port is
// listed, but it fails to open, and OpenError puts "cannot be opened" and the port name before the
// reason.
TEST(SerialAdapterOpen, MissingOrBusyPortIsReportedWithNameAndReason) {
    Rig missing;
    missing.ports->exists = false;
    EXPECT_TRUE(missing.adapter->ListFree().isEmpty());
    EXPECT_EQ(missing.adapter->OpenError(),
              QStringLiteral("Serial port /dev/ttyTEST cannot be opened: no such port"));
    EXPECT_FALSE(OpenFirstFreeDevice(*missing.adapter));

    Rig busy;
    busy.ports->openFailure = QStringLiteral("busy or not permitted (Device or resource busy)");
    EXPECT_EQ(busy.adapter->ListFree(), QStringList{QStringLiteral("/dev/ttyTEST")});
    EXPECT_FALSE(OpenFirstFreeDevice(*busy.adapter));
    EXPECT_EQ(busy.adapter->OpenError(),
              QStringLiteral("Serial port /dev/ttyTEST cannot be opened: busy or not permitted "
                             "(Device or resource busy)"));

    Rig fine;
    EXPECT_TRUE(OpenFirstFreeDevice(*fine.adapter));
}

TEST(SerialSetting, Parsing) {
    struct Case {
        const char* setting;
        const char* port;  // nullptr: refused
        PulseLine pulse;
    };
    // The refused settings are: an empty setting, the prefix alone, an empty port, an unknown
    // pulse value, an unknown key, and a repeated pulse key. For each, MakeSerialAdapter also
    // returns nullptr.
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", PulseLine::Default},
        {"serial:/dev/ttyUSB0", "/dev/ttyUSB0", PulseLine::Default},
        {"ttyS1,pulse=rts", "ttyS1", PulseLine::Rts},
        {"serial:/dev/pts/4,pulse=dtr", "/dev/pts/4", PulseLine::Dtr},
        {"/dev/pts/4,pulse=none", "/dev/pts/4", PulseLine::None},
        {"", nullptr, PulseLine::Default},
        {"serial:", nullptr, PulseLine::Default},
        {",pulse=rts", nullptr, PulseLine::Default},
        {"/dev/ttyUSB0,pulse=cts", nullptr, PulseLine::Default},
        {"/dev/ttyUSB0,speed=9600", nullptr, PulseLine::Default},
        {"/dev/ttyUSB0,pulse=rts,pulse=dtr", nullptr, PulseLine::Default},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<SerialOptions> options =
            ParseSerialSetting(QString::fromLatin1(c.setting), &error);
        if (c.port == nullptr) {
            EXPECT_FALSE(options.has_value()) << c.setting;
            EXPECT_FALSE(error.isEmpty()) << c.setting;
            EXPECT_EQ(MakeSerialAdapter(QString::fromLatin1(c.setting), &error), nullptr);
        } else {
            ASSERT_TRUE(options.has_value()) << c.setting << " " << error.toStdString();
            EXPECT_EQ(options->port, QString::fromLatin1(c.port));
            EXPECT_EQ(options->pulse, c.pulse) << c.setting;
        }
    }
}

}  // namespace
}  // namespace zv::serial
