// A fixture that checks what it holds, each device's own data file, and a record for every
// device whatever stops the run.
#include "cli/tests/CliRig.h"

#include "cli/Command.h"
#include "testing/Files.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

#include <gmock/gmock.h>

namespace zv::cli::testing {
namespace {

using ::testing::HasSubstr;

// Adds to the three-device rig a check that a refused run put nothing on any device.
class CliFixture : public CliThreeDevices {
protected:
    // Nothing but the search went out.
    void ExpectNothingWritten() {
        // Every logged operation must be a reset, the "W F0" command or a single-bit search step.
        // Any other operation fails the test and is printed.
        for (const QString& op : ops()) {
            EXPECT_TRUE(op == "RESET" || op == "W F0" || op.startsWith("WBIT") ||
                        op.startsWith("RBIT"))
                << op.toStdString();
        }
        // A status byte still at 0xFF on every chip is what a run that wrote nothing leaves
        // behind.
        for (int n = 0; n < chips(); ++n) {
            EXPECT_EQ(chip(n).status[0], 0xFF);
        }
    }
};

TEST_F(CliFixture, AnUnexpectedDeviceCountGivesEveryDeviceItsRecordAndWritesNothing) {
    // Three devices are on the bus but four are expected, so the run must stop before protecting
    // any page.
    const Outcome o =
        Run({"--all-devices", "--expect", "4", "--json", "protect", "page0", "--yes"});
    EXPECT_EQ(o.status, 1);
    ExpectNothingWritten();
    const QList<QJsonObject> records = o.records();
    ASSERT_EQ(records.size(), 3);
    // Each device still gets its own record naming the mismatch, with its ROM ID filled in even
    // though it was never written.
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r["error"].toObject()["code"], "unexpected device count");
        EXPECT_THAT(r["error"].toObject()["message"].toString().toStdString(),
                    HasSubstr("3 device(s), 4 expected"));
        EXPECT_FALSE(r["rom_id"].toString().isEmpty());
    }
    // The same command with the right count succeeds, which shows the refused run left every page
    // writable.
    EXPECT_EQ(Run({"--all-devices", "--expect", "3", "protect", "page0", "--yes"}).status, 0);
}

TEST_F(CliFixture, ExpectedIdsNameTheMissingAndTheExtraDevices) {
    // The list may hold comment lines and blank lines. The run below reports only the ID
    // mismatches, so those lines are accepted and skipped.
    const QString listed = Path(QStringLiteral("ids.txt"));
    // Two of the three, and one that is not on the bus.
    ASSERT_TRUE(zv::testing::WriteFile(listed, ("# fixture 1\n" + ScreenId(chip(0)) + "\n" +
                                                ScreenId(chip(1)) + "\n\nBD11223344556609\n")
                                                   .toLatin1()));

    const Outcome o =
        Run({"--all-devices", "--expect-ids", listed, "--json", "protect", "page1", "--yes"});
    // Status 1 with nothing written. Stderr names the unlisted bus device as not expected and the
    // absent ID as missing.
    EXPECT_EQ(o.status, 1);
    ExpectNothingWritten();
    EXPECT_THAT(o.err.toStdString(), HasSubstr("missing BD11223344556609"));
    EXPECT_THAT(o.err.toStdString(),
                HasSubstr(("not expected " + ScreenId(chip(2))).toStdString()));
    ASSERT_EQ(o.records().size(), 3);
    EXPECT_EQ(o.records()[0]["error"].toObject()["code"], "unexpected device ids");

    // The same three IDs, in an order other than the bus order, pass, so the list is compared as a
    // set.
    ASSERT_TRUE(zv::testing::WriteFile(
        listed, (ScreenId(chip(2)) + "\n" + ScreenId(chip(0)) + "\n" + ScreenId(chip(1)) + "\n")
                    .toLatin1()));
    EXPECT_EQ(Run({"--all-devices", "--expect-ids", listed, "protect", "page1", "--yes"}).status,
              0);

    // An ID that fails validation is a usage error (status 2) that names the file line.
    ASSERT_TRUE(zv::testing::WriteFile(listed, "DEABCDEF12345608\n"));
    const Outcome bad = Run({"--all-devices", "--expect-ids", listed, "read", "status"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err.toStdString(), HasSubstr("line 1"));
    EXPECT_THAT(bad.err.toStdString(), HasSubstr("not a valid ROM ID"));
}

// Each device gets its own file: every file is loaded before the first byte goes to any device.
TEST_F(CliFixture, AFileNamePatternGivesEachDeviceItsOwnFileOrWritesToNone) {
    // Only chips 0 and 1 get a file and chip 2's expanded path does not exist, so the whole
    // program run must be refused.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lot")));
    const QString pattern = Path(QStringLiteral("lot/{rom_id}.otp"));
    for (int n = 0; n < 2; ++n) {
        // The second argument seeds the content. The checks further down show byte i holds (i +
        // seed) & 0xFF.
        OtpFile(QStringLiteral("lot/%1.otp").arg(ScreenId(chip(n))), n + 1);
    }
    const QString missing = Path(QStringLiteral("lot/%1.otp").arg(ScreenId(chip(2))));
    const Outcome refused = Run({"--all-devices", "--json", "program", "otp", pattern, "--yes"});
    EXPECT_EQ(refused.status, 2);
    ExpectNothingWritten();
    EXPECT_THAT(refused.err.toStdString(), HasSubstr(missing.toStdString()));
    const QList<QJsonObject> records = refused.records();
    ASSERT_EQ(records.size(), 3);
    int named = 0;
    // Every refused record carries the pattern itself, not an expanded path.
    for (const QJsonObject& r : records) {
        const QString code = r["error"].toObject()["code"].toString();
        named += code == "bad input file" ? 1 : 0;
        EXPECT_TRUE(code == "bad input file" || code == "not reached") << code.toStdString();
        EXPECT_EQ(r["file"], pattern);
    }
    // Only the device whose file is missing is blamed. The other two are marked not reached.
    EXPECT_EQ(named, 1);

    OtpFile(QStringLiteral("lot/%1.otp").arg(ScreenId(chip(2))), 3);
    const Outcome o = Run({"--all-devices", "--json", "program", "otp", pattern, "--yes"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(chip(n).otp[0], n + 1);
        // For chip 2 the seed is 3, so byte 127 must hold 130.
        EXPECT_EQ(chip(n).otp[127], (127 + n + 1) & 0xFF);
    }
    for (const QJsonObject& r : o.records()) {
        // After success, each record names the pattern expanded with that device's own ROM ID.
        EXPECT_EQ(r["file"], Path(QStringLiteral("lot/%1.otp").arg(r["rom_id"].toString())));
        EXPECT_EQ(r["bytes_verified"], 160);
    }
    // compare takes each device's own file too.
    EXPECT_EQ(Run({"--all-devices", "compare", "otp", pattern}).status, 0);
}

TEST_F(CliFixture, SaveWithAllDevicesWritesOneFilePerDevice) {
    // Each chip gets a distinct fill, so a file saved under the wrong ID would show the wrong
    // byte.
    for (int n = 0; n < 3; ++n) {
        chip(n).eeprom.fill(static_cast<std::uint8_t>(0x40 + n));
    }
    const QString pattern = Path(QStringLiteral("dump-{rom_id}.eep"));
    const Outcome o = Run({"--all-devices", "save", "eeprom", pattern});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    for (int n = 0; n < 3; ++n) {
        const EepromFileLoad load =
            LoadEepromFile(Path(QStringLiteral("dump-%1.eep").arg(ScreenId(chip(n)))));
        ASSERT_FALSE(load.error);
        // The saved file holds bytes as hex text, so byte 15 is compared with HexByte of the fill,
        // e.g. 0x41 for chip 1.
        EXPECT_EQ(load.data.eeprom[15], HexByte(0x40 + n));
    }
    // Files that exist are kept without --yes, for every device before any is read.
    const Outcome again = Run({"--all-devices", "save", "eeprom", pattern});
    // Status 2 without --yes, and the message tells how to overwrite.
    EXPECT_EQ(again.status, 2);
    EXPECT_THAT(again.err.toStdString(), HasSubstr("add --yes"));
    // The single device names its own file too.
    EXPECT_EQ(Run({"--device", ScreenId(chip(0)), "save", "otp", Path("one-{rom_id}")}).status, 0);
    // Given no extension, save adds ".otp" for the otp region.
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("one-%1.otp").arg(ScreenId(chip(0))))));
}

// Ctrl-C while the second device is programmed: the first has its result, the second says it was
// stopped, the third was not reached. On today's main nothing at all was printed for them.
TEST_F(CliFixture, AStopGivesTheDeviceBeingWrittenAndThoseNotReachedTheirRecords) {
    // onHold runs at each timed wait. Once two programming pulses have gone out, the second being
    // the second device's, it raises the stop flag as Ctrl-C would.
    clock.onHold = [this] {
        if (ops().count("SWITCH 1") == 2) {
            stop = 1;
        }
    };
    const Outcome o = Run({"--all-devices", "--json", "protect", "page3", "--yes"});
    // Cleared so that later runs on this rig are not stopped by it.
    clock.onHold = nullptr;
    EXPECT_EQ(o.status, kInterrupted);
    const QList<QJsonObject> records = o.records();
    ASSERT_EQ(records.size(), 3) << o.out.toStdString();
    EXPECT_EQ(records[0]["ok"], true);
    EXPECT_EQ(records[1]["error"].toObject()["code"], "interrupted");
    EXPECT_EQ(records[1]["status"], kInterrupted);
    EXPECT_EQ(records[1]["bit"], "page3");
    EXPECT_EQ(records[2]["error"].toObject()["code"], "not reached");
    EXPECT_EQ(records[2]["status"], kInterrupted);
    // The three records must name three different devices, so none is reported twice or left out.
    QSet<QString> ids;
    for (const QJsonObject& r : records) {
        ids << r["rom_id"].toString();
    }
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(CliFixture, AnEmptyBusAndAUsageErrorEachGiveOneRecordForTheRun) {
    // With every ROM ID cleared, the search finds no device.
    for (int n = 0; n < 3; ++n) {
        chip(n).romId = {};  // no device with a readable ID is an empty bus here
    }
    // Without --device or --all-devices, read flash is a usage error. Even so, exactly one JSON
    // line is printed, naming the command and the adapter.
    const Outcome bad = Run({"--json", "read", "flash"});
    EXPECT_EQ(bad.status, 2);
    ASSERT_EQ(bad.lines().size(), 1);
    EXPECT_EQ(bad.record()["command"], "read");
    EXPECT_EQ(bad.record()["error"].toObject()["code"], "usage");
    EXPECT_EQ(bad.record()["adapter"], "sim");

    const Outcome unknown = Run({"--json", "frobnicate"});
    // An unknown command still yields a record, with a null command field and status 2.
    EXPECT_EQ(unknown.record()["command"], QJsonValue());
    EXPECT_EQ(unknown.record()["status"], 2);

    // Protect without --yes is refused with its own code, and the record still names the bit.
    const Outcome notConfirmed = Run({"--json", "protect", "page0"});
    EXPECT_EQ(notConfirmed.record()["error"].toObject()["code"], "not confirmed");
    EXPECT_EQ(notConfirmed.record()["bit"], "page0");
}

}  // namespace
}  // namespace zv::cli::testing
