// The command line end to end on the simulated bus, in process, on the virtual clock: results,
// exit statuses, JSON, the refusals that send nothing.
#include "cli/Cli.h"

#include "digest/HexDigest.h"
#include "files/DataFiles.h"
#include "link/Clock.h"
#include "link/HexByte.h"
#include "link/RomCommands.h"
#include "monitor/tests/FrameSchema.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/TapAdapter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace zv::cli {
namespace {

using ::testing::HasSubstr;
using zv::testing::TapAdapter;

struct Outcome {
    int status = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
    QJsonObject record(int n = 0) const {
        return QJsonDocument::fromJson(lines().value(n).toUtf8()).object();
    }
};

QString Hex(const std::array<std::uint8_t, 8>& bytes) {
    QString text;
    for (auto b : bytes) {
        text += HexByte(b);
    }
    return text;
}

// The screen-order ID of a simulated device.
QString ScreenId(const sim::Zv3840State& chip) {
    QString text;
    for (int i = 7; i >= 0; --i) {
        text += HexByte(chip.romId[static_cast<std::size_t>(i)]);
    }
    return text;
}

class CliTest : public ::testing::Test {
protected:
    explicit CliTest(int devices = 1) {
        sim::SimOptions options;
        options.devices = devices;
        QString error;
        simulation_ = sim::Simulation::Create(options, &error);
        tap_ = std::make_unique<TapAdapter>(simulation_->adapter());
    }

    // Runs zv3840 with the arguments on the tapped simulation (--adapter sim is added).
    Outcome Run(const QStringList& arguments, bool tapped = true) {
        Outcome outcome;
        QTextStream out(&outcome.out);
        QTextStream err(&outcome.err);
        Environment env;
        env.out = &out;
        env.err = &err;
        env.clock = &clock;
        env.errIsTerminal = terminal;
        env.adapterVariable = variable;
        env.stop = &stop;
        if (tapped) {
            env.adapters = [this](const Options&) {
                ++adaptersBuilt;
                return std::make_unique<AdapterChoice>(*tap_);
            };
        }
        QStringList all{QStringLiteral("zv3840")};
        if (tapped) {
            all << QStringLiteral("--adapter") << QStringLiteral("sim");
        }
        outcome.status = cli::Run(all + arguments, env);
        out.flush();
        err.flush();
        return outcome;
    }

    sim::Zv3840State& chip(int n = 0) { return simulation_->device(n); }
    TapAdapter& tap() { return *tap_; }
    QStringList ops() const { return tap_->ops; }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A data file of the OTP with value(address) in pages 0-3 and page4(address) in page 4.
    QString OtpFile(const QString& name, int offset) {
        OtpFileData data;
        for (int a = 0; a < kOtpBlockCells; ++a) {
            data.page0_3[a] = HexByte((a + offset) & 0xFF);
        }
        for (int a = 0; a < kPage4Cells; ++a) {
            data.page4[a] = HexByte((0xA0 + a) & 0xFF);
        }
        EXPECT_FALSE(SaveOtpFile(Path(name), data));
        return Path(name);
    }

    VirtualClock clock;
    QTemporaryDir dir;
    bool terminal = false;
    QString variable;
    int adaptersBuilt = 0;
    volatile std::sig_atomic_t stop = 0;

private:
    std::unique_ptr<sim::Simulation> simulation_;
    std::unique_ptr<TapAdapter> tap_;
};

class CliThreeDevices : public CliTest {
protected:
    CliThreeDevices() : CliTest(3) {}
};

// ---- usage ----

TEST_F(CliTest, WithoutAnAdapterItNamesBothChoicesAndSendsNothing) {
    const Outcome o = Run({QStringLiteral("search")}, false);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("--adapter sim"));
    EXPECT_THAT(o.err.toStdString(), HasSubstr("--adapter serial:PORT"));
    EXPECT_TRUE(o.out.isEmpty());
}

TEST_F(CliTest, TheEnvironmentVariableChoosesTheAdapter) {
    variable = QStringLiteral("sim");
    const Outcome o = Run({QStringLiteral("--json"), QStringLiteral("search")}, false);
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(o.record().value("adapter").toString(), "sim");
}

TEST_F(CliTest, BadArgumentsExitTwoAndSendNothing) {
    const QString missing = Path(QStringLiteral("missing.otp"));
    OtpFileData holey;
    holey.page0_3.fill(QStringLiteral("00"));  // page 4 left empty: not a programmable table
    ASSERT_FALSE(SaveOtpFile(Path(QStringLiteral("holey.otp")), holey));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"--bogus", "search"}, "unknown option --bogus"},
        {{"search", "--key", "00"}, "unknown option --key"},
        {{"read", "flash"}, "otp, status or eeprom"},
        {{"read"}, "usage: read"},
        {{"auth"}, "needs --key"},
        {{"auth", "--key", "0123"}, "128 bits"},
        {{"auth", "--key", "0123456789ABCDEF0123456789ABCDEG"}, "hexadecimal"},
        {{"auth", "--key", QString(32, '0'), "--message", "12"}, "40 hexadecimal"},
        {{"auth", "--key", QString(32, '0'), "--message", QString(40, '0'), "--random"}, "exclude"},
        {{"--device", "12 34", "read", "otp"}, "16 hexadecimal"},
        {{"--device", QString(16, '0'), "--all-devices", "read", "otp"}, "exclude"},
        {{"--all-devices", "search"}, "neither"},
        {{"--device", QString(16, '0'), "read-id"}, "neither"},
        {{"--all-devices", "save", "otp", Path("all.otp")}, "one file"},
        {{"--adapter", "sim", "search"}, "more than once"},
        {{"--sim-devices", "x", "search"}, "--sim-devices"},
        {{"status-write", "07", "00", "--yes"}, "0x00 to 0x06"},
        {{"status-write", "00", "G1", "--yes"}, "G1 is not a valid hex byte"},
        {{"protect", "page9", "--yes"}, "page0..page4"},
        {{"program", "otp", missing, "--yes"}, "File Does Not Exist"},
        {{"program", "otp", Path("holey.otp"), "--yes"}, "0x00 of Page 4"},
        {{"compare", "otp"}, "usage: compare"},
        {{"program-key", "--halves", "k2", "--yes"}, "k0, k1"},
        {{"program-key", "--halves", "k1", "--message0", QString(40, '1'), "--yes"},
         "not programmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(QStringList{"--trace", Path("trace.txt")} + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_EQ(adaptersBuilt, 0) << "the adapter was not even built";
        EXPECT_TRUE(ops().isEmpty());
        EXPECT_FALSE(QFile::exists(Path("trace.txt")));
    }
}

// ---- irreversible commands ----

TEST_F(CliTest, IrreversibleCommandsSayWhatAndWhereAndSendNothingWithoutYes) {
    const QString file = OtpFile(QStringLiteral("data.otp"), 0);
    const QString id = ScreenId(chip());
    const struct {
        QStringList args;
        const char* what;
        const char* where;
    } cases[] = {
        {{"program", "otp", file}, "OTP pages 0-3 and page 4 (160 bytes)", "the single device"},
        {{"--device", id, "status-write", "0x01", "5a"},
         "status byte 0x01 with 0x5A",
         "device DEABCDEF12345609"},
        {{"--all-devices", "protect", "lockk1"},
         "the lockk1 bit (bit 7 of status byte 0x00)",
         "every device on the bus"},
        {{"program-key"}, "key halves K0 and K1", "the single device"},
        {{"program-key", "--halves", "k1"}, "key half K1", "the single device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(QStringList{"--trace", Path("trace.txt")} + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.what));
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.where));
        EXPECT_THAT(o.err.toStdString(), HasSubstr("Nothing was sent"));
        EXPECT_TRUE(ops().isEmpty());
        EXPECT_FALSE(QFile::exists(Path("trace.txt")));
    }
    EXPECT_EQ(chip().status[0], 0xFF);
    EXPECT_EQ(chip().otp[0], 0xFF);
}

// ---- reads ----

TEST_F(CliThreeDevices, SearchListsEveryIdInSearchOrderAsJsonToo) {
    const Outcome text = Run({QStringLiteral("search")});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    ASSERT_EQ(text.lines().size(), 3);
    QStringList expected;
    for (int n = 0; n < 3; ++n) {
        expected << ScreenId(chip(n));
    }
    EXPECT_THAT(text.lines(), ::testing::UnorderedElementsAreArray(expected));

    const Outcome json = Run({QStringLiteral("--json"), QStringLiteral("search")});
    ASSERT_EQ(json.lines().size(), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(json.record(n).value("rom_id").toString(), text.lines()[n]);
        EXPECT_EQ(json.record(n).value("adapter").toString(), "sim");
    }
}

TEST_F(CliTest, ReadOtpDumpsPagesThenPage4AndGivesTheJsonRecord) {
    for (int a = 0; a < 128; ++a) {
        chip().otp[a] = static_cast<std::uint8_t>(a);
    }
    chip().page4[0x1F] = 0x5A;
    const Outcome o = Run({QStringLiteral("read"), QStringLiteral("otp")});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    ASSERT_EQ(o.lines().size(), 10);
    EXPECT_EQ(o.lines()[0], "00: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(o.lines()[7].left(7), "70: 70 ");
    EXPECT_EQ(o.lines()[9].right(5), "FF 5A");
    EXPECT_TRUE(o.lines()[8].startsWith("P4 00: FF"));
    EXPECT_FALSE(clock.waits().empty()) << "the waits ran on the given clock";

    const Outcome json = Run({QStringLiteral("--json"), QStringLiteral("read"), "otp"});
    ASSERT_EQ(json.lines().size(), 1);
    const QJsonObject r = json.record();
    EXPECT_EQ(r.value("rom_id").toString(), "DEABCDEF12345609");
    EXPECT_EQ(r.value("area").toString(), "otp");
    EXPECT_EQ(r.value("adapter").toString(), "sim");
    EXPECT_EQ(r.value("bytes").toString().size(), 2 * 160);
    EXPECT_TRUE(r.value("bytes").toString().startsWith("000102"));
    EXPECT_TRUE(r.value("bytes").toString().endsWith("5A"));
}

TEST_F(CliTest, ReadEepromAndStatusDumpSixteenAndEightBytesALine) {
    chip().eeprom[3] = 0x33;
    chip().status[6] = 0x12;
    const Outcome e = Run({QStringLiteral("read"), QStringLiteral("eeprom")});
    EXPECT_EQ(e.status, 0);
    EXPECT_THAT(e.lines(),
                ::testing::ElementsAre("00: FF FF FF 33 FF FF FF FF FF FF FF FF FF FF FF FF"));
    const Outcome s = Run({QStringLiteral("read"), QStringLiteral("status")});
    EXPECT_EQ(s.status, 0);
    EXPECT_THAT(s.lines(), ::testing::ElementsAre("00: FF FF FF FF FF FF 12 FF"));
}

// ---- writes and compare ----

TEST_F(CliTest, ProgramOtpVerifiesEveryByteAndCompareFindsTheDifferences) {
    const QString file = OtpFile(QStringLiteral("data.otp"), 7);
    terminal = true;
    const Outcome o = Run({"program", "otp", file, "--yes"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(chip().otp[0], 7);
    EXPECT_EQ(chip().otp[127], (127 + 7) & 0xFF);
    EXPECT_EQ(chip().page4[0x1F], 0xBF);
    EXPECT_TRUE(ops().contains("SWITCH 1"));
    EXPECT_THAT(o.err.toStdString(), HasSubstr("] 160/160")) << "the progress bar";

    EXPECT_EQ(Run({"compare", "otp", file}).status, 0);
    const QString other = OtpFile(QStringLiteral("other.otp"), 8);
    const Outcome c = Run({"compare", "otp", other});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.lines().size(), 129);
    EXPECT_EQ(c.lines()[0], "Pages 0-3 0x00: device 07, file 08");
    EXPECT_EQ(c.lines().last(), "Failed Comparison Test");
    const Outcome j = Run({"--json", "compare", "otp", other});
    EXPECT_EQ(j.record().value("passed").toBool(), false);
    EXPECT_EQ(j.record().value("differences").toArray().size(), 128);
}

TEST_F(CliTest, WithoutATerminalThereIsNoProgressBar) {
    const Outcome o = Run({"program", "otp", OtpFile(QStringLiteral("d.otp"), 0), "--yes"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
}

TEST_F(CliTest, AReadBackThatDiffersExitsOne) {
    chip().otp[5] = 0x00;  // OTP bits only clear: 0x05 cannot become 0x0C
    const Outcome o = Run({"program", "otp", OtpFile(QStringLiteral("d.otp"), 7), "--yes"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("Address 0x05 did not program correctly."));
}

TEST_F(CliTest, SaveWritesAFileTheWindowOpensAndWriteEepromTakesItBack) {
    for (int a = 0; a < 16; ++a) {
        chip().eeprom[a] = static_cast<std::uint8_t>(0x10 + a);
    }
    ASSERT_EQ(Run({"save", "eeprom", Path("e")}).status, 0);
    const EepromFileLoad saved = LoadEepromFile(Path("e.eep"));
    ASSERT_FALSE(saved.error);
    EXPECT_EQ(saved.data.eeprom[15], "1F");
    // An existing file is kept without --yes.
    EXPECT_EQ(Run({"save", "eeprom", Path("e.eep")}).status, 2);

    chip().eeprom.fill(0x00);
    const Outcome w = Run({"write", "eeprom", Path("e.eep")});
    EXPECT_EQ(w.status, 0) << w.err.toStdString();
    EXPECT_EQ(chip().eeprom[15], 0x1F);
    EXPECT_FALSE(ops().contains("SWITCH 1"));
}

TEST_F(CliTest, StatusWriteAndProtectProgramAndVerify) {
    const Outcome s = Run({"status-write", "0x01", "5a", "--yes"});
    EXPECT_EQ(s.status, 0) << s.err.toStdString();
    EXPECT_EQ(chip().status[1], 0x5A);
    const Outcome p = Run({"--json", "protect", "page2", "--yes"});
    EXPECT_EQ(p.status, 0) << p.err.toStdString();
    EXPECT_EQ(chip().status[0], 0xFB);
    EXPECT_EQ(p.record().value("status0").toString(), "FB");
    // 0x5A cannot turn into 0xFF: bits only clear.
    const Outcome again = Run({"status-write", "01", "FF", "--yes"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err.toStdString(), HasSubstr("Data was not programmed correctly."));
}

// ---- auth and program-key ----

TEST_F(CliTest, AuthPassesWithTheDevicesKeyAndFailsWithAnother) {
    const QString key = Hex(chip().k1) + Hex(chip().k0);  // fresh: all ones
    const QString message = QStringLiteral("00112233445566778899AABBCCDDEEFF01234567");
    const Outcome ok = Run({"--json", "auth", "--key", key, "--message", message});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    const QJsonObject r = ok.record();
    EXPECT_EQ(r.value("authenticated").toBool(), true);
    EXPECT_EQ(r.value("host_digest").toString(), KeyedDigest(key, message));
    EXPECT_EQ(r.value("device_digest").toString(), r.value("host_digest").toString());

    const Outcome bad = Run({"auth", "--key", QString(32, '0'), "--random"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.lines().last(), "Authentication Failed");
}

TEST_F(CliTest, ProgramKeyOnAHalfProgrammedWithoutItsLockSaysTheKeyDiffers) {
    chip().k0 = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};  // an earlier PROGK0
    const Outcome o = Run({"program-key", "--yes"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("The device's key differs from the key shown"));
    EXPECT_EQ(o.lines().size(), 1) << "the key is still printed";
}

TEST_F(CliThreeDevices, AllDevicesProgramKeyThenEachKeyAuthenticatesItsDeviceOnly) {
    const Outcome o = Run({"--all-devices", "program-key", "--yes"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    ASSERT_EQ(o.lines().size(), 3);
    QStringList keys;
    for (const QString& line : o.lines()) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2);
        keys << parts[1];
        EXPECT_EQ(keys.last().size(), 32);
    }
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QString id = o.lines()[n].split(' ')[0];
        EXPECT_EQ(Run({"--device", id, "auth", "--key", keys[n]}).status, 0) << n;
        EXPECT_EQ(Run({"--device", id, "auth", "--key", keys[(n + 1) % 3]}).status, 1) << n;
    }
}

TEST_F(CliThreeDevices, AFailingDeviceDoesNotStopTheOthers) {
    chip(1).status[0] = 0xBF;  // K0 locked on one device
    const Outcome o = Run({"--all-devices", "--json", "program-key", "--yes"});
    EXPECT_EQ(o.status, 1);
    ASSERT_EQ(o.lines().size(), 3);
    int verified = 0;
    for (int n = 0; n < 3; ++n) {
        verified += o.record(n).value("verified").toBool() ? 1 : 0;
    }
    EXPECT_EQ(verified, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("K0 is locked on the device"));
}

// ---- the state file, the trace and the adapter ----

TEST_F(CliTest, StateFileKeepsTheKeysAndTheTraceLogsTheRun) {
    const QString state = Path(QStringLiteral("state.json"));
    const QString trace = Path(QStringLiteral("trace.txt"));
    const Outcome made = Run({"--adapter", "sim", "--sim-devices", "3", "--sim-state", state,
                              "--all-devices", "program-key", "--yes"},
                             false);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    ASSERT_EQ(made.lines().size(), 3);
    for (const QString& line : made.lines()) {
        const QStringList parts = line.split(' ');
        EXPECT_EQ(Run({"--adapter", "sim", "--sim-state", state, "--trace", trace, "--device",
                       parts[0], "auth", "--key", parts[1]},
                      false)
                      .status,
                  0);
        QFile log(trace);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(log.readAll());
        EXPECT_THAT(text.toStdString(), HasSubstr(" W 55"));  // match ROM
        EXPECT_THAT(text.toStdString(), HasSubstr(" W DD"));  // digest read
    }
}

TEST_F(CliThreeDevices, AnAdapterErrorExitsThreeAndStopsTheRun) {
    int reads = 0;
    tap().onReadByte = [&reads](const QStringList&, int value) -> int {
        if (++reads > 100) {
            throw AdapterError("the port has gone");
        }
        return value;
    };
    const Outcome o = Run({"--all-devices", "read", "otp"});
    EXPECT_EQ(o.status, 3);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("Adapter error: the port has gone"));
    EXPECT_TRUE(o.out.isEmpty()) << "no device's read completed";
}

// Ctrl-C while the programming voltage is on: the pulse runs its full time and is switched off,
// and the run ends at its next wait.
TEST_F(CliTest, AStopDuringAPulseEndsTheRunWithThePulseOff) {
    clock.onHold = [this] {
        if (ops().count("SWITCH 1") == 3) {
            stop = 1;
        }
    };
    const Outcome o = Run({"program", "otp", OtpFile(QStringLiteral("d.otp"), 0), "--yes"});
    clock.onHold = nullptr;
    EXPECT_EQ(o.status, kInterrupted);
    EXPECT_EQ(ops().count("SWITCH 1"), 3);
    EXPECT_EQ(ops().last(), "SWITCH 0");
    EXPECT_EQ(chip().otp[2], 2) << "the byte whose pulse ran is programmed";
    EXPECT_THAT(o.err.toStdString(), HasSubstr("the programming pulse is off"));
}

TEST_F(CliTest, ATraceThatCannotBeWrittenIsReportedOnceAndTheCommandGoesOn) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Outcome o = Run({"--trace", "/dev/full", "read", "status"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_EQ(o.lines().size(), 1);
}

TEST_F(CliTest, AnAdapterThatDoesNotOpenExitsThreeWithTheUsbError) {
    const Outcome o = Run({"--adapter", "serial:/nonexistent/port", "search"}, false);
    EXPECT_EQ(o.status, 3);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("USB Error."));
}

// ---- decoding a trace ----

TEST_F(CliTest, DecodeNeedsNoAdapterAndNamesTheFramesOfARecordedTrace) {
    const QString trace = Path(QStringLiteral("trace.txt"));
    ASSERT_EQ(Run({"--trace", trace, "read-id"}).status, 0);
    const int sent = ops().size();

    const Outcome text = Run({"decode", trace}, /*tapped=*/false);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(ops().size(), sent);  // no bus touched
    ASSERT_FALSE(text.lines().isEmpty());
    const QString readRom = text.lines().filter(QStringLiteral("Read ROM")).value(0);
    EXPECT_THAT(readRom.toStdString(), HasSubstr("DE AB CD EF 12 34 56 09"));
    EXPECT_THAT(readRom.toStdString(), HasSubstr("ok"));

    const Outcome steps = Run({"decode", trace, "--steps"}, false);
    EXPECT_EQ(steps.status, 0);
    EXPECT_GT(steps.lines().size(), text.lines().size());
    EXPECT_FALSE(steps.lines().filter(QStringLiteral("R 09")).isEmpty());

    // --json: each frame as data, numbered, then the run's record.
    const Outcome json = Run({"--json", "decode", trace, "--steps"}, false);
    EXPECT_EQ(json.status, 0);
    ASSERT_EQ(json.lines().size(), text.lines().size() + 1);
    QJsonObject readId;
    for (int n = 0; n + 1 < json.lines().size(); ++n) {
        const QJsonObject frame = json.record(n);
        EXPECT_EQ(frame["frame"], n + 1);
        EXPECT_EQ(monitor::testing::FrameSchemaProblems(frame, true), QStringList()) << n;
        if (frame["rom"]["command"] == "read rom") {
            readId = frame;
        }
    }
    EXPECT_EQ(readId["rom"].toObject()["rom_id"], "DEABCDEF12345609");
    EXPECT_EQ(readId["rom"].toObject()["id_crc"].toObject()["ok"], true);
    EXPECT_EQ(readId["rom"].toObject()["presence"], QJsonValue());  // a trace file does not say
    EXPECT_EQ(readId["failed"], false);
    const QJsonObject run = json.record(json.lines().size() - 1);
    EXPECT_EQ(run["frames"], json.lines().size() - 1);
    EXPECT_EQ(run["failed_frames"], 0);
    EXPECT_EQ(run["file"], trace);
    EXPECT_EQ(run["status"], 0);

    // Ctrl-C stops a long decode at the next frame.
    stop = 1;
    const Outcome stopped = Run({"decode", trace}, false);
    stop = 0;
    EXPECT_EQ(stopped.status, kInterrupted);
    EXPECT_FALSE(stopped.out.contains("Reset"));  // no frame printed
    EXPECT_THAT(stopped.err.toStdString(),
                HasSubstr("stopped after 0 frames of " + trace.toStdString()));
}

TEST_F(CliTest, DecodeRefusesWhatIsNotATraceFileWithExitTwo) {
    const QString junk = Path(QStringLiteral("junk.txt"));
    ASSERT_TRUE(zv::testing::WriteFile(junk, "0.000 RESET\nnot a trace line\n"));
    const struct {
        const char* what;
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {"missing", {"decode", Path("none.txt")}, 2, "no such file"},
        {"a folder", {"decode", dir.path()}, 2, "not a regular file"},
        {"a device that never ends", {"decode", "/dev/zero"}, 2, "not a regular file"},
        {"no file named", {"decode"}, 2, "usage: decode TRACE"},
        {"a line that is not one", {"decode", junk}, 0, "line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Run(c.args, false);
        EXPECT_EQ(o.status, c.status);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
    }
    EXPECT_EQ(adaptersBuilt, 0);
}

}  // namespace
}  // namespace zv::cli
