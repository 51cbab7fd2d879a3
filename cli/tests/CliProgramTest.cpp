// The built zv3840 program as a script runs it: on the simulated bus, and over a real serial
// line (the serial bus master on a pseudo-terminal, the device emulator program on the other
// side).
#include "testing/EmulatorProcess.h"
#include "testing/PrintTo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::cli {
namespace {

using ::testing::HasSubstr;

struct Finished {
    int status = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

Finished RunProgram(const QStringList& arguments, const QString& adapterVariable = {}) {
    QProcess process;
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

}  // namespace
}  // namespace zv::cli
