// Which device a command reaches: a write without --device runs only when exactly one device is
// on the bus, reads keep Skip ROM, --device is checked before anything is sent.
#include "cli/tests/CliRig.h"

#include <QJsonArray>

#include <gmock/gmock.h>

namespace zv::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Only the bus search went out: resets, the search command and its bits, nothing addressed.
void ExpectOnlySearch(const QStringList& ops) {
    for (const QString& op : ops) {
        EXPECT_TRUE(op == "RESET" || op == "W F0" || op.startsWith("WBIT") || op.startsWith("RBIT"))
            << "sent beyond the search: " << op.toStdString();
    }
    EXPECT_TRUE(ops.contains("W F0"));
}

// Every command that writes, as a script would give it without naming a device.
struct WriteCase {
    const char* what;
    QStringList args;
};

class CliWrites : public CliRig {
protected:
    explicit CliWrites(int devices) : CliRig(devices) {}

    std::vector<WriteCase> Writes() {
        const QString otp = OtpFile(QStringLiteral("data.otp"), 0);
        const QString eeprom = EepromFile(QStringLiteral("data.eep"), 0x30);
        return {
            {"program otp", {"program", "otp", otp, "--yes"}},
            {"write eeprom", {"write", "eeprom", eeprom}},
            {"status-write", {"status-write", "0x01", "0x5A", "--yes"}},
            {"protect", {"protect", "page2", "--yes"}},
            {"program-key", {"program-key", "--yes"}},
            {"auth's message write", {"auth", "--key", QString(32, 'F'), "--random"}},
        };
    }

    // Runs every write without --device: each exits 2 with one record of that code, after
    // nothing but the search, naming the devices found and the ways to address one.
    void ExpectEveryWriteRefused(const char* code) {
        for (const WriteCase& c : Writes()) {
            SCOPED_TRACE(c.what);
            tap().ops.clear();
            const Outcome o = Run(QStringList{"--json"} + c.args);
            EXPECT_EQ(o.status, 2);
            ExpectOnlySearch(ops());
            ASSERT_EQ(o.lines().size(), 1);
            const QJsonObject r = o.record();
            EXPECT_EQ(r["error"].toObject()["code"], code);
            EXPECT_EQ(r["rom_id"], QJsonValue());
            EXPECT_EQ(r["ok"], false);
            for (int n = 0; n < chips(); ++n) {
                EXPECT_THAT(o.err.toStdString(), HasSubstr(ScreenId(chip(n)).toStdString()));
            }
            if (chips() > 1) {
                EXPECT_THAT(o.err.toStdString(), HasSubstr("--device ROMID"));
                EXPECT_THAT(o.err.toStdString(), HasSubstr("--all-devices"));
            }
        }
    }
};

class CliWritesOnTwo : public CliWrites {
protected:
    CliWritesOnTwo() : CliWrites(2) {}
};
class CliWritesOnNone : public CliWrites {
protected:
    CliWritesOnNone() : CliWrites(0) {}
};
class CliWritesOnOne : public CliWrites {
protected:
    CliWritesOnOne() : CliWrites(1) {}
};

// On today's main both devices got the key (or the bit), and it was reported as one success.
TEST_F(CliWritesOnTwo, AWriteWithoutDeviceIsRefusedAfterTheSearchNamingBothDevices) {
    const sim::Zv3840State before0 = chip(0);
    const sim::Zv3840State before1 = chip(1);
    ExpectEveryWriteRefused("several devices");
    EXPECT_EQ(chip(0).status, before0.status);
    EXPECT_EQ(chip(1).status, before1.status);
    EXPECT_EQ(chip(0).k0, before0.k0);
    EXPECT_EQ(chip(0).otp, before0.otp);
    EXPECT_EQ(chip(1).eeprom, before1.eeprom);
}

TEST_F(CliWritesOnNone, AWriteOnAnEmptyBusSendsNothingButTheSearch) {
    ExpectEveryWriteRefused("no device");
}

// The single device found is then addressed by its ID, so a device that joins the bus meanwhile
// is never written.
TEST_F(CliWritesOnOne, TheOneDeviceFoundIsWrittenWithMatchRomAndNamedInTheRecord) {
    const Outcome o = Run({"--json", "protect", "page2", "--yes"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(chip().status[0], 0xFB);
    EXPECT_EQ(o.record()["rom_id"], ScreenId(chip()));
    const qsizetype search = ops().indexOf("W F0");
    const qsizetype match = ops().indexOf("W 55");
    ASSERT_GE(search, 0);
    EXPECT_GT(match, search);
    EXPECT_FALSE(ops().contains("W CC")) << "no Skip ROM for a write";
    EXPECT_FALSE(ops().contains("W 33")) << "the search named the device; no Read ROM";
}

TEST_F(CliTwoDevices, ReadsKeepSkipRomAndAFailedRomIdReadSaysSeveralMayAnswer) {
    const Outcome status = Run({"read", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(ops().contains("W CC"));
    EXPECT_FALSE(ops().contains("W F0"));

    // Both devices answer Read ROM at once: the wire ANDs their IDs and the CRC fails.
    const Outcome id = Run({"read-id"});
    EXPECT_EQ(id.status, 1);
    EXPECT_THAT(id.err.toStdString(), HasSubstr("CRC did not match for ROM ID."));
    EXPECT_THAT(id.err.toStdString(), HasSubstr("More than one device may be answering"));

    const Outcome json = Run({"--json", "read", "eeprom"});
    EXPECT_THAT(json.err.toStdString(), HasSubstr("More than one device may be answering"));
    EXPECT_EQ(json.record()["rom_id"], QJsonValue());
}

// A mistyped ID would address no device at all; its CRC says so before the adapter is touched.
TEST_F(CliRig, ADeviceIdWhoseCrcFailsIsRefusedBeforeAnythingIsSent) {
    const Outcome o = Run({"--json", "--device", "DEABCDEF12345608", "protect", "page0", "--yes"});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("not a valid ROM ID"));
    EXPECT_EQ(adaptersBuilt, 0);
    EXPECT_EQ(o.record()["error"].toObject()["code"], "invalid rom id");
    EXPECT_EQ(Run({"--device", "DE AB CD EF 12 34 56 09", "read", "status"}).status, 0);
}

TEST_F(CliRig, AStatusWriteTakesTheSameHexFormsForAddressAndValue) {
    const struct {
        const char* address;
        const char* value;
        int expected;
    } cases[] = {
        {"0x03", "0xA5", 0xA5}, {"03", "a5", 0xA5}, {"0X04", "0x5", 0x05}, {"5", "0XFE", 0xFE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(" ") + c.value);
        const Outcome o = Run({"status-write", c.address, c.value, "--yes"});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        const int address = QString(c.address).toInt(nullptr, 16);
        EXPECT_EQ(chip().status[static_cast<std::size_t>(address)], c.expected);
    }
}

TEST_F(CliRig, ABadAdapterVariableIsNamedAsTheVariable) {
    variable = QStringLiteral("usb");
    const Outcome o = Run({"read", "status"}, false);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("ZV3840_ADAPTER must be"));
    EXPECT_THAT(o.err.toStdString(), HasSubstr("\"usb\""));
    EXPECT_THAT(o.err.toStdString(), Not(HasSubstr("--adapter must")));
    variable = QStringLiteral("serial:/dev/ttyUSB0,pulse=maybe");
    EXPECT_THAT(Run({"read", "status"}, false).err.toStdString(),
                HasSubstr("ZV3840_ADAPTER: pulse must be rts, dtr or none"));
}

}  // namespace
}  // namespace zv::cli::testing
