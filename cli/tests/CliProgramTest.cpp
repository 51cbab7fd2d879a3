// The built zv3840 program as a script runs it: on the simulated bus, and over a real serial
// line (the serial bus master on a pseudo-terminal, the device emulator program on the other
// side).
#include "cli/Record.h"
#include "sim/StateFile.h"
#include "sim/Zv3840State.h"
#include "testing/EmulatorProcess.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RomIds.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zv::cli {
namespace {

using ::testing::HasSubstr;

// Exit status and captured streams of one run of the program. Status stays -1 when the run did not
// finish normally.
struct Finished {
    int status = -1;
    QString out;
    QString err;
    // Stdout split into lines, with blank ones dropped.
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

// Runs the built program once and waits for it to exit.
Finished RunProgram(const QStringList& arguments, const QString& adapterVariable = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The inherited ZV3840_ADAPTER is removed so each test names its adapter itself, whatever the
    // calling shell has set.
    env.remove(QStringLiteral("ZV3840_ADAPTER"));
    if (!adapterVariable.isEmpty()) {
        env.insert(QStringLiteral("ZV3840_ADAPTER"), adapterVariable);
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZV_CLI), arguments);
    Finished finished;
    // Waits up to two minutes. A hang or crash fails the test, kills the process and returns the
    // default Finished.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "zv3840 did not finish: " << arguments.join(' ').toStdString();
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.status = process.exitCode();
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// All F: the key a fresh device holds, as the successful auth below shows.
const QString kFreshKey(32, QLatin1Char('F'));
// A fixed 40-digit message, so the auth run is repeatable.
const QString kMessage = QStringLiteral("00112233445566778899AABBCCDDEEFF01234567");

TEST(CliProgram, OnTheSimulatedBusStdoutHoldsResultsAndStderrTheMessages) {
    // With no adapter named: status 2, nothing on stdout, and stderr suggests the serial form.
    const Finished none = RunProgram({QStringLiteral("read"), QStringLiteral("status")});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_THAT(none.err.toStdString(), HasSubstr("serial:PORT"));

    // With the variable set to sim, the status read gives a JSON record of all-FF bytes.
    const Finished status =
        RunProgram({QStringLiteral("--json"), QStringLiteral("read"), QStringLiteral("status")},
                   QStringLiteral("sim"));
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(record.value("adapter").toString(), "sim");
    EXPECT_EQ(record.value("bytes").toString(), "FFFFFFFFFFFFFFFF");

    // The --adapter=sim form. Protect without --yes is refused before anything is sent.
    const Finished refused = RunProgram(
        {QStringLiteral("--adapter=sim"), QStringLiteral("protect"), QStringLiteral("page0")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("Nothing was sent"));
}

TEST(CliProgram, SearchReadOtpAndAuthOverASerialLine) {
    // One emulated device on the far side of a pseudo-terminal. adapter() gives the string to pass
    // as --adapter.
    zv::testing::EmulatorProcess emulator(QStringLiteral(ZV_SERIAL_EMU),
                                          {QStringLiteral("--devices"), QStringLiteral("1")});
    ASSERT_TRUE(emulator.ok());

    const Finished search =
        RunProgram({QStringLiteral("--adapter"), emulator.adapter(), QStringLiteral("search")});
    EXPECT_EQ(search.status, 0) << search.err.toStdString();
    EXPECT_EQ(search.lines(), QStringList{QStringLiteral("DEABCDEF12345609")});

    const Finished otp =
        RunProgram({QStringLiteral("--adapter"), emulator.adapter(), QStringLiteral("--json"),
                    QStringLiteral("read"), QStringLiteral("otp")});
    EXPECT_EQ(otp.status, 0) << otp.err.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(otp.out.toUtf8()).object();
    EXPECT_EQ(record.value("adapter").toString(), emulator.adapter());
    EXPECT_EQ(record.value("rom_id").toString(), "DEABCDEF12345609");
    // 320 F digits are 160 bytes of 0xFF.
    EXPECT_EQ(record.value("bytes").toString(), QString(320, QLatin1Char('F')));

    const Finished auth =
        RunProgram({QStringLiteral("--adapter"), emulator.adapter(), QStringLiteral("auth"),
                    QStringLiteral("--key"), kFreshKey, QStringLiteral("--message"), kMessage});
    EXPECT_EQ(auth.status, 0) << auth.err.toStdString();
    // The verdict is the fourth line of the text output.
    EXPECT_EQ(auth.lines().value(3), "Authentication Successful");

    // A key other than kFreshKey must fail with status 1. --random replaces the fixed message.
    const Finished wrong = RunProgram({QStringLiteral("--adapter"), emulator.adapter(),
                                       QStringLiteral("auth"), QStringLiteral("--key"),
                                       QString(32, QLatin1Char('0')), QStringLiteral("--random")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.lines().value(3), "Authentication Failed");
}

// Two devices on the serial line: a write without --device sends the search only and programs
// neither; named, only the one named is programmed.
TEST(CliProgram, OverASerialLineAWriteWithoutDeviceOnTwoDevicesProgramsNeither) {
    zv::testing::EmulatorProcess emulator(
        QStringLiteral(ZV_SERIAL_EMU),
        {QStringLiteral("--devices"), QStringLiteral("2"), QStringLiteral("--auto-pulse")});
    ASSERT_TRUE(emulator.ok());
    const QString adapter = emulator.adapter();
    // Without --device the write is refused with status 2 and a JSON record coded "several
    // devices".
    const Finished refused =
        RunProgram({"--adapter", adapter, "--json", "protect", "page2", "--yes"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("--device ROMID"));
    const QJsonObject record = QJsonDocument::fromJson(refused.out.toUtf8()).object();
    EXPECT_EQ(record["error"].toObject()["code"], "several devices");

    const Finished search = RunProgram({"--adapter", adapter, "search"});
    ASSERT_EQ(search.lines().size(), 2);
    // Both devices still read all FF, so the refused run programmed neither.
    for (const QString& id : search.lines()) {
        EXPECT_EQ(RunProgram({"--adapter", adapter, "--device", id, "read", "status"}).lines(),
                  QStringList{"00: FF FF FF FF FF FF FF FF"})
            << "nothing was programmed on " << id.toStdString();
    }
    const QString first = search.lines()[0];
    ASSERT_EQ(
        RunProgram({"--adapter", adapter, "--device", first, "protect", "page2", "--yes"}).status,
        0);
    // Only bit 2 of status byte 0 is now cleared: 0xFF without 0x04 is 0xFB, matching page2.
    EXPECT_EQ(RunProgram({"--adapter", adapter, "--device", first, "read", "status"}).lines(),
              QStringList{"00: FB FF FF FF FF FF FF FF"});
    // The other device is untouched.
    EXPECT_EQ(
        RunProgram({"--adapter", adapter, "--device", search.lines()[1], "read", "status"}).lines(),
        QStringList{"00: FF FF FF FF FF FF FF FF"});
}

// A line of four fixtures, each a serial port with two devices, driven side by side as a job
// runner drives them: keys from one master secret, a record for every device, a private key log
// per fixture, then the whole line verified with the master secret alone.
TEST(CliProgram, FourFixturesInParallelProgramAndVerifyEveryDevice) {
    QTemporaryDir dir;
    // The master file lives in a temporary directory that goes away with the test.
    const QString master = dir.filePath(QStringLiteral("master"));
    ASSERT_TRUE(
        zv::testing::WriteFile(master, "5E1F0C3A9B7D2E4F60718293A4B5C6D7E8F90A1B2C3D4E5F\n"));
    // Owner read and write only, since a master file others could read is refused.
    ASSERT_TRUE(QFile::setPermissions(master, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    constexpr int kFixtures = 4;
    // Eight distinct devices, two a fixture, each fixture's in a state file of its own.
    const std::vector<zv::testing::BusId> ids = zv::testing::RandomIds(2 * kFixtures, 3840);
    std::vector<std::unique_ptr<zv::testing::EmulatorProcess>> fixtures;
    for (int n = 0; n < kFixtures; ++n) {
        const QString state = dir.filePath(QStringLiteral("fixture-%1.json").arg(n));
        // Each fixture's state file holds its two fresh devices, so fixture n owns ids 2n and
        // 2n+1.
        ASSERT_TRUE(zv::testing::WriteFile(
            state, sim::StateToJson({sim::Zv3840State::Fresh(ids[2 * n]),
                                     sim::Zv3840State::Fresh(ids[2 * n + 1])})));
        // Each emulator runs on its own state file and stays alive in fixtures until the test
        // ends.
        fixtures.push_back(std::make_unique<zv::testing::EmulatorProcess>(
            QStringLiteral(ZV_SERIAL_EMU), QStringList{"--state", state, "--auto-pulse"}));
        ASSERT_TRUE(fixtures.back()->ok());
    }
    // Every fixture at once, as `parallel` or `xargs -P` would start them.
    auto everyFixture = [&](const QStringList& command) {
        // All processes are started before any is waited for, so the four fixtures run at once.
        std::vector<std::unique_ptr<QProcess>> running;
        for (int n = 0; n < kFixtures; ++n) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Each process gets its fixture's adapter through ZV3840_ADAPTER rather than an
            // argument.
            env.insert(QStringLiteral("ZV3840_ADAPTER"), fixtures[n]->adapter());
            process->setProcessEnvironment(env);
            QStringList args = command;
            // "{n}" in any argument becomes the fixture index, e.g. keys-2.txt for fixture 2.
            args.replaceInStrings(QStringLiteral("{n}"), QString::number(n));
            process->start(QStringLiteral(ZV_CLI), args);
            running.push_back(std::move(process));
        }
        std::vector<Finished> finished(kFixtures);
        // Waited for in order, and each one's output is read once it has exited.
        for (int n = 0; n < kFixtures; ++n) {
            EXPECT_TRUE(running[n]->waitForFinished(180000));
            finished[n].status = running[n]->exitCode();
            finished[n].out = QString::fromUtf8(running[n]->readAllStandardOutput());
            finished[n].err = QString::fromUtf8(running[n]->readAllStandardError());
        }
        return finished;
    };
    // Two devices are expected per fixture, with keys derived from the one master and logged to
    // that fixture's own file.
    const std::vector<Finished> made = everyFixture(
        {"--all-devices", "--expect", "2", "--json", "--yes", "program-key", "--master-file",
         master, "--keys-out", dir.filePath(QStringLiteral("keys-{n}.txt"))});
    QSet<QString> found;
    for (int n = 0; n < kFixtures; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(made[n].status, 0) << made[n].err.toStdString();
        int results = 0;
        int halves = 0;
        for (const QString& line : made[n].lines()) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            EXPECT_EQ(r["adapter"], fixtures[n]->adapter());
            // key_half progress lines are counted apart from the per-device result lines.
            if (r["record"] == "key_half") {
                ++halves;
                continue;
            }
            ++results;
            EXPECT_EQ(r["ok"], true);
            EXPECT_EQ(r["verified"], true);
            const QString id = r["rom_id"].toString();
            found << id;
            // The key in each record must equal derive-key's output for that ROM ID, and must not
            // appear on stderr.
            const Finished derived = RunProgram({"derive-key", "--master-file", master, id});
            EXPECT_EQ(r["key"], derived.out.trimmed()) << "the key follows from the master secret";
            EXPECT_THAT(made[n].err.toStdString(),
                        ::testing::Not(HasSubstr(r["key"].toString().toStdString())));
        }
        EXPECT_EQ(results, 2);
        // 8 = 2 devices × 2 halves × (programmed, locked).
        EXPECT_EQ(halves, 2 * 4) << "each half as programmed and as locked";
        QFile keys(dir.filePath(QStringLiteral("keys-%1.txt").arg(n)));
        ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
        // The key log must not be readable by group or others.
        EXPECT_EQ(keys.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        // One line per device of the fixture.
        EXPECT_EQ(QString::fromUtf8(keys.readAll()).split('\n', Qt::SkipEmptyParts).size(), 2);
    }
    QSet<QString> expected;
    for (const zv::testing::BusId& id : ids) {
        // IDs are converted to the digit form the records carry before the sets are compared.
        expected << RomIdDigits(zv::testing::ScreenOrder(id));
    }
    EXPECT_EQ(found, expected) << "every device of the line has its record";

    const std::vector<Finished> verified =
        everyFixture({"--all-devices", "--json", "auth", "--master-file", master});
    for (int n = 0; n < kFixtures; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(verified[n].status, 0) << verified[n].err.toStdString();
        ASSERT_EQ(verified[n].lines().size(), 2);
        for (const QString& line : verified[n].lines()) {
            EXPECT_EQ(QJsonDocument::fromJson(line.toUtf8()).object()["authenticated"], true);
        }
    }
}

}  // namespace
}  // namespace zv::cli
