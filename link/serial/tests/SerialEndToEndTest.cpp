// The whole device layer over a real serial line: the serial bus master on the slave side of a
// pseudo-terminal, the emulator program on its master side. Every scenario also runs on the
// simulated adapter; traffic (the protocol log) and results must be the same.
#include "device/Device.h"
#include "digest/HexDigest.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "link/serial/SerialAdapter.h"
#include "sim/Simulation.h"
#include "testing/EmulatorProcess.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace zv::serial {
namespace {

using ::testing::HasSubstr;
using zv::testing::RecordingMessages;

using zv::testing::EmulatorProcess;

const QString kEmulator = QStringLiteral(ZV_SERIAL_EMU);

// The tool's device layer on one adapter, on a virtual clock, with the protocol log.
struct Tool {
    explicit Tool(Adapter& adapter)
        : bus(adapter, clock), link(bus, messages), device(link, messages) {
        log.open(QIODevice::WriteOnly);
        bus.SetOrigin(clock.Now());
        bus.SetTrace(&trace);
    }
    QString Log() {
        trace.Flush();
        return QString::fromUtf8(log.data());
    }

    VirtualClock clock;
    QBuffer log;
    Trace trace{&log};
    RecordingMessages messages;
    Bus bus;
    Link link;
    Device device;
    BusSession session{messages};
};

QString Hex(const std::array<int, 32>& bytes, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text +=
            QStringLiteral("%1").arg(bytes[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

std::unique_ptr<Adapter> OpenSerial(const QString& port) {
    QString error;
    std::unique_ptr<Adapter> adapter =
        MakeSerialAdapter(port + QStringLiteral(",pulse=none"), &error);
    if (adapter == nullptr || !OpenFirstFreeDevice(*adapter)) {
        ADD_FAILURE() << "cannot open " << port.toStdString() << ": " << error.toStdString()
                      << (adapter ? adapter->OpenError().toStdString() : std::string());
        return nullptr;
    }
    return adapter;
}

// A command run the way a page runs it; its results as text (what the page would show).
using Scenario = std::function<QStringList(Tool&)>;

// The device state both sides start from, kept in a state file of the simulation.
class StateFiles {
public:
    explicit StateFiles(int devices, const std::function<void(sim::Simulation&)>& prepare = {}) {
        sim::SimOptions options;
        options.devices = devices;
        options.stateFile = dir_.filePath(QStringLiteral("emulator.json"));
        QString error;
        std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, &error);
        EXPECT_NE(simulation, nullptr) << error.toStdString();
        if (simulation != nullptr && prepare) {
            prepare(*simulation);
        }
        if (simulation != nullptr) {
            EXPECT_TRUE(simulation->Save(&error)) << error.toStdString();
        }
        QFile::copy(emulator(), simulated());
    }
    QString emulator() const { return dir_.filePath(QStringLiteral("emulator.json")); }
    QString simulated() const { return dir_.filePath(QStringLiteral("simulated.json")); }

private:
    QTemporaryDir dir_;
};

struct Outcome {
    QStringList results;
    QString log;
    QStringList messages;
};

Outcome RunOnEmulator(const StateFiles& files, int devices, const QStringList& extra,
                      const Scenario& scenario) {
    EmulatorProcess emulator(kEmulator,
                             QStringList{QStringLiteral("--devices"), QString::number(devices),
                                         QStringLiteral("--state"), files.emulator()} +
                                 extra);
    EXPECT_FALSE(emulator.port().isEmpty());
    std::unique_ptr<Adapter> adapter = OpenSerial(emulator.port());
    if (adapter == nullptr) {
        return {};
    }
    Tool tool(*adapter);
    QStringList results;
    EXPECT_TRUE(tool.session.Run([&] { results = scenario(tool); }))
        << tool.messages.texts().join(QLatin1Char('\n')).toStdString();
    return {results, tool.Log(), tool.messages.texts()};
}

Outcome RunOnSimulation(const StateFiles& files, int devices, const Scenario& scenario) {
    sim::SimOptions options;
    options.devices = devices;
    options.stateFile = files.simulated();
    QString error;
    std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, &error);
    EXPECT_NE(simulation, nullptr) << error.toStdString();
    if (simulation == nullptr) {
        return {};
    }
    Tool tool(simulation->adapter());
    QStringList results;
    EXPECT_TRUE(tool.session.Run([&] { results = scenario(tool); }));
    return {results, tool.Log(), tool.messages.texts()};
}

constexpr std::array<std::uint8_t, 8> kK1{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr std::array<std::uint8_t, 8> kK0{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const QString kKeyText = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");

std::array<int, 20> Message() {
    std::array<int, 20> m{};
    for (int i = 0; i < 20; ++i) {
        m[static_cast<std::size_t>(i)] = (i * 37 + 11) & 0xFF;
    }
    return m;
}

// Message text as the host digest takes it: address 0x13 first.
QString MessageText(const std::array<int, 20>& m) {
    QString text;
    for (int i = 19; i >= 0; --i) {
        text += QStringLiteral("%1").arg(m[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

// AUTH: message, CONTROL 0x01, CONTROL, digest; the digest as the host lays it out.
QStringList Authenticate(Tool& tool) {
    QStringList results;
    results << QString::number(tool.device.WriteMessage(Message()));
    results << QString::number(tool.device.WriteControl(0x01));
    results << QString::number(int(tool.device.ReadControl()))
            << QString::number(tool.device.ControlValue(), 16);
    std::array<int, 20> digest{};
    results << QString::number(int(tool.device.ReadDigest(
        [&](int address, int value) { digest[static_cast<std::size_t>(address)] = value; })));
    results << MessageText(digest);
    return results;
}

struct EndToEndCase {
    const char* name;
    int devices;
    QStringList emulatorOptions;
    std::function<void(sim::Simulation&)> prepare;
    Scenario scenario;
    QStringList expected;  // what the results must be, besides equal on both sides; null: any
    qsizetype expectedCount = -1;
};

class SerialEndToEnd : public ::testing::TestWithParam<int> {};

std::vector<EndToEndCase> Cases() {
    return {
        {"read ROM",
         1,
         {},
         {},
         [](Tool& t) { return QStringList{t.link.ReadRomId().value_or(QStringLiteral("failed"))}; },
         {QStringLiteral("DE AB CD EF 12 34 56 09 ")}},
        {"search with three devices",
         3,
         {},
         {},
         [](Tool& t) {
             QStringList ids;
             for (const RomId& id : SearchBus(t.link)) {
                 ids << RomIdText(id);
             }
             return ids;
         },
         {},
         3},
        {"read OTP",
         1,
         {},
         [](sim::Simulation& s) {
             for (int i = 0; i < 128; ++i) {
                 s.device(0).otp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
             }
         },
         [](Tool& t) {
             QStringList pages;
             for (const int start : {0x00, 0x20, 0x40, 0x60}) {
                 pages << QString::number(int(t.device.ReadMemoryPage(start)))
                       << Hex(t.device.PageBuffer(), 32);
             }
             return pages;
         },
         {}},
        {"write EEPROM",
         1,
         {},
         {},
         [](Tool& t) {
             QStringList results;
             results << QString::number(t.device.WriteMemoryByte(MemoryArea::Eeprom, 0x05, 0x3C));
             results << QString::number(int(t.device.ReadEeprom(0x00)))
                     << Hex(t.device.PageBuffer(), 16);
             return results;
         },
         {QStringLiteral("1"), QStringLiteral("0"),
          QStringLiteral("FFFFFFFFFF3CFFFFFFFFFFFFFFFFFFFF")}},
        {"AUTH with a programmed key",
         1,
         {},
         [](sim::Simulation& s) {
             s.device(0).k1 = kK1;
             s.device(0).k0 = kK0;
         },
         Authenticate,
         {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QString(),
          QStringLiteral("0"), KeyedDigest(kKeyText, MessageText(Message()))}},
        {"program OTP and a key half with the emulator's pulse",
         1,
         {QStringLiteral("--auto-pulse")},
         {},
         [](Tool& t) {
             QStringList results;
             results << QString::number(t.device.WriteMemoryByte(MemoryArea::Otp, 0x21, 0xA5));
             results << QString::number(int(t.device.ReadMemoryPage(0x20)))
                     << Hex(t.device.PageBuffer(), 4);
             results << QString::number(t.device.WriteMessage(Message()));
             results << QString::number(t.device.ProgramKeyHalf(0x40));
             results << Authenticate(t);
             return results;
         },
         // K1 is still unprogrammed (all ones); K0 came from the message.
         {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("FFA5FFFF"), QStringLiteral("1"),
          QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
          QString(), QStringLiteral("0"),
          KeyedDigest(
              QStringLiteral("FFFFFFFFFFFFFFFF") + KeyHalfFromMessage(MessageText(Message())),
              MessageText(Message()))}},
    };
}

TEST_P(SerialEndToEnd, SameTrafficAndResultsAsTheSimulatedAdapter) {
    const EndToEndCase c = Cases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    const StateFiles files(c.devices, c.prepare);
    const Outcome serial = RunOnEmulator(files, c.devices, c.emulatorOptions, c.scenario);
    const Outcome simulated = RunOnSimulation(files, c.devices, c.scenario);
    ASSERT_FALSE(serial.results.isEmpty());
    EXPECT_EQ(serial.results, simulated.results);
    EXPECT_EQ(serial.log, simulated.log);
    EXPECT_EQ(serial.messages, simulated.messages);
    if (c.expectedCount >= 0) {
        EXPECT_EQ(serial.results.size(), c.expectedCount);
    }
    for (qsizetype i = 0; i < c.expected.size(); ++i) {
        if (!c.expected[i].isNull()) {
            EXPECT_EQ(serial.results.value(i), c.expected[i]) << "result " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SerialEndToEnd,
                         ::testing::Range(0, static_cast<int>(Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString name = QString::fromLatin1(Cases()[info.param].name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                          QStringLiteral("_"));
                             return name.toStdString();
                         });

// Without the emulator's pulse, as on a rig without programming voltage: the read-back fails and
// the tool says so.
TEST(SerialEndToEndPulse, WithoutAutoPulseAnOtpWriteFailsItsReadBack) {
    EmulatorProcess emulator(kEmulator, {});
    std::unique_ptr<Adapter> adapter = OpenSerial(emulator.port());
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);
    bool written = true;
    EXPECT_TRUE(tool.session.Run(
        [&] { written = tool.device.WriteMemoryByte(MemoryArea::Otp, 0x21, 0xA5); }));
    EXPECT_FALSE(written);
    EXPECT_EQ(tool.messages.texts().size(), 1);
}

// --latency holds every answer: read ROM is two round trips (the reset, then the command with
// the ID), so it cannot take less than two latencies; what it reads is unchanged.
TEST(SerialEmulatorProgram, LatencyHoldsEveryAnswer) {
    constexpr int kLatencyMs = 60;
    EmulatorProcess emulator(kEmulator, {QStringLiteral("--latency"), QString::number(kLatencyMs)});
    std::unique_ptr<Adapter> adapter = OpenSerial(emulator.port());
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);
    std::optional<QString> id;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    EXPECT_GE(elapsed.elapsed(), 2 * kLatencyMs);
    EXPECT_EQ(id, QStringLiteral("DE AB CD EF 12 34 56 09 "));

    QProcess refused;
    refused.start(QStringLiteral(ZV_SERIAL_EMU),
                  {QStringLiteral("--latency"), QStringLiteral("-1")});
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_EQ(refused.exitCode(), 2);
}

TEST(SerialEmulatorProgram, AnUnusableStateFileIsRefusedBeforeServing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    ASSERT_TRUE(zv::testing::WriteFile(path, "{ not json"));
    QProcess process;
    process.start(QStringLiteral(ZV_SERIAL_EMU), {QStringLiteral("--state"), path});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());  // no port offered
    EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

// A count that an int cannot hold is refused, not wrapped (4294967297 would be 1 device).
TEST(SerialEmulatorProgram, TheDeviceCountIsBounded) {
    for (const char* count : {"0", "100001", "4294967297", "-4294967295"}) {
        QProcess process;
        process.start(QStringLiteral(ZV_SERIAL_EMU),
                      {QStringLiteral("--devices"), QString::fromLatin1(count)});
        ASSERT_TRUE(process.waitForFinished(10000)) << count;
        EXPECT_EQ(process.exitCode(), 2) << count;
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << count;  // no port offered
        EXPECT_THAT(process.readAllStandardError().toStdString(), HasSubstr("from 1 to 100000"))
            << count;
    }
}

struct FaultCase {
    const char* name;
    QStringList emulatorOptions;
    const char* fault;  // in the message
};

class SerialEndToEndFaults : public ::testing::TestWithParam<FaultCase> {};

// The emulator fails partway through a write; the command stops with a message that names the
// port and the fault, within bounded time, and never reports success.
TEST_P(SerialEndToEndFaults, CommandStopsWithAMessageAndNoSuccess) {
    const FaultCase& c = GetParam();
    EmulatorProcess emulator(kEmulator, c.emulatorOptions);
    ASSERT_FALSE(emulator.port().isEmpty());
    std::unique_ptr<Adapter> adapter = OpenSerial(emulator.port());
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);

    bool written = false;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(tool.session.Run(
        [&] { written = tool.device.WriteMemoryByte(MemoryArea::Eeprom, 0x02, 0x77); }));
    EXPECT_LT(elapsed.elapsed(), 10000);  // bounded: the echo limit, not forever
    EXPECT_FALSE(written);
    ASSERT_EQ(tool.messages.texts().size(), 1);
    const std::string message = tool.messages.texts().first().toStdString();
    EXPECT_THAT(message, HasSubstr("Serial port " + emulator.port().toStdString()));
    EXPECT_THAT(message, HasSubstr(c.fault));
}

// Character counts: reset 1, skip ROM 8, then the write frame; 20 lands in the frame.
INSTANTIATE_TEST_SUITE_P(
    Faults, SerialEndToEndFaults,
    ::testing::Values(
        FaultCase{"stops_answering",
                  {QStringLiteral("--mute-after"), QStringLiteral("20")},
                  "no echo within"},
        FaultCase{"port_vanishes", {QStringLiteral("--exit-after"), QStringLiteral("20")}, "gone"},
        FaultCase{
            "garbled_echo", {QStringLiteral("--garble"), QStringLiteral("20")}, "invalid echo 5A"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SerialEndToEndFaults, AfterAGarbledEchoTheNextCommandWorks) {
    EmulatorProcess emulator(kEmulator, {QStringLiteral("--garble"), QStringLiteral("5")});
    std::unique_ptr<Adapter> adapter = OpenSerial(emulator.port());
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);
    std::optional<QString> id;
    EXPECT_FALSE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    EXPECT_FALSE(id.has_value());
    EXPECT_TRUE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    EXPECT_EQ(id, QStringLiteral("DE AB CD EF 12 34 56 09 "));
}

// The simulation's fault wrapper works on the serial line as on the simulated bus.
TEST(SerialEndToEndFaults, TheFaultWrapperWrapsTheSerialAdapter) {
    EmulatorProcess emulator(kEmulator, {});
    std::unique_ptr<Adapter> serial = OpenSerial(emulator.port());
    ASSERT_NE(serial, nullptr);

    sim::FaultOptions silent;
    silent.silentBus = true;
    std::unique_ptr<Adapter> quiet = sim::MakeFaultAdapter(*serial, silent);
    Tool quietTool(*quiet);
    std::optional<QString> id;
    EXPECT_TRUE(quietTool.session.Run([&] { id = quietTool.link.ReadRomId(); }));
    EXPECT_FALSE(id.has_value());  // CRC mismatch, shown as such
    EXPECT_EQ(quietTool.messages.texts(),
              QStringList{QStringLiteral("CRC did not match for ROM ID.")});

    sim::FaultOptions failing;
    failing.failAfterOps = 3;
    std::unique_ptr<Adapter> broken = sim::MakeFaultAdapter(*serial, failing);
    Tool brokenTool(*broken);
    EXPECT_FALSE(brokenTool.session.Run([&] { id = brokenTool.link.ReadRomId(); }));
    EXPECT_FALSE(id.has_value());
    EXPECT_EQ(brokenTool.messages.texts().size(), 1);
}

// The port is opened through a link that goes with the emulator, as a udev alias goes with the
// adapter. The pty's own name would be given to the next pty opened by a test running beside this
// one, and the tool, which opens a port that has gone again by its name, would run on that.
TEST(SerialEndToEndFaults, APortKilledBetweenCommandsFailsTheNextOne) {
    QTemporaryDir dir;
    const QString alias = dir.filePath(QStringLiteral("ttyZV"));
    EmulatorProcess emulator(kEmulator, {});
    ASSERT_TRUE(QFile::link(emulator.port(), alias));
    std::unique_ptr<Adapter> adapter = OpenSerial(alias);
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);
    std::optional<QString> id;
    EXPECT_TRUE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    emulator.Kill();
    ASSERT_TRUE(QFile::remove(alias));
    id.reset();
    EXPECT_FALSE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    EXPECT_FALSE(id.has_value());
    ASSERT_EQ(tool.messages.texts().size(), 1);
    EXPECT_THAT(tool.messages.texts().first().toStdString(), HasSubstr("gone"));
}

// Unplugged and plugged in again, as udev shows it: the port's name (here a link, as a udev alias
// is) leads to a new device. While it leads nowhere a command says which port and why; once it
// is back the next command opens it again and runs.
TEST(SerialEndToEndFaults, APortThatIsBackIsOpenedAgainByTheNextCommand) {
    QTemporaryDir dir;
    const QString alias = dir.filePath(QStringLiteral("ttyZV"));
    auto emulator = std::make_unique<EmulatorProcess>(kEmulator, QStringList{});
    ASSERT_TRUE(QFile::link(emulator->port(), alias));
    std::unique_ptr<Adapter> adapter = OpenSerial(alias);
    ASSERT_NE(adapter, nullptr);
    Tool tool(*adapter);
    std::optional<QString> id;
    const auto readId = [&] { id = tool.link.ReadRomId(); };
    ASSERT_TRUE(tool.session.Run(readId));
    const QString expected = *id;

    // Unplugged: udev removes the alias too (see above).
    emulator.reset();
    ASSERT_TRUE(QFile::remove(alias));
    EXPECT_FALSE(tool.session.Run(readId));
    EXPECT_FALSE(tool.session.Run(readId));
    ASSERT_EQ(tool.messages.texts().size(), 2);
    EXPECT_THAT(tool.messages.texts()[0].toStdString(), HasSubstr("gone"));
    EXPECT_THAT(tool.messages.texts()[1].toStdString(), HasSubstr(alias.toStdString()));
    EXPECT_THAT(tool.messages.texts()[1].toStdString(), HasSubstr("cannot be opened"));

    emulator = std::make_unique<EmulatorProcess>(kEmulator, QStringList{});  // plugged in again
    ASSERT_TRUE(QFile::link(emulator->port(), alias));
    id.reset();
    EXPECT_TRUE(tool.session.Run(readId));
    EXPECT_EQ(id, expected);
    EXPECT_EQ(tool.messages.texts().size(), 2);
}

// One program on a port, whatever name reaches it: a second opening the same device through a
// link (as /dev/serial/by-id/... leads to /dev/ttyUSB0) is refused as a busy port is, before it
// can change a setting of the port, so the first one's traffic goes on; once the first has let
// go, the second opens.
TEST(SerialPortLock, ASecondOpenThroughALinkIsRefusedAsBusy) {
    QTemporaryDir dir;
    const QString alias = dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    EmulatorProcess emulator(kEmulator, {});
    ASSERT_TRUE(emulator.ok());
    ASSERT_TRUE(QFile::link(emulator.port(), alias));
    std::unique_ptr<Adapter> first = OpenSerial(emulator.port());
    ASSERT_NE(first, nullptr);

    QString error;
    std::unique_ptr<Adapter> second =
        MakeSerialAdapter(alias + QStringLiteral(",pulse=none"), &error);
    ASSERT_NE(second, nullptr) << error.toStdString();
    EXPECT_FALSE(OpenFirstFreeDevice(*second));
    EXPECT_THAT(second->OpenError().toStdString(), HasSubstr(alias.toStdString()));
    EXPECT_THAT(second->OpenError().toStdString(), HasSubstr("busy or not permitted"));

    Tool tool(*first);
    std::optional<QString> id;
    EXPECT_TRUE(tool.session.Run([&] { id = tool.link.ReadRomId(); }));
    EXPECT_EQ(id, QStringLiteral("DE AB CD EF 12 34 56 09 "));

    first.reset();
    EXPECT_TRUE(OpenFirstFreeDevice(*second)) << second->OpenError().toStdString();
}

}  // namespace
}  // namespace zv::serial
