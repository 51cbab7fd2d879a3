// Runs of bus steps reach the adapter as blocks. Every command, on the emulated device, with each
// byte read spoiled in turn and with the adapter failing at each operation in turn, must leave
// the same trace, adapter traffic, messages, results and device as the step-by-step reference.
#include "device/Device.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "sim/FaultAdapter.h"
#include "sim/SimAdapter.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"
#include "testing/TapAdapter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>

namespace zv {
namespace {

using testing::RecordingMessages;
using testing::TapAdapter;

// What the page would show afterwards.
using Command = std::function<QStringList(Link&, Device&)>;

// Joins the first count bytes of the page buffer, each through HexByte, with no separator. The
// EEPROM read passes 16 because that read fills only bytes 0..15.
QString Buffer(const Device& device, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += HexByte(device.PageBuffer()[static_cast<std::size_t>(i)]);
    }
    return text;
}

// Takes any range of byte values, so one helper serves every area of the simulated device as well
// as plain int arrays.
QString Bytes(const auto& bytes) {
    QString text;
    for (const auto b : bytes) {
        text += HexByte(b);
    }
    return text;
}

// Snapshot of the whole simulated device as text, one entry per area in a fixed order. ExpectSame
// can then compare two runs' devices entry by entry, and a failure names the area that differs.
QStringList Chip(const sim::Zv3840State& s) {
    return {Bytes(s.otp),       Bytes(s.page4), Bytes(s.eeprom), Bytes(s.status),
            HexByte(s.control), Bytes(s.k0),    Bytes(s.k1),     Bytes(s.message)};
}

// The bus stack on an adapter, opened, with its trace kept in memory; runs go as blocks or step
// by step.
struct TracedStack {
    // clock, log and messages are declared before stack, so they exist before stack is given
    // references to them. The log is opened before the adapter is opened, so the trace of the
    // opening is captured as well.
    TracedStack(Adapter& adapter, bool stepByStep) : stack(clock, messages, adapter, &log) {
        log.open(QIODevice::WriteOnly);
        QString problem;
        // EXPECT rather than ASSERT because a constructor cannot return early; the problem text is
        // attached to the failure.
        EXPECT_TRUE(stack.OpenAdapter(&problem)) << problem.toStdString();
        stack.bus().SetStepByStep(stepByStep);
    }
    QString trace() {
        // Flushes the trace before the buffer is read; otherwise text still held by the trace
        // would be missing from the comparison.
        stack.bus().trace()->Flush();
        return QString::fromUtf8(log.data());
    }

    VirtualClock clock;
    QBuffer log;
    RecordingMessages messages;
    BusStack stack;
};

// ExpectSame compares only the first six fields. operations and byteReads come from the reference
// run and set how many fault runs the test makes.
struct Outcome {
    QString trace;
    QStringList ops;  // as the adapter saw them
    QStringList messages;
    QStringList results;
    QString adapterError;
    QStringList chip;
    long operations = 0;
    int byteReads = 0;
};

struct Faults {
    int spoilRead = 0;    // the n-th byte read (from 1) has its lowest bit flipped; 0: none
    // With the default -1 the reference run has no adapter failure, and the test asserts this.
    long failAfter = -1;  // the adapter fails from this operation on
    bool tapped = true;   // false: the bus talks to the simulated adapter directly
};

struct NamedCommand {
    const char* name;
    Command command;
    // Number of simulated devices on the bus; the search command uses three so that it has several
    // ROM ids to find.
    int devices = 1;
};

// Builds a fresh simulation for every run, so each pair of runs starts from the same device
// contents and bus state.
Outcome RunCommand(const NamedCommand& command, AddressingMode mode, bool stepByStep,
                   const Faults& faults) {
    sim::SimOptions options;
    options.devices = command.devices;
    QString error;
    const std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, &error);
    EXPECT_NE(simulation, nullptr) << error.toStdString();
    sim::Zv3840State& chip = simulation->device(0);
    for (std::size_t i = 0; i < chip.otp.size(); ++i) {
        // Fills OTP with a pattern truncated to a byte: i = 40 gives 283, which is stored as 0x1B.
        chip.otp[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    chip.otp[0x21] = 0xFF;  // still unprogrammed, for the OTP byte write
    chip.eeprom[3] = 0x42;
    chip.status[1] = 0x5A;

    // Layers from the device outward: simulated adapter, then the tap (which records operations
    // and may spoil a read), then the fault adapter (which fails after n operations). The bus sits
    // on the fault adapter unless tapped is false.
    TapAdapter tap(simulation->adapter());
    if (faults.spoilRead > 0) {
        tap.onReadByte = testing::SpoilByteRead(faults.spoilRead);
    }
    sim::FaultOptions faultOptions;
    faultOptions.failAfterOps = faults.failAfter;
    sim::FaultAdapter fault(tap, faultOptions);
    // The cast gives both branches of the conditional the common type Adapter&.
    Adapter& adapter = faults.tapped ? static_cast<Adapter&>(fault) : simulation->adapter();

    TracedStack traced(adapter, stepByStep);
    Bus& bus = traced.stack.bus();
    Link& link = traced.stack.link();
    link.SetMode(mode);
    RomId id{};
    // The selected id takes the chip's ROM id bytes in reverse order: id[0] is romId[7].
    for (int i = 0; i < 8; ++i) {
        id[static_cast<std::size_t>(i)] = chip.romId[static_cast<std::size_t>(7 - i)];
    }
    link.SetSelectedRomId(id);
    Device& device = traced.stack.device();

    Outcome out;
    // The bus's last byte is appended to the command's own results so it is compared too. An
    // AdapterError skips both and keeps its text instead. The trace, operations, messages and chip
    // are collected either way.
    try {
        out.results = command.command(link, device);
        out.results << HexByte(bus.LastByte());
    } catch (const AdapterError& e) {
        out.adapterError = QString::fromUtf8(e.what());
    }
    out.trace = traced.trace();
    out.ops = tap.ops;
    out.messages = traced.messages.texts();
    out.chip = Chip(chip);
    out.operations = fault.operations();
    // QStringList::filter keeps every entry that contains "R ", so this counts the byte reads the
    // tap recorded.
    out.byteReads = static_cast<int>(tap.ops.filter(QStringLiteral("R ")).size());
    return out;
}

// where tags each mismatch with the run it came from: direct, no fault, which byte was spoiled, or
// after how many operations the adapter failed.
void ExpectSame(const Outcome& block, const Outcome& reference, const std::string& where) {
    EXPECT_EQ(block.trace.toStdString(), reference.trace.toStdString()) << where;
    EXPECT_EQ(block.ops, reference.ops) << where;
    EXPECT_EQ(block.messages, reference.messages) << where;
    EXPECT_EQ(block.results, reference.results) << where;
    EXPECT_EQ(block.adapterError, reference.adapterError) << where;
    EXPECT_EQ(block.chip, reference.chip) << where;
}

// Shows the enum's numeric value: Ok 0, FrameCrcMismatch 1, DataCrcMismatch 2.
QString Result(ReadResult r) {
    return QString::number(static_cast<int>(r));
}

std::vector<NamedCommand> Commands() {
    // Wraps a one-page Device read at start address 0 as a command that shows the result and the
    // first count buffer bytes.
    const auto read = [](ReadResult (Device::*op)(int), int count) {
        return [op, count](Link&, Device& d) {
            const ReadResult r = (d.*op)(0);
            return QStringList{Result(r), Buffer(d, count)};
        };
    };
    // Position in this list is the test parameter, and the test names come from the same list, so
    // the order fixes which index runs which command.
    return {
        {"read ROM",
         [](Link& l, Device&) { return QStringList{l.ReadRomId().value_or(QStringLiteral("-"))}; }},
        {"search",
         [](Link& l, Device&) {
             QStringList ids;
             for (const RomId& id : SearchBus(l)) {
                 ids << RomIdText(id);
             }
             return ids;
         },
         3},
        {"select device",
         [](Link& l, Device&) {
             l.ResetMatchRom();
             return QStringList{};
         }},
        {"read OTP",
         [](Link&, Device& d) {
             QStringList shown;
             for (int page = 0; page < 4; ++page) {
                 // The first page is addressed at 0 and the next three continue from it. A frame
                 // CRC mismatch ends the command early and skips the Page 4 read; a data CRC
                 // mismatch lets it go on.
                 const ReadResult r = page == 0 ? d.ReadMemoryPage(0) : d.ContinueReadPage();
                 shown << Result(r) << Buffer(d, 32);
                 if (r == ReadResult::FrameCrcMismatch) {
                     return shown;
                 }
             }
             shown << Result(d.ReadPage4(0)) << Buffer(d, 32);
             return shown;
         }},
        {"read EEPROM", read(&Device::ReadEeprom, 16)},
        {"read CONTROL",
         [](Link&, Device& d) {
             return QStringList{Result(d.ReadControl()), QString::number(d.ControlValue())};
         }},
        {"read digest",
         [](Link&, Device& d) {
             QStringList shown;
             // The digest bytes are appended as ReadDigest hands them over, and the result is
             // appended after the call returns, so it comes last.
             shown << Result(d.ReadDigest([&](int a, int v) { shown << HexByte(a) + HexByte(v); }));
             return shown;
         }},
        {"write OTP byte",
         [](Link&, Device& d) {
             // OTP byte 0x21 was left at 0xFF for this write; EEPROM byte 3 starts at 0x42 and is
             // written to 0x17.
             return QStringList{QString::number(d.WriteMemoryByte(MemoryArea::Otp, 0x21, 0x5A))};
         }},
        {"write EEPROM byte",
         [](Link&, Device& d) {
             return QStringList{QString::number(d.WriteMemoryByte(MemoryArea::Eeprom, 3, 0x17))};
         }},
        {"write page 4 block",
         [](Link&, Device& d) {
             // Values run down from 0xF0 to 0xD1 (240 − 31 = 209). The marks record "+a" as each
             // byte starts and "-a" as it ends, so the block and step-by-step runs must also agree
             // on where a failure stops the marks.
             std::vector<int> values(32);
             for (int i = 0; i < 32; ++i) {
                 values[static_cast<std::size_t>(i)] = 0xF0 - i;
             }
             QStringList marks;
             const bool ok = d.WriteMemoryBlock(
                 MemoryArea::Page4, values, [&](int a) { marks << QStringLiteral("+%1").arg(a); },
                 [&](int a) { marks << QStringLiteral("-%1").arg(a); });
             return QStringList{QString::number(ok), marks.join(' ')};
         }},
        {"write EEPROM block",
         [](Link&, Device& d) {
             std::vector<int> values(16);
             for (int i = 0; i < 16; ++i) {
                 values[static_cast<std::size_t>(i)] = i * 11;
             }
             // Passes empty ByteMark callbacks, so no marks are collected for this block.
             return QStringList{
                 QString::number(d.WriteMemoryBlock(MemoryArea::Eeprom, values, {}, {}))};
         }},
        {"read status",
         [](Link&, Device& d) {
             QStringList shown;
             shown << QString::number(
                 d.ReadStatus([&](int a, int v) { shown << HexByte(a) + HexByte(v); }));
             return shown;
         }},
        {"write status",
         [](Link&, Device& d) {
             // -1 stands for no read-back byte, which WriteStatusByte returns after a CRC
             // mismatch.
             return QStringList{QString::number(d.WriteStatusByte(2, 0x0F).value_or(-1))};
         }},
        {"write CONTROL",
         [](Link&, Device& d) { return QStringList{QString::number(d.WriteControl(0x01))}; }},
        {"clear CONTROL",
         [](Link&, Device& d) { return QStringList{QString::number(d.WriteControl(0x10))}; }},
        {"program K0",
         [](Link&, Device& d) { return QStringList{QString::number(d.ProgramKeyHalf(0x40))}; }},
        {"write message",
         [](Link&, Device& d) {
             // Message bytes run 1, 14, 27 … 248 (19 × 13 + 1). The leading wait keeps its default
             // of true.
             std::array<int, 20> m{};
             for (int i = 0; i < 20; ++i) {
                 m[static_cast<std::size_t>(i)] = i * 13 + 1;
             }
             return QStringList{QString::number(d.WriteMessage(m))};
         }},
    };
}

// Parameter: the index into Commands() and the addressing mode.
class BlockTraffic : public ::testing::TestWithParam<std::tuple<int, AddressingMode>> {};

TEST_P(BlockTraffic, SameAsStepByStepWhateverFails) {
    const NamedCommand c = Commands()[static_cast<std::size_t>(std::get<0>(GetParam()))];
    const AddressingMode mode = std::get<1>(GetParam());
    SCOPED_TRACE(c.name);

    // Straight onto the simulated adapter's own blocks.
    const Outcome direct = RunCommand(c, mode, false, {.tapped = false});
    // Step-by-step through the tap and fault adapter with no fault set; every faulted pair below
    // is measured against this kind of run.
    const Outcome reference = RunCommand(c, mode, true, {});
    ExpectSame(direct, RunCommand(c, mode, true, {.tapped = false}), "direct");
    // The reference must succeed with no messages. Otherwise the fault runs would compare two
    // failed runs, and the loop bounds taken from it would not cover a full command.
    ASSERT_TRUE(reference.adapterError.isEmpty());
    ASSERT_TRUE(reference.messages.isEmpty()) << reference.messages.join('\n').toStdString();
    ExpectSame(RunCommand(c, mode, false, {}), reference, "no fault");

    // Spoils each byte read of the reference run once, counting from 1, and compares the block run
    // with the step-by-step run under the same spoiled read.
    for (int n = 1; n <= reference.byteReads; ++n) {
        ExpectSame(RunCommand(c, mode, false, {.spoilRead = n}),
                   RunCommand(c, mode, true, {.spoilRead = n}),
                   "byte read " + std::to_string(n) + " spoiled");
    }
    // n = 0 makes the adapter fail from its first operation. Going up to operations − 1 puts the
    // failure at every operation the clean run made.
    for (long n = 0; n < reference.operations; ++n) {
        ExpectSame(RunCommand(c, mode, false, {.failAfter = n}),
                   RunCommand(c, mode, true, {.failAfter = n}),
                   "adapter fails after " + std::to_string(n) + " operations");
    }
}

// The simulated adapter's own blocks when its after-step hook fails (a state file that cannot
// be saved) at each operation in turn: the step counts as failed, as it does alone.
TEST(BlockTrafficSimAdapter, AFailingAfterStepHookTracesAsStepByStep) {
    // The hook counts its calls from 1 and throws on call failAt. Because the count only rises
    // from 1, failAt = −1 never throws.
    const auto run = [](bool stepByStep, long failAt) {
        const std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create({}, nullptr);
        long operations = 0;
        sim::SimAdapter adapter(simulation->bus(), [&] {
            if (++operations == failAt) {
                throw AdapterError("the state file cannot be saved");
            }
        });
        TracedStack traced(adapter, stepByStep);
        Device& device = traced.stack.device();
        // The AdapterError is swallowed; only the trace is compared, since the two runs must
        // record the failed step alike.
        try {
            device.ReadEeprom(0);
            device.WriteControl(0x01);
        } catch (const AdapterError&) {
        }
        return std::make_pair(traced.trace(), operations);
    };
    // A clean step-by-step run gives the number of hook calls. The bound of 20 makes sure the two
    // commands produce enough calls for the loop to test anything.
    const long total = run(true, -1).second;
    ASSERT_GT(total, 20);
    for (long n = 1; n <= total; ++n) {
        // Block and step-by-step runs with the hook failing at the same call must leave identical
        // traces; n is printed on failure.
        EXPECT_EQ(run(false, n).first.toStdString(), run(true, n).first.toStdString()) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BlockTraffic,
    ::testing::Combine(::testing::Range(0, static_cast<int>(Commands().size())),
                       ::testing::Values(AddressingMode::SingleDevice,
                                         AddressingMode::MultipleDevices)),
    [](const ::testing::TestParamInfo<BlockTraffic::ParamType>& info) {
        // Any character that is not a letter or digit becomes '_', giving names such as
        // "read_ROM_single", since gtest parameter names may hold only letters, digits and
        // underscores.
        std::string name = Commands()[static_cast<std::size_t>(std::get<0>(info.param))].name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name +
               (std::get<1>(info.param) == AddressingMode::SingleDevice ? "_single" : "_multiple");
    });

}  // namespace
}  // namespace zv
