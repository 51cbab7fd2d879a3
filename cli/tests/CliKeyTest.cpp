// program-key never leaves a key on a device without it on standard output (and in
// --keys-out); keys come from files, standard input, the environment or a master secret, and
// never show where they were not asked for.
#include "cli/tests/CliRig.h"

#include "cli/Command.h"

#include "digest/HexDigest.h"
#include "link/Adapter.h"
#include "testing/Files.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace zv::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The key as one 32-digit string, K1's 16 hex digits first and then K0's. This is the form
// compared with --keys-out lines and record "key" fields.
QString KeyOf(const sim::Zv3840State& chip) {
    return Hex(chip.k1) + Hex(chip.k0);
}

// Picks one entry from a result's "halves" array: 0 for K0, 1 for K1.
QJsonObject HalfOf(const QJsonObject& result, int half) {
    return result["halves"].toArray().at(half).toObject();
}

// Masks st_mode down to the permission bits, so 0600 compares without the file type. A failed stat
// is a test failure.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

// The file's lines as UTF-8 text, with blank lines dropped.
QStringList LinesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// ---- each half reported as it is programmed ----

// A stop (Ctrl-C) in the program-key run, at the next wait after the given programming pulse:
// 1 = K0's programming, 2 = K0's lock.
struct StopCase {
    // Name shown for the case in test output.
    const char* what;
    // How many "SWITCH 1" operations must be logged before the stop flag is set.
    int afterPulse;
    // Whether K0's lock bit must be set on the device after the stop.
    bool k0Locked;
};

// Lets gtest print the case by its description instead of its raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.what;
}

// Runs the stop test over both stop points on the single-device rig.
class CliKeyStops : public CliRig, public ::testing::WithParamInterface<StopCase> {};

// On today's main this printed nothing at all: K0 stayed on the device and nobody knew it.
TEST_P(CliKeyStops, AStoppedRunHasReportedTheHalfItProgrammedAndEndsWithARecordOfIt) {
    const StopCase c = GetParam();
    // Each case runs once as text and once as JSON. Each pass starts from a fresh chip, a cleared
    // stop flag and an empty op log, so the pulse count starts at zero.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        chip() = sim::Zv3840State::Fresh(chip().romId);
        stop = 0;
        clock.onHold = [this, c] {
            if (ops().count("SWITCH 1") == c.afterPulse) {
                stop = 1;
            }
        };
        tap().ops.clear();
        const Outcome o = Run(json ? QStringList{"--json", "program-key", "--yes"}
                                   : QStringList{"program-key", "--yes"});
        clock.onHold = nullptr;
        EXPECT_EQ(o.status, kInterrupted);
        // The stop is honoured at the very next wait, so no further pulse may be logged.
        EXPECT_EQ(ops().count("SWITCH 1"), c.afterPulse) << "nothing further was programmed";
        const QString k0 = Hex(chip().k0);
        // A fresh key half reads all F, so any other value means K0 is on the device.
        ASSERT_NE(k0, QString(16, 'F')) << "K0 is on the device";
        EXPECT_EQ(chip().k1, sim::Zv3840State::Fresh(chip().romId).k1);
        // Bit 0x40 of status byte 0 is cleared exactly when K0 must be locked.
        EXPECT_EQ((chip().status[0] & 0x40) == 0, c.k0Locked);
        if (!json) {
            // In text mode each step is printed as it happens, and the last line sums up what is
            // left on the device.
            EXPECT_EQ(o.lines().first(), "K0 " + k0 + " programmed");
            EXPECT_EQ(o.lines().contains("K0 " + k0 + " locked"), c.k0Locked);
            EXPECT_THAT(o.lines().last().toStdString(),
                        HasSubstr(("incomplete: K0 " + k0 + " programmed, ").toStdString()));
            EXPECT_THAT(o.lines().last().toStdString(), HasSubstr("K1 not programmed"));
            continue;
        }
        const QList<QJsonObject> halves = o.records("key_half");
        // One key_half line per event: K0 programmed, plus K0 locked when the stop came after the
        // lock.
        ASSERT_EQ(halves.size(), c.k0Locked ? 2 : 1);
        EXPECT_EQ(halves[0]["value"], k0);
        const QList<QJsonObject> results = o.records();
        ASSERT_EQ(results.size(), 1);
        const QJsonObject r = results[0];
        EXPECT_EQ(r["status"], kInterrupted);
        EXPECT_EQ(r["error"].toObject()["code"], "interrupted");
        // No whole key is reported when only K0 was written. The halves array carries what is
        // known.
        EXPECT_EQ(r["key"], QJsonValue());
        EXPECT_EQ(HalfOf(r, 0)["value"], k0);
        EXPECT_EQ(HalfOf(r, 0)["programmed"], true);
        EXPECT_EQ(HalfOf(r, 0)["locked"], c.k0Locked);
        EXPECT_EQ(HalfOf(r, 1)["programmed"], false);
        EXPECT_EQ(HalfOf(r, 1)["value"], QJsonValue());
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, CliKeyStops,
                         ::testing::Values(StopCase{"after K0's pulse", 1, false},
                                           StopCase{"after K0's lock", 2, true}),
                         [](const auto& info) {
                             // Test names come from whether K0 ends locked.
                             return info.param.k0Locked ? "AfterLock" : "AfterPulse";
                         });

// On today's main the only record was {"rom_id":...,"status":1}.
TEST_F(CliRig, ADeviceThatLeavesBeforeK1LeavesARecordOfK0) {
    // After K0's lock read-back the device answers nothing more.
    tap().onReadByte = [](const QStringList& so, int value) {
        // The read straight after the second "SWITCH 0" still gets its real value. Every read
        // after that returns 0xFF, as if the device had left the bus.
        return so.count("SWITCH 0") >= 2 && so.last() != "SWITCH 0" ? 0xFF : value;
    };
    const Outcome o = Run({"--json", "program-key", "--yes"});
    EXPECT_EQ(o.status, 1);
    // value(0) gives an empty object when there is no record, so the checks fail instead of
    // indexing past the end.
    const QJsonObject r = o.records().value(0);
    EXPECT_EQ(HalfOf(r, 0)["value"], Hex(chip().k0));
    // K0 was locked before the device went quiet, so its half shows locked while K1 is not
    // programmed.
    EXPECT_EQ(HalfOf(r, 0)["locked"], true);
    EXPECT_EQ(HalfOf(r, 1)["programmed"], false);
    EXPECT_EQ(r["error"].toObject()["code"], "not written");
    EXPECT_FALSE(r["error"].toObject()["message"].toString().isEmpty());
}

// The pulse went out and the adapter failed before the answer: the half may be on the device,
// so its value is reported with "programmed": null.
TEST_F(CliRig, AnAdapterFaultRightAfterAPulseReportsTheHalfAsMaybeProgrammed) {
    tap().onReadByte = [](const QStringList& so, int value) -> int {
        // The read right after the first "SWITCH 0" throws, so K0's pulse was sent but its answer
        // never came.
        if (so.last() == "SWITCH 0") {
            throw AdapterError("the port has gone");
        }
        return value;
    };
    const Outcome text = Run({"program-key", "--yes"});
    // Status 3 marks the adapter fault, and the summary says the half may be programmed.
    EXPECT_EQ(text.status, 3);
    const QString k0 = Hex(chip().k0);
    EXPECT_EQ(
        text.lines().last(),
        "incomplete: K0 " + k0 + " maybe programmed (its pulse was given); K1 not programmed");

    // The chip is reset to fresh so the JSON run meets the same fault on the same path.
    chip() = sim::Zv3840State::Fresh(chip().romId);
    const QJsonObject r = Run({"--json", "program-key", "--yes"}).records().value(0);
    EXPECT_EQ(r["status"], 3);
    EXPECT_EQ(HalfOf(r, 0)["value"], Hex(chip().k0));
    // "programmed" is null, neither true nor false, because the pulse was given but never
    // confirmed.
    EXPECT_EQ(HalfOf(r, 0)["programmed"], QJsonValue());
}

// ---- --keys-out ----

TEST_F(CliThreeDevices, KeysOutAppendsEachDevicesKeyToAPrivateFile) {
    // The file starts with a comment line, so the test can see that new lines go after it.
    const QString keys = PrivateFile(QStringLiteral("keys.txt"), "# lot 7\n");
    const Outcome o = Run({"--all-devices", "program-key", "--yes", "--keys-out", keys});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QStringList lines = LinesOf(keys);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "# lot 7") << "appended, never truncated";
    QSet<QString> ids;
    // Each appended line is "ROMID KEY", and the key must match what the named chip now holds.
    for (const QString& line : lines.mid(1)) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        EXPECT_EQ(parts[1], KeyOf(ChipOf(parts[0])));
        ids << parts[0];
    }
    EXPECT_EQ(ids.size(), 3);
    // Appending keeps the file's owner-only mode.
    EXPECT_EQ(ModeOf(keys), 0600u);

    // A new file is created for its owner only.
    const QString fresh = Path(QStringLiteral("new-keys.txt"));
    // Chips go back to fresh so program-key can write new keys for the second file.
    for (int n = 0; n < 3; ++n) {
        chip(n) = sim::Zv3840State::Fresh(chip(n).romId);
    }
    ASSERT_EQ(Run({"--all-devices", "program-key", "--yes", "--keys-out", fresh}).status, 0);
    // A file that did not exist is created with mode 0600 and holds just the three lines.
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(LinesOf(fresh).size(), 3);
}

TEST_F(CliRig, KeysOutThatOthersCouldReadIsRefusedBeforeAnythingIsSent) {
    // Mode 0644 lets anyone read the file, so the run must stop before an adapter is even built.
    const QString keys = PrivateFile(QStringLiteral("keys.txt"), "", 0644);
    const Outcome o = Run({"--json", "program-key", "--yes", "--keys-out", keys});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err.toStdString(), HasSubstr("chmod 600"));
    EXPECT_EQ(adaptersBuilt, 0);
    EXPECT_EQ(o.record()["error"].toObject()["code"], "file error");
}

// The disk fills up after the first device's line: the second device's key is on standard output
// only, so the run stops before the third device is touched.
TEST_F(CliThreeDevices, AKeyThatCannotBeRecordedStopsTheRunBeforeTheNextDevice) {
    const QString keys = PrivateFile(QStringLiteral("keys.txt"), "");
    // The process file-size limit is lowered for this run and restored right after. SIGXFSZ is
    // ignored so an oversized write fails instead of killing the test process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 75;  // one line of 50 bytes fits, the second does not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // A line is a 16-digit ROM ID, a space, the 32-digit key and a newline: 50 bytes. The second
    // line would end at byte 100, past the limit of 75.
    const Outcome o = Run({"--all-devices", "--json", "program-key", "--yes", "--keys-out", keys});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // kNotRecorded is the status expected when a key was programmed but could not be logged.
    EXPECT_EQ(o.status, kNotRecorded);
    const QList<QJsonObject> results = o.records();
    ASSERT_EQ(results.size(), 3) << o.out.toStdString();
    EXPECT_EQ(results[0]["ok"], true);
    EXPECT_EQ(results[1]["error"].toObject()["code"], "key not recorded");
    // The failing device's record must still carry its key, since standard output is then its only
    // copy.
    EXPECT_EQ(results[1]["key"], KeyOf(ChipOf(results[1]["rom_id"].toString())))
        << "the record keeps the key";
    EXPECT_EQ(results[2]["error"].toObject()["code"], "not reached");
    const sim::Zv3840State& third = ChipOf(results[2]["rom_id"].toString());
    // The third device's status byte and K0 still read fresh, which proves the run stopped before
    // reaching it.
    EXPECT_EQ(third.status[0], 0xFF);
    EXPECT_EQ(Hex(third.k0), QString(16, 'F')) << "the third device was not touched";
    // Stderr names the log file that could not take the line.
    EXPECT_THAT(o.err.toStdString(), HasSubstr("keys.txt"));
}

// ---- keys from files, standard input and the environment ----

TEST_F(CliRig, AuthTakesItsKeyFromAFileStandardInputOrTheEnvironment) {
    // A key is programmed first so auth has a known key to check against.
    ASSERT_EQ(Run({"program-key", "--yes"}).status, 0);
    const QString key = KeyOf(chip());
    const QString file = PrivateFile(QStringLiteral("key"), (key + "\n").toLatin1());
    // Each case names one key source. "input" is fed as standard input, "variable" as ZV3840_KEY,
    // and the last case sets a variable that differs from the file's key.
    const struct {
        const char* what;
        QStringList args;
        QString input;
        QString variable;
    } cases[] = {
        {"--key-file", {"--key-file", file}, {}, {}},
        {"--key -", {"--key", "-"}, key.toLower() + "\n", {}},
        {"ZV3840_KEY", {}, {}, key},
        {"--key wins over ZV3840_KEY", {"--key-file", file}, {}, QString(32, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run gets this case's standard input and ZV3840_KEY value.
        stdinText = c.input;
        keyVariable = c.variable;
        const Outcome o = Run(QStringList{"--json", "auth"} + c.args);
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.record()["authenticated"], true);
        // The key is in no record and on no stream.
        EXPECT_THAT(o.out.toUpper().toStdString(), Not(HasSubstr(key.toStdString())));
        EXPECT_THAT(o.err.toUpper().toStdString(), Not(HasSubstr(key.toStdString())));
    }
}

TEST_F(CliRig, AKeyFromAnUnsafeOrWrongSourceIsRefusedWithoutQuotingIt) {
    // One digit short of the 32 that a 128-bit key needs. The errors below must never quote it.
    const QString secret = QStringLiteral("0123456789ABCDEF0123456789ABCDE");  // 31 digits
    // A world-readable file, a group-readable file, a short key and a two-line file. Each must be
    // refused by its mode or its content.
    const QString open = PrivateFile(QStringLiteral("open"), QByteArray(32, 'A'), 0644);
    const QString group = PrivateFile(QStringLiteral("group"), QByteArray(32, 'A'), 0640);
    const QString shortKey = PrivateFile(QStringLiteral("short"), secret.toLatin1());
    const QString twoLines = PrivateFile(QStringLiteral("two"), QByteArray(32, 'A') + "\nB\n");
    const struct {
        const char* what;
        QStringList args;
        QString input;
        QString variable;
        const char* says;
    } cases[] = {
        {"readable by all", {"--key-file", open}, {}, {}, "chmod 600"},
        {"readable by the group", {"--key-file", group}, {}, {}, "mode 0640"},
        {"no such file", {"--key-file", Path("none")}, {}, {}, "cannot read"},
        {"too short", {"--key-file", shortKey}, {}, {}, "128 bits"},
        {"two lines", {"--key-file", twoLines}, {}, {}, "one line"},
        {"both", {"--key", QString(32, 'A'), "--key-file", shortKey}, {}, {}, "exclude"},
        {"stdin empty", {"--key", "-"}, {}, {}, "standard input ended"},
        {"stdin short", {"--key", "-"}, secret + "\n", {}, "128 bits"},
        {"variable short", {}, {}, secret, "ZV3840_KEY"},
        {"none", {}, {}, {}, "needs a key"},
    };
    // Every case is a usage error (status 2) raised before any adapter is built, and neither
    // stream repeats the secret.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stdinText = c.input;
        keyVariable = c.variable;
        const Outcome o = Run(QStringList{"--json", "auth"} + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(o.err.toStdString(), Not(HasSubstr(secret.toStdString())));
        EXPECT_THAT(o.out.toStdString(), Not(HasSubstr(secret.toStdString())));
        EXPECT_EQ(adaptersBuilt, 0);
    }
}

// ---- a master secret ----

class CliMaster : public CliThreeDevices {
protected:
    // Writes a private master file holding the given hex digits and a newline.
    QString Master(const QByteArray& digits = QByteArray("000102030405060708090A0B0C0D0E0F"
                                                         "101112131415161718191A1B1C1D1E1F")) {
        return PrivateFile(QStringLiteral("master"), digits + "\n");
    }
};

TEST_F(CliMaster, ProgramKeyFromAMasterSecretThenDeriveKeyAndAuthRecomputeEachKey) {
    const QString master = Master();
    // Each device's key is computed from the master secret and its ROM ID.
    const Outcome made =
        Run({"--all-devices", "--json", "program-key", "--yes", "--master-file", master});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    for (const QJsonObject& r : made.records()) {
        const QString id = r["rom_id"].toString();
        // derive-key recomputes the key from the master and the ROM ID. It must match both the
        // chip and the record written while programming.
        const Outcome derived = Run({"--json", "derive-key", "--master-file", master, id}, false);
        ASSERT_EQ(derived.status, 0) << derived.err.toStdString();
        EXPECT_EQ(derived.record()["key"], KeyOf(ChipOf(id)));
        EXPECT_EQ(r["key"], KeyOf(ChipOf(id)));
    }
    // The pinned vector's device: the key is the one the derivation's own test gives.
    EXPECT_EQ(KeyOf(ChipOf("DEABCDEF12345609")), "D92F5E4B59CB5BA5F51D285EE83AA6C7");

    // Auth with the same master succeeds on all three devices.
    const Outcome verified = Run({"--all-devices", "--json", "auth", "--master-file", master});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    ASSERT_EQ(verified.records().size(), 3);
    // A different master derives different keys, so all three fail and the run exits 1.
    const Outcome other =
        Run({"--all-devices", "auth", "--master-file", Master(QByteArray(32, '7'))});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.lines().filter("Authentication Failed").size(), 3);
    // The master also works for a single device named with --device.
    EXPECT_EQ(Run({"--device", ScreenId(chip(1)), "auth", "--master-file", Master()}).status, 0);
}

TEST_F(CliMaster, AMasterFileMustBePrivateLongEnoughAndOneLine) {
    const struct {
        const char* what;
        QByteArray text;
        mode_t mode;
        const char* says;
    } cases[] = {
        {"readable by others", QByteArray(32, 'A'), 0644, "chmod 600"},
        {"30 digits", QByteArray(30, 'A'), 0600, "at least 32"},
        {"odd", QByteArray(33, 'A'), 0600, "even number"},
        {"not hex", QByteArray(31, 'A') + "G", 0600, "hexadecimal digits only"},
        {"two lines", QByteArray(32, 'A') + "\n" + QByteArray(32, 'B'), 0600, "one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each bad file is tried with all three commands that accept a master file.
        const QString file = PrivateFile(QStringLiteral("m"), c.text, c.mode);
        for (const QStringList& args :
             {QStringList{"derive-key", "--master-file", file, "DEABCDEF12345609"},
              QStringList{"auth", "--master-file", file},
              QStringList{"program-key", "--yes", "--master-file", file}}) {
            const Outcome o = Run(args, args[0] != "derive-key");
            // Every command refuses with status 2, and its message may not repeat the file's first
            // 30 characters.
            EXPECT_EQ(o.status, 2);
            EXPECT_THAT(o.err.toStdString(), HasSubstr(c.says));
            EXPECT_THAT(o.err.toStdString(), Not(HasSubstr(c.text.left(30).toStdString())));
        }
    }
    // None of the refusals above built an adapter.
    EXPECT_EQ(adaptersBuilt, 0);
    // With a good master, a ROM ID that fails validation is still refused.
    EXPECT_THAT(
        Run({"derive-key", "--master-file", Master(), "DEABCDEF12345608"}, false).err.toStdString(),
        HasSubstr("not a valid ROM ID"));
    // --message0 and --master-file cannot be given together.
    EXPECT_THAT(
        Run({"program-key", "--yes", "--master-file", Master(), "--message0", QString(40, '1')})
            .err.toStdString(),
        HasSubstr("exclude"));
}

}  // namespace
}  // namespace zv::cli::testing
