// The built zv3840 program as a script runs it: on the simulated bus, and over a real serial
// line (the serial bus master on a pseudo-terminal, the device emulator program on the other
// side).
#include "testing/EmulatorProcess.h"
#include "testing/PrintTo.h"

#include "io/FileLock.h"
#include "io/SystemNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::cli {
namespace {

using ::testing::HasSubstr;

struct Finished {
    int status = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

// childSetup, when set, runs in the child before the program starts (limits, signals).
Finished RunProgram(const QStringList& arguments, const QString& adapterVariable = {},
                    const std::function<void()>& childSetup = {}) {
    QProcess process;
    if (childSetup) {
        process.setChildProcessModifier(childSetup);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZV3840_ADAPTER"));
    if (!adapterVariable.isEmpty()) {
        env.insert(QStringLiteral("ZV3840_ADAPTER"), adapterVariable);
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZV_CLI), arguments);
    Finished finished;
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

const QString kFreshKey(32, QLatin1Char('F'));
const QString kMessage = QStringLiteral("00112233445566778899AABBCCDDEEFF01234567");

TEST(CliProgram, OnTheSimulatedBusStdoutHoldsResultsAndStderrTheMessages) {
    const Finished none = RunProgram({QStringLiteral("read"), QStringLiteral("status")});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_THAT(none.err.toStdString(), HasSubstr("serial:PORT"));

    const Finished status =
        RunProgram({QStringLiteral("--json"), QStringLiteral("read"), QStringLiteral("status")},
                   QStringLiteral("sim"));
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(record.value("adapter").toString(), "sim");
    EXPECT_EQ(record.value("bytes").toString(), "FFFFFFFFFFFFFFFF");

    const Finished refused = RunProgram(
        {QStringLiteral("--adapter=sim"), QStringLiteral("protect"), QStringLiteral("page0")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("Nothing was sent"));
}

TEST(CliProgram, SearchReadOtpAndAuthOverASerialLine) {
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
    EXPECT_EQ(record.value("bytes").toString(), QString(320, QLatin1Char('F')));

    const Finished auth =
        RunProgram({QStringLiteral("--adapter"), emulator.adapter(), QStringLiteral("auth"),
                    QStringLiteral("--key"), kFreshKey, QStringLiteral("--message"), kMessage});
    EXPECT_EQ(auth.status, 0) << auth.err.toStdString();
    EXPECT_EQ(auth.lines().value(3), "Authentication Successful");

    const Finished wrong = RunProgram({QStringLiteral("--adapter"), emulator.adapter(),
                                       QStringLiteral("auth"), QStringLiteral("--key"),
                                       QString(32, QLatin1Char('0')), QStringLiteral("--random")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.lines().value(3), "Authentication Failed");
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A disk that fills up between two runs: the second programs a protection bit, the device takes
// it, but its state cannot be saved. That is an adapter error (exit 3), never "programmed", and
// the state file keeps the key and the bits of the first run whole. (Files may not grow past 100
// bytes in the second run: what a full disk does to a write, without needing one.)
TEST(CliProgram, AStateThatCannotBeSavedIsAnAdapterErrorAndTheFileStaysWhole) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("s.json"));
    const QStringList base = {QStringLiteral("--adapter"), QStringLiteral("sim"),
                              QStringLiteral("--sim-state"), state, QStringLiteral("--yes")};
    const Finished keyed =
        RunProgram(base + QStringList{QStringLiteral("protect"), QStringLiteral("page0")});
    ASSERT_EQ(keyed.status, 0) << keyed.err.toStdString();
    const QByteArray before = Contents(state);
    ASSERT_GT(before.size(), 100);

    const Finished full =
        RunProgram(base + QStringList{QStringLiteral("protect"), QStringLiteral("page1")}, {}, [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
    EXPECT_EQ(full.status, 3) << full.out.toStdString() << full.err.toStdString();
    EXPECT_THAT(full.out.toStdString(), ::testing::Not(HasSubstr("programmed")));
    EXPECT_THAT(full.err.toStdString(), HasSubstr(state.toStdString()));
    EXPECT_THAT(full.err.toStdString(), HasSubstr("File too large"));
    EXPECT_EQ(Contents(state), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("s.json"), QStringLiteral("s.json.lock")}));
}

// A state file that another process holds is refused at start, before anything is sent: exit 3
// and a message naming the file. So is a serial port that another process holds, reached here
// through a link to it as /dev/serial/by-id/ names lead to /dev/ttyUSB0.
TEST(CliProgram, AStateFileOrPortInUseByAnotherProcessIsRefused) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("shared.json"));
    io::LockResult locked = io::LockResult::Failed;
    QString why;
    {
        const auto held = io::FileLock::Beside(state, &locked, &why);
        ASSERT_NE(held, nullptr) << why.toStdString();
        const Finished refused = RunProgram({QStringLiteral("--adapter"), QStringLiteral("sim"),
                                             QStringLiteral("--sim-state"), state,
                                             QStringLiteral("read"), QStringLiteral("status")});
        EXPECT_EQ(refused.status, 3);
        EXPECT_THAT(refused.err.toStdString(), HasSubstr(state.toStdString()));
        EXPECT_THAT(refused.err.toStdString(), HasSubstr("in use by another program"));
        EXPECT_FALSE(QFileInfo::exists(state)) << "nothing was saved";
    }

    zv::testing::EmulatorProcess emulator(QStringLiteral(ZV_SERIAL_EMU), {});
    ASSERT_TRUE(emulator.ok());
    const QString alias = dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    ASSERT_TRUE(QFile::link(emulator.port(), alias));
    const int port = ::open(QFile::encodeName(emulator.port()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port, 0);
    ASSERT_EQ(io::LockDescriptor(port, &why), io::LockResult::Held);
    const Finished busy =
        RunProgram({QStringLiteral("--adapter"), QStringLiteral("serial:%1,pulse=none").arg(alias),
                    QStringLiteral("read"), QStringLiteral("status")});
    ::close(port);
    EXPECT_EQ(busy.status, 3);
    EXPECT_THAT(busy.err.toStdString(), HasSubstr(alias.toStdString()));
    EXPECT_THAT(busy.err.toStdString(), HasSubstr("busy or not permitted"));
}

// The name of a file as the system has it: one that is not UTF-8 (a Latin-1 "é") is read,
// written and created under exactly that name. The shell hands the bytes over as they are.
TEST(CliProgram, FileNamesThatAreNotUtf8AreTheSystemsBytes) {
    QTemporaryDir dir;
    const QString script = QStringLiteral(
        "cd \"$1\" && p=\"$2\" && "
        "\"$p\" --adapter sim --yes save eeprom \"$(printf 'sav\\351.eep')\" && "
        "\"$p\" --adapter sim compare eeprom \"$(printf 'sav\\351.eep')\" && "
        "\"$p\" --adapter sim --trace \"$(printf 'tr\\351.log')\" read status && "
        "\"$p\" decode \"$(printf 'tr\\351.log')\"");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"),
                                            dir.path(), QStringLiteral(ZV_CLI)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_EQ(shell.exitCode(), 0) << err.toStdString();
    EXPECT_THAT(QString::fromUtf8(shell.readAllStandardOutput()).toStdString(),
                HasSubstr("ReadStatus (0xAA)"));
    const QByteArray folder = QFile::encodeName(dir.path());
    struct stat info {};
    EXPECT_EQ(::stat((folder + "/sav\xe9.eep").constData(), &info), 0);
    ASSERT_EQ(::stat((folder + "/tr\xe9.log").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the trace holds key messages";
}

}  // namespace
}  // namespace zv::cli
