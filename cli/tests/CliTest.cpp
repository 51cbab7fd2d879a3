// The command line end to end on the simulated bus, in process, on the virtual clock: results,
// exit statuses, JSON, the refusals that send nothing.
#include "cli/tests/CliRig.h"

#include "digest/HexDigest.h"
#include "link/RomCommands.h"
#include "monitor/tests/FrameSchema.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/TapAdapter.h"
#include "testing/VcdReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace zv::cli {
namespace {

using ::testing::HasSubstr;

using testing::CliThreeDevices;
using testing::Hex;
using testing::Outcome;
using testing::ScreenId;
using CliTest = testing::CliRig;

// ---- usage ----

TEST_F(CliTest, WithoutAnAdapterItNamesBothChoicesAndSendsNothing) {
    // With `tapped` false the rig neither adds "--adapter sim" nor installs its adapter factory,
    // and `variable` is empty, so the run has no adapter to choose and must refuse with exit 2.
    const Outcome o = Run({QStringLiteral("search")}, false);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("--adapter sim"));
    EXPECT_THAT(o.err.toStdString(), HasSubstr("--adapter serial:PORT"));
    EXPECT_TRUE(o.out.isEmpty());
}

// With no --adapter argument, the adapter name comes only from the environment variable passed in
// `Environment::adapterVariable`.
TEST_F(CliTest, TheEnvironmentVariableChoosesTheAdapter) {
    variable = QStringLiteral("sim");
    // Untapped, so the run does not go through the rig's tap adapter and `adaptersBuilt` stays 0;
    // the record's "adapter" field shows what the variable picked.
    const Outcome o = Run({QStringLiteral("--json"), QStringLiteral("search")}, false);
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(o.record().value("adapter").toString(), "sim");
}

// Each case must be refused before the adapter is built: exit 2, the message on stderr, nothing on
// stdout, no bus traffic and no trace file.
TEST_F(CliTest, BadArgumentsExitTwoAndSendNothing) {
    const QString missing = Path(QStringLiteral("missing.otp"));
    OtpFileData holey;
    holey.page0_3.fill(QStringLiteral("00"));  // page 4 left empty: not a programmable table
    // `SaveOtpFile` returns a false value on success, the same way `CliRig::OtpFile` checks it.
    ASSERT_FALSE(SaveOtpFile(Path(QStringLiteral("holey.otp")), holey));
    // An EEPROM file and an OTP file are made so that each command can be handed the other kind
    // and refuse it by content.
    const QString eeprom = EepromFile(QStringLiteral("data.eep"), 0x10);
    const QString otp = OtpFile(QStringLiteral("data.otp"), 0);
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
        {{"auth"}, "needs a key"},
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
        // What is wrong with what was given, named.
        {{"program", "otp", dir.path(), "--yes"}, "is a folder, not a data file"},
        {{"compare", "eeprom", dir.path()}, "is a folder, not a data file"},
        {{"program", "otp", eeprom, "--yes"}, "not an OTP data file"},
        {{"compare", "otp", eeprom}, "not an OTP data file"},
        {{"write", "eeprom", otp}, "not an EEPROM data file"},
        {{"compare", "eeprom", otp}, "not an EEPROM data file"},
        {{"--device", "DFABCDEF12345609", "read", "otp"}, "not a valid ROM ID"},
        {{"--device", "DEABCDEF1234560", "read", "otp"}, "16 hexadecimal digits"},
        {{"--expect", "2", "read", "otp"}, "--all-devices"},
        {{"--all-devices", "--expect", "two", "read", "otp"}, "number of devices"},
    };
    // Every case runs on a tapped rig, so "--adapter sim" is already in front of the arguments.
    // That is why the case that repeats it is refused with "more than once".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The trace path is passed on purpose: if a refused run opened its trace, the file would
        // exist and the check below would fail.
        const Outcome o = Run(QStringList{"--trace", Path("trace.txt")} + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
        EXPECT_TRUE(o.out.isEmpty());
        // `adaptersBuilt` counts calls to the rig's factory, so 0 shows that parsing and file
        // checks refused the run before any adapter existed.
        EXPECT_EQ(adaptersBuilt, 0) << "the adapter was not even built";
        EXPECT_TRUE(ops().isEmpty());
        // The trace file is only created once a run gets as far as the bus. A refusal must leave
        // none behind.
        EXPECT_FALSE(QFile::exists(Path("trace.txt")));
    }
}

// ---- irreversible commands ----

TEST_F(CliTest, IrreversibleCommandsSayWhatAndWhereAndSendNothingWithoutYes) {
    // Offset 0 gives a valid, complete OTP table, so the only reason left to refuse is the missing
    // --yes.
    const QString file = OtpFile(QStringLiteral("data.otp"), 0);
    // The screen-order ID of device 0 is the "DEABCDEF12345609" that the status-write case expects
    // stderr to name.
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
    // None of the cases has --yes. Each must describe what would be written and to which devices,
    // then stop with exit 2.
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
    // Fresh devices read 0xFF. Bytes still 0xFF after all five refusals show that nothing was
    // programmed.
    EXPECT_EQ(chip().status[0], 0xFF);
    EXPECT_EQ(chip().otp[0], 0xFF);
}

// ---- reads ----

TEST_F(CliThreeDevices, SearchListsEveryIdInSearchOrderAsJsonToo) {
    // The tap log is cleared so that the text run's operations can be compared with the JSON
    // run's, one for one.
    tap().ops.clear();
    const Outcome text = Run({QStringLiteral("search")});
    const QStringList textOps = ops();
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    ASSERT_EQ(text.lines().size(), 3);
    QStringList expected;
    for (int n = 0; n < 3; ++n) {
        expected << ScreenId(chip(n));
    }
    // Devices are matched as a set, because the search finds them in its own order, not by
    // simulation index.
    EXPECT_THAT(text.lines(), ::testing::UnorderedElementsAreArray(expected));

    tap().ops.clear();
    const Outcome json = Run({QStringLiteral("--json"), QStringLiteral("search")});
    // The JSON run must produce exactly the same bus operations as the text run: the records are
    // built from the search results alone.
    EXPECT_EQ(ops(), textOps) << "the records need nothing sent beyond the search";
    ASSERT_EQ(json.lines().size(), 3);
    for (int n = 0; n < 3; ++n) {
        // JSON record n and text line n hold the same ID, so both outputs list the devices in the
        // same search order.
        EXPECT_EQ(json.record(n).value("rom_id").toString(), text.lines()[n]);
        EXPECT_EQ(json.record(n).value("adapter").toString(), "sim");
    }
}

// The tap logs each byte written as "W xx". Exactly one "W 33" is the single read-ROM command byte
// this run should send.
TEST_F(CliTest, ReadIdAsJsonSendsOneReadRom) {
    const Outcome o = Run({QStringLiteral("--json"), QStringLiteral("read-id")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(ops().count("W 33"), 1);
    EXPECT_EQ(o.record()["rom_id"], "DEABCDEF12345609");
}

// OTP bytes 0-127 are set to their own address, and page-4 byte 0x1F to 0x5A, so both the position
// and the order of the dump can be checked.
TEST_F(CliTest, ReadOtpDumpsPagesThenPage4AndGivesTheJsonRecord) {
    for (int a = 0; a < 128; ++a) {
        chip().otp[a] = static_cast<std::uint8_t>(a);
    }
    chip().page4[0x1F] = 0x5A;
    const Outcome o = Run({QStringLiteral("read"), QStringLiteral("otp")});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    // 128 OTP bytes at 16 per line make 8 lines, and page 4's 32 bytes make 2 more, "P4"-prefixed:
    // 10 in all.
    ASSERT_EQ(o.lines().size(), 10);
    EXPECT_EQ(o.lines()[0], "00: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(o.lines()[7].left(7), "70: 70 ");
    // The last page-4 line ends with byte 0x1E (still FF) and then 0x1F (0x5A).
    EXPECT_EQ(o.lines()[9].right(5), "FF 5A");
    EXPECT_TRUE(o.lines()[8].startsWith("P4 00: FF"));
    // A non-empty wait list shows that the run's delays went through the rig's virtual clock
    // rather than real time.
    EXPECT_FALSE(clock.waits().empty()) << "the waits ran on the given clock";

    const Outcome json = Run({QStringLiteral("--json"), QStringLiteral("read"), "otp"});
    ASSERT_EQ(json.lines().size(), 1);
    const QJsonObject r = json.record();
    EXPECT_EQ(r.value("rom_id").toString(), "DEABCDEF12345609");
    EXPECT_EQ(r.value("area").toString(), "otp");
    EXPECT_EQ(r.value("adapter").toString(), "sim");
    // 128 + 32 = 160 bytes in the record's hex string, at two digits per byte: 320 characters,
    // starting with the OTP and ending with page 4.
    EXPECT_EQ(r.value("bytes").toString().size(), 2 * 160);
    EXPECT_TRUE(r.value("bytes").toString().startsWith("000102"));
    EXPECT_TRUE(r.value("bytes").toString().endsWith("5A"));
}

// EEPROM holds 16 bytes and the status area 8, so each dump fits on one line.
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
    // Offset 7 puts (a + 7) & 0xFF at OTP address a and 0xA0 + a in page 4. So otp[127] = 134 and
    // page4[0x1F] = 0xBF.
    const QString file = OtpFile(QStringLiteral("data.otp"), 7);
    // `terminal` sets `errIsTerminal`, which is what turns on the progress bar on stderr.
    terminal = true;
    const Outcome o = Run({"program", "otp", file, "--yes"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(chip().otp[0], 7);
    EXPECT_EQ(chip().otp[127], (127 + 7) & 0xFF);
    EXPECT_EQ(chip().page4[0x1F], 0xBF);
    // "SWITCH 1" in the log shows that the programming voltage was applied for the OTP writes.
    EXPECT_TRUE(ops().contains("SWITCH 1"));
    EXPECT_THAT(o.err.toStdString(), HasSubstr("] 160/160")) << "the progress bar";

    EXPECT_EQ(Run({"compare", "otp", file}).status, 0);
    // Offset 8 changes every one of the 128 page-0-3 bytes by one, while page 4 (0xA0 + a in both
    // files) still matches. That gives 128 difference lines plus the failure line: 129.
    const QString other = OtpFile(QStringLiteral("other.otp"), 8);
    const Outcome c = Run({"compare", "otp", other});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.lines().size(), 129);
    // Address 0 holds 7 on the device and 8 in the other file.
    EXPECT_EQ(c.lines()[0], "Pages 0-3 0x00: device 07, file 08");
    EXPECT_EQ(c.lines().last(), "Failed Comparison Test");
    const Outcome j = Run({"--json", "compare", "otp", other});
    EXPECT_EQ(j.record().value("passed").toBool(), false);
    EXPECT_EQ(j.record().value("differences").toArray().size(), 128);
}

// `terminal` keeps its default of false here, so a successful program run writes nothing at all to
// stderr.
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
    // The record names that byte, and counts only the five before it as verified (it said 6 and
    // "06": the failed byte had been counted).
    const Outcome j =
        Run({"--json", "program", "otp", OtpFile(QStringLiteral("d.otp"), 7), "--yes"});
    // Addresses 0 to 4 read back correctly before address 5 failed, so 5 bytes count as verified.
    EXPECT_EQ(j.record()["bytes_verified"], 5);
    EXPECT_EQ(j.record()["error"].toObject()["address"], "05");
    EXPECT_EQ(j.record()["error"].toObject()["area"], "otp");
}

TEST_F(CliTest, SaveWritesAFileTheWindowOpensAndWriteEepromTakesItBack) {
    for (int a = 0; a < 16; ++a) {
        chip().eeprom[a] = static_cast<std::uint8_t>(0x10 + a);
    }
    // The file is named "e" without an extension, and the next line loads "e.eep", so save adds
    // the EEPROM extension itself.
    ASSERT_EQ(Run({"save", "eeprom", Path("e")}).status, 0);
    const EepromFileLoad saved = LoadEepromFile(Path("e.eep"));
    ASSERT_FALSE(saved.error);
    EXPECT_EQ(saved.data.eeprom[15], "1F");
    // An existing file is kept without --yes.
    EXPECT_EQ(Run({"save", "eeprom", Path("e.eep")}).status, 2);

    // The EEPROM is cleared to 0x00 so that the write-back is the only way byte 15 can hold 0x1F
    // again.
    chip().eeprom.fill(0x00);
    const Outcome w = Run({"write", "eeprom", Path("e.eep")});
    EXPECT_EQ(w.status, 0) << w.err.toStdString();
    EXPECT_EQ(chip().eeprom[15], 0x1F);
    // An EEPROM write never turns on the programming voltage; only the OTP-type writes do.
    EXPECT_FALSE(ops().contains("SWITCH 1"));
}

TEST_F(CliTest, StatusWriteAndProtectProgramAndVerify) {
    const Outcome s = Run({"status-write", "0x01", "5a", "--yes"});
    EXPECT_EQ(s.status, 0) << s.err.toStdString();
    EXPECT_EQ(chip().status[1], 0x5A);
    // Protecting page2 clears bit 2 of status byte 0x00: 0xFF & ~0x04 = 0xFB. The record reports
    // the byte read back as "FB".
    const Outcome p = Run({"--json", "protect", "page2", "--yes"});
    EXPECT_EQ(p.status, 0) << p.err.toStdString();
    EXPECT_EQ(chip().status[0], 0xFB);
    EXPECT_EQ(p.record().value("status0").toString(), "FB");
    // 0x5A cannot turn into 0xFF: bits only clear.
    const Outcome again = Run({"status-write", "01", "FF", "--yes"});
    // The request asks to set bits that are already clear, so the read-back differs and the run
    // exits 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err.toStdString(), HasSubstr("Data was not programmed correctly."));
}

// ---- auth and program-key ----

TEST_F(CliTest, AuthPassesWithTheDevicesKeyAndFailsWithAnother) {
    const QString key = Hex(chip().k1) + Hex(chip().k0);  // fresh: all ones
    const QString message = QStringLiteral("00112233445566778899AABBCCDDEEFF01234567");
    // The key is 32 hex digits, K1 first and then K0, and the message is 40 hex digits, as the
    // usage refusals require.
    const Outcome ok = Run({"--json", "auth", "--key", key, "--message", message});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    const QJsonObject r = ok.record();
    EXPECT_EQ(r.value("authenticated").toBool(), true);
    // `KeyedDigest` computes on the host the digest the CLI should get for this key and message.
    // The device's digest must equal it.
    EXPECT_EQ(r.value("host_digest").toString(), KeyedDigest(key, message));
    EXPECT_EQ(r.value("device_digest").toString(), r.value("host_digest").toString());

    // The key differs from the fresh device's key, and --random makes the CLI pick the message
    // itself. The digests differ, so the run exits 1.
    const Outcome bad = Run({"auth", "--key", QString(32, '0'), "--random"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.lines().last(), "Authentication Failed");
}

TEST_F(CliTest, ProgramKeyOnAHalfProgrammedWithoutItsLockSaysTheKeyDiffers) {
    // K0 holds a value but its lock bit in status byte 0x00 is still set, so program-key cannot
    // make K0 match the key it generated.
    chip().k0 = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};  // an earlier PROGK0
    const Outcome o = Run({"program-key", "--yes"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("The device's key differs from the key shown"));
    // The key is still printed, marked on its own line: "KEY unverified".
    const QStringList last = o.lines().last().split(' ');
    ASSERT_EQ(last.size(), 2) << o.out.toStdString();
    EXPECT_EQ(last[0].size(), 32);
    EXPECT_EQ(last[1], "unverified");
}

// Each device gets its own generated key. The key printed for one device must authenticate that
// device and fail on the next one.
TEST_F(CliThreeDevices, AllDevicesProgramKeyThenEachKeyAuthenticatesItsDeviceOnly) {
    const Outcome o = Run({"--all-devices", "program-key", "--yes"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    // Per device: each half programmed, each half locked, then "ROMID KEY".
    const QStringList keyLines =
        o.lines().filter(QRegularExpression("^[0-9A-F]{16} [0-9A-F]{32}$"));
    ASSERT_EQ(keyLines.size(), 3) << o.out.toStdString();
    // Five lines per device (two halves programmed, two locked, one "ROMID KEY" line), for three
    // devices: 15.
    EXPECT_EQ(o.lines().size(), 3 * 5);
    QStringList keys;
    for (const QString& line : keyLines) {
        keys << line.split(' ')[1];
    }
    // Putting the keys in a set leaves three entries only if every device got a different key.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QString id = keyLines[n].split(' ')[0];
        EXPECT_EQ(Run({"--device", id, "auth", "--key", keys[n]}).status, 0) << n;
        // `(n + 1) % 3` wraps around, so device 2 is tried with key 0.
        EXPECT_EQ(Run({"--device", id, "auth", "--key", keys[(n + 1) % 3]}).status, 1) << n;
    }
}

TEST_F(CliThreeDevices, AFailingDeviceDoesNotStopTheOthers) {
    // 0xBF is 0xFF with bit 6 clear, which the run reads as K0 locked on device 1.
    chip(1).status[0] = 0xBF;  // K0 locked on one device
    const Outcome o = Run({"--all-devices", "--json", "program-key", "--yes"});
    // One device failing makes the exit status 1. The other two are still programmed and get their
    // own result records.
    EXPECT_EQ(o.status, 1);
    const QList<QJsonObject> results = o.records();
    ASSERT_EQ(results.size(), 3);
    int verified = 0;
    for (const QJsonObject& r : results) {
        verified += r.value("verified").toBool() ? 1 : 0;
        if (r.value("rom_id").toString() == ScreenId(chip(1))) {
            EXPECT_EQ(r.value("error").toObject().value("code").toString(), "key locked");
            EXPECT_EQ(r.value("key"), QJsonValue()) << "nothing was programmed";
            // The halves as the lock byte read: K0 locked before the run, K1 open; neither sent.
            const QJsonArray halves = r.value("halves").toArray();
            ASSERT_EQ(halves.size(), 2);
            for (int h = 0; h < 2; ++h) {
                const QJsonObject half = halves[h].toObject();
                EXPECT_EQ(half.value("locked"), QJsonValue(h == 0)) << h;
                EXPECT_EQ(half.value("programmed"), QJsonValue(false)) << h;
                EXPECT_EQ(half.value("value"), QJsonValue()) << h;
            }
        }
    }
    // Only the device with the locked half is unverified.
    EXPECT_EQ(verified, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("K0 is locked on the device"));
}

// ---- the state file, the trace and the adapter ----

TEST_F(CliTest, StateFileKeepsTheKeysAndTheTraceLogsTheRun) {
    const QString state = Path(QStringLiteral("state.json"));
    const QString trace = Path(QStringLiteral("trace.txt"));
    // Untapped, so the adapter is named explicitly. The simulation with three devices is kept in
    // the state file, so the keys programmed here outlive this run.
    const Outcome made = Run({"--adapter", "sim", "--sim-devices", "3", "--sim-state", state,
                              "--all-devices", "program-key", "--yes"},
                             false);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QStringList keyLines =
        made.lines().filter(QRegularExpression("^[0-9A-F]{16} [0-9A-F]{32}$"));
    ASSERT_EQ(keyLines.size(), 3);
    for (const QString& line : keyLines) {
        const QStringList parts = line.split(' ');
        // Each auth run opens the same state file and matches one device by its ID, so passing
        // proves that the key was stored there.
        EXPECT_EQ(Run({"--adapter", "sim", "--sim-state", state, "--trace", trace, "--device",
                       parts[0], "auth", "--key", parts[1]},
                      false)
                      .status,
                  0);
        QFile log(trace);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(log.readAll());
        // "W 55" and "W DD" are the bytes written for match ROM and the digest read, as logged in
        // the trace text.
        EXPECT_THAT(text.toStdString(), HasSubstr(" W 55"));  // match ROM
        EXPECT_THAT(text.toStdString(), HasSubstr(" W DD"));  // digest read
    }
}

TEST_F(CliThreeDevices, AnAdapterErrorExitsThreeAndStopsTheRun) {
    int reads = 0;
    // The hook passes the first 100 byte reads through unchanged, then throws an `AdapterError`,
    // as if the port vanished partway through the first device's read.
    tap().onReadByte = [&reads](const QStringList&, int value) -> int {
        if (++reads > 100) {
            throw AdapterError("the port has gone");
        }
        return value;
    };
    const Outcome o = Run({"--all-devices", "--json", "read", "otp"});
    // An adapter error gives exit 3 and ends the whole run rather than moving on to the next
    // device.
    EXPECT_EQ(o.status, 3);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("Adapter error: the port has gone"));
    // The device being read says why; the two after it were not reached.
    const QList<QJsonObject> records = o.records();
    ASSERT_EQ(records.size(), 3) << o.out.toStdString();
    EXPECT_EQ(records[0]["status"], 3);
    EXPECT_EQ(records[0]["error"].toObject()["code"], "adapter error");
    EXPECT_THAT(records[0]["error"].toObject()["message"].toString().toStdString(),
                HasSubstr("the port has gone"));
    // The first device's "bytes" is null because its read was cut off before completing.
    EXPECT_EQ(records[0]["bytes"], QJsonValue()) << "no read completed";
    for (int n = 1; n < 3; ++n) {
        EXPECT_EQ(records[n]["status"], 3);
        EXPECT_EQ(records[n]["error"].toObject()["code"], "not reached");
        EXPECT_EQ(records[n]["area"], "otp");
    }
    QSet<QString> ids;
    for (const QJsonObject& r : records) {
        ids << r["rom_id"].toString();
    }
    EXPECT_EQ(ids.size(), 3) << "every device named once";
}

// Ctrl-C while the programming voltage is on: the pulse runs its full time and is switched off,
// and the run ends at its next wait, saying how many bytes it programmed and verified (the third
// is programmed but its read-back never came).
TEST_F(CliTest, AStopDuringAPulseEndsTheRunWithThePulseOff) {
    // An offset-0 file makes the byte at address 2 equal to 2, which the check after the stop
    // relies on.
    const QString file = OtpFile(QStringLiteral("d.otp"), 0);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        // The device is made fresh again, with the same ID, so the text pass and the JSON pass
        // both program from erased OTP.
        chip() = sim::Zv3840State::Fresh(chip().romId);
        tap().ops.clear();
        stop = 0;
        // The hook runs on the clock's holds. Once the third "SWITCH 1" is logged (the pulse for
        // address 2), it requests a stop while the voltage is on.
        clock.onHold = [this] {
            if (ops().count("SWITCH 1") == 3) {
                stop = 1;
            }
        };
        const Outcome o = Run(json ? QStringList{"--json", "program", "otp", file, "--yes"}
                                   : QStringList{"program", "otp", file, "--yes"});
        // The hook is cleared so that later runs of the rig are not stopped by it.
        clock.onHold = nullptr;
        EXPECT_EQ(o.status, kInterrupted);
        EXPECT_EQ(ops().count("SWITCH 1"), 3);
        // The last bus operation is a switch-off, so the stop never leaves the voltage on.
        EXPECT_EQ(ops().last(), "SWITCH 0");
        EXPECT_EQ(chip().otp[2], 2) << "the byte whose pulse ran is programmed";
        EXPECT_THAT(o.err.toStdString(), HasSubstr("the programming pulse is off"));
        if (json) {
            // Addresses 0 and 1 were read back before the stop. Address 2 was pulsed but not read
            // back, so 2 are verified.
            EXPECT_EQ(o.record()["bytes_verified"], 2);
            EXPECT_EQ(o.record()["error"].toObject()["code"], "interrupted");
        } else {
            EXPECT_EQ(o.lines(),
                      QStringList{"otp 160 bytes from " + file + ": stopped after 2 verified"});
        }
    }
}

TEST_F(CliTest, ATraceThatCannotBeWrittenIsReportedOnceAndTheCommandGoesOn) {
    // Writes to /dev/full fail for lack of space, so every trace write fails while the command
    // itself still runs.
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Outcome o = Run({"--trace", "/dev/full", "read", "status"});
    EXPECT_EQ(o.status, 0);
    // A single newline on stderr means the failing trace was reported once, not once per write.
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_EQ(o.lines().size(), 1);
}

// The window's "USB Error. Insure USB cable..." says nothing of what was given: the message names
// the port or the state file and what is wrong with it.
TEST_F(CliTest, AnAdapterThatDoesNotOpenExitsThreeNamingWhatWasGiven) {
    const QString state = Path(QStringLiteral("state.json"));
    // The state file is not valid JSON, so the simulated adapter cannot be built from it.
    ASSERT_TRUE(zv::testing::WriteFile(state, "{ not json"));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--adapter", "serial:/nonexistent/port", "search"}, "/nonexistent/port"},
        {{"--adapter", "sim", "--sim-state", state, "search"}, "state.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(QStringList{"--json"} + c.args, false);
        EXPECT_EQ(o.status, 3);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(o.err.toStdString(), ::testing::Not(HasSubstr("USB Error")));
        // The adapter never opened, so there is no device ID for the record to carry, and the code
        // says "no adapter".
        EXPECT_EQ(o.record()["error"].toObject()["code"], "no adapter");
        EXPECT_EQ(o.record()["rom_id"], QJsonValue());
    }
}

// ---- decoding a trace ----

TEST_F(CliTest, DecodeNeedsNoAdapterAndNamesTheFramesOfARecordedTrace) {
    const QString trace = Path(QStringLiteral("trace.txt"));
    // A read-id run on the tapped rig records a trace file for decode to read.
    ASSERT_EQ(Run({"--trace", trace, "read-id"}).status, 0);
    const int sent = ops().size();

    const Outcome text = Run({"decode", trace}, /*tapped=*/false);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    // Decode runs untapped and the tap's op count does not change: it reads the file only, never
    // the bus.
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
    // Each text line is one decoded frame. In JSON each frame becomes a record, plus one final
    // result record.
    ASSERT_EQ(json.lines().size(), text.lines().size() + 1);
    QJsonObject readId;
    for (int n = 0; n + 1 < json.lines().size(); ++n) {
        const QJsonObject frame = json.record(n);
        EXPECT_EQ(frame["record"], "frame");
        // Frame records are numbered from 1, so record n is frame n + 1.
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
    EXPECT_EQ(run["record"], "result");
    EXPECT_EQ(run["command"], "decode");
    EXPECT_EQ(run["ok"], true);
    // "frames" counts every record except the closing result.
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
    // `ExpectRefusals` runs each case untapped, so none of them can reach a bus.
    ExpectRefusals({
        {"missing", {"decode", Path("none.txt")}, 2, "no such file"},
        {"a folder", {"decode", dir.path()}, 2, "not a regular file"},
        {"a device that never ends", {"decode", "/dev/zero"}, 2, "not a regular file"},
        {"no file named", {"decode"}, 2, "usage: decode TRACE"},
        {"a line that is not one", {"decode", junk}, 0, "line 2"},
    });
    EXPECT_EQ(adaptersBuilt, 0);
}

// ---- the traffic as a waveform ----

TEST_F(CliTest, DecodeVcdWritesTheTracedTrafficAsAWaveformForItsOwnerOnly) {
    const QString trace = Path(QStringLiteral("trace.txt"));
    // A status read gives a short trace for the waveform: reset, skip ROM, the command and 8
    // status bytes, as the comment below lists.
    ASSERT_EQ(Run({"--trace", trace, "read", "status"}).status, 0);
    const int sent = ops().size();

    const QString vcd = Path(QStringLiteral("bus.vcd"));
    // With --vcd, decode prints no frames, only the single "saved" line.
    const Outcome text = Run({"decode", "--vcd", vcd, trace}, false);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(ops().size(), sent);  // no bus touched
    ASSERT_EQ(text.lines().size(), 1);
    EXPECT_THAT(text.lines()[0].toStdString(), ::testing::StartsWith("saved " + vcd.toStdString()));
    QFile file(vcd);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The waveform file must have no read permission for group or others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QString error;
    const std::optional<zv::testing::VcdDump> dump = zv::testing::ReadVcd(file.readAll(), &error);
    ASSERT_TRUE(dump.has_value()) << error.toStdString();
    // Reset, Skip ROM, the command frame and its CRC, 8 status bytes and their CRC.
    const auto& bus = dump->wires.at(QStringLiteral("bus"));
    // Exactly one change on the "bus" wire has the value 'x'.
    EXPECT_EQ(std::count_if(bus.begin(), bus.end(), [](const auto& c) { return c.value == 'x'; }),
              1);
    // The sum is 1 + 4 + 2 * 8 * 14 = 229 changes. The 14 per byte also appears in the JSON
    // "slots" count below.
    EXPECT_EQ(bus.size(), 1 + 4 + 2 * 8 * (1 + 3 + 1 + 8 + 1));

    // --yes is needed here because the first run already wrote bus.vcd, and decode will not
    // overwrite a file without it.
    const Outcome json = Run({"--json", "--yes", "decode", "--vcd", vcd, trace}, false);
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    ASSERT_EQ(json.lines().size(), 1);
    EXPECT_EQ(json.record()["vcd"], vcd);
    // 1 + 8 * 14 = 113 slots.
    EXPECT_EQ(json.record()["slots"], 1 + 8 * 14);
    // The record's duration has to match the end time read from the file written.
    EXPECT_EQ(json.record()["duration_us"].toInteger(), dump->end);
    EXPECT_EQ(json.record()["status"], 0);
}

TEST_F(CliTest, DecodeVcdRefusesToLoseAFileAndSaysWhatItCouldNotWrite) {
    const QString trace = Path(QStringLiteral("trace.txt"));
    ASSERT_EQ(Run({"--trace", trace, "read-id"}).status, 0);
    const QString kept = Path(QStringLiteral("kept.vcd"));
    ASSERT_TRUE(zv::testing::WriteFile(kept, "someone's capture"));
    QFile traceFile(trace);
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    const QByteArray traced = traceFile.readAll();
    // Each of these refusals must leave the existing files as they were and create no new .vcd
    // file.
    ExpectRefusals({
        {"an existing file", {"decode", "--vcd", kept, trace}, 2, "add --yes to overwrite"},
        {"the trace itself", {"--yes", "decode", "--vcd", trace, trace}, 2, "trace file itself"},
        {"with --steps", {"decode", "--steps", "--vcd", Path("a.vcd"), trace}, 2, "exclude"},
        {"no trace", {"decode", "--vcd", Path("b.vcd"), Path("none.txt")}, 2, "no such file"},
        {"nowhere to write",
         {"decode", "--vcd", Path("no/such/dir/c.vcd"), trace},
         2,
         "Cannot write"},
    });
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), "someone's capture");
    traceFile.seek(0);
    EXPECT_EQ(traceFile.readAll(), traced);
    // The only .vcd file in the folder is the one made before the refusals, so none of them left a
    // partial waveform behind.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.vcd"}), QStringList{"kept.vcd"});
}

// A job runner reads why decode failed from its record: every field of the run there (null where
// it did not get that far), and a code that names what was wrong.
TEST_F(CliTest, DecodeRecordsSayWhatFailedWithEveryFieldOfTheRun) {
    const QString trace = Path(QStringLiteral("trace.txt"));
    ASSERT_EQ(Run({"--trace", trace, "read-id"}).status, 0);
    const QString kept = Path(QStringLiteral("kept.vcd"));
    ASSERT_TRUE(zv::testing::WriteFile(kept, "someone's capture"));
    // Every result record must contain all seven fields, null or not, so that a job runner can
    // read them without checking which exist.
    const QStringList fields = {"file", "frames", "failed_frames", "lines_left_out",
                                "vcd",  "slots",  "duration_us"};
    const struct {
        const char* what;
        QStringList args;
        bool stopped;
        int status;
        const char* code;
        QStringList reached;  // the fields that are not null
    } cases[] = {
        {"no such trace", {"decode", Path("none.txt")}, false, 2, "bad input file", {"file"}},
        {"a folder", {"decode", dir.path()}, false, 2, "bad input file", {"file"}},
        {"no trace named", {"decode"}, false, 2, "usage", {}},
        {"--vcd over a file", {"decode", "--vcd", kept, trace}, false, 2, "bad input file", {}},
        {"--vcd onto the trace", {"--yes", "decode", "--vcd", trace, trace}, false, 2, "usage", {}},
        {"--vcd of no trace",
         {"decode", "--vcd", Path("a.vcd"), Path("none.txt")},
         false,
         2,
         "bad input file",
         {"file", "vcd"}},
        {"--vcd nowhere",
         {"decode", "--vcd", Path("no/such/dir/b.vcd"), trace},
         false,
         2,
         "file error",
         {"file", "vcd", "lines_left_out"}},
        {"stopped",
         {"decode", trace},
         true,
         kInterrupted,
         "interrupted",
         {"file", "frames", "failed_frames", "lines_left_out"}},
        {"--vcd stopped",
         {"--yes", "decode", "--vcd", kept, trace},
         true,
         kInterrupted,
         "interrupted",
         {"file", "vcd", "lines_left_out"}},
        {"decoded",
         {"decode", trace},
         false,
         0,
         nullptr,
         {"file", "frames", "failed_frames", "lines_left_out"}},
        {"--vcd written",
         {"decode", "--vcd", Path("c.vcd"), trace},
         false,
         0,
         nullptr,
         {"file", "vcd", "slots", "duration_us", "lines_left_out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // `stop` is set before the run for the stopped cases and cleared right after, so later
        // cases run to completion.
        stop = c.stopped ? 1 : 0;
        const Outcome o = Run(QStringList{"--json"} + c.args, false);
        stop = 0;
        EXPECT_EQ(o.status, c.status);
        const QList<QJsonObject> results = o.records();
        ASSERT_EQ(results.size(), 1);
        const QJsonObject& run = results[0];
        EXPECT_EQ(run["status"], c.status);
        EXPECT_EQ(run["error"].toObject()["code"].toString(), QLatin1String(c.code));
        for (const QString& field : fields) {
            ASSERT_TRUE(run.contains(field)) << field.toStdString();
            // A field is non-null only if the case got that far. For example, "--vcd nowhere" has
            // "file", "vcd" and "lines_left_out", but "slots" stays null because no waveform was
            // written.
            EXPECT_EQ(run[field].isNull(), !c.reached.contains(field)) << field.toStdString();
        }
    }
    // A waveform of part of the traffic is none: the stopped run left the file as it was.
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The "--vcd stopped" case had --yes and was aimed at this file, yet the content is unchanged.
    EXPECT_EQ(keptFile.readAll(), "someone's capture");
}

}  // namespace
}  // namespace zv::cli
