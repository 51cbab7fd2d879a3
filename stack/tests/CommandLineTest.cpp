/*
 * Table-driven tests for ParseCommandLine's accepted and refused arguments, help and version, and
 * for WithoutToolkitOptions. io::SameFile is tested across links and path spellings. A final test
 * runs the built program without a display and checks that option mistakes exit with status 2
 * before any window starts. In that test the state file must stay untouched and no trace file may
 * appear.
 */
#include "stack/CommandLine.h"

#include "io/Paths.h"
#include "stack/AdapterTable.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>

namespace zv {
namespace {

using Outcome = CommandLine::Outcome;

struct RunCase {
    QStringList args;
    QString adapter;
    QString setting;
    int simDevices;  // -1: not given
    QString simState;
    QString trace;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.args.join(u' ').toStdString();
}

class CommandLineRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CommandLineRun, ParsesIntoOptions) {
    const RunCase& c = GetParam();
    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("zv3840-eval")} + c.args);
    ASSERT_EQ(result.outcome, Outcome::Run) << result.text.toStdString();
    EXPECT_EQ(result.options.adapter, c.adapter);
    EXPECT_EQ(result.options.adapterSetting, c.setting);
    // An unset count is compared as -1, matching the table's "not given".
    EXPECT_EQ(result.options.simDevices.value_or(-1), c.simDevices);
    EXPECT_EQ(result.options.simState, c.simState);
    EXPECT_EQ(result.options.traceFile, c.trace);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRun,
    ::testing::Values(
        // The setting is the serial adapter's to read (its own tests); here only where it goes.
        //      arguments                                   adapter   setting                  devices state     trace
        RunCase{{},                                         {},       {},                      -1, {},        {}},
        RunCase{{"--adapter", "sim"},                       "sim",    {},                      -1, {},        {}},
        RunCase{{"--adapter=sim", "--sim-devices", "3", "--sim-state", "s.json", "--trace", "/tmp/bus.log"},
                                                            "sim",    {},                      3, "s.json",  "/tmp/bus.log"},
        RunCase{{"--adapter", "sim", "--sim-devices", "100000"}, "sim", {},                    100000, {},    {}},
        RunCase{{"--adapter", "sim", "--sim-devices", "0"}, "sim",    {},                      0, {},        {}},
        RunCase{{"--adapter", "serial:/dev/ttyUSB0"},       "serial", "/dev/ttyUSB0",          -1, {},        {}},
        RunCase{{"--adapter", "serial:COM3,pulse=dtr"},     "serial", "COM3,pulse=dtr",        -1, {},        {}},
        RunCase{{"--adapter", "serial:/dev/ttyS0,pulse=rts"}, "serial", "/dev/ttyS0,pulse=rts", -1, {},       {}},
        RunCase{{"--adapter", "serial:/dev/ttyS0,pulse=none", "--trace", "t.log"},
                                                            "serial", "/dev/ttyS0,pulse=none", -1, {},        "t.log"},
        RunCase{{"--trace", "t.log"},                       {},       {},                      -1, {},        "t.log"}));
// clang-format on

struct ErrorCase {
    QStringList args;
    // Only a fragment is matched, so wording around it can change without breaking the test.
    const char* mentions;  // part of the explanation
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.args.join(u' ').toStdString();
}

class CommandLineError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineError, RefusesWithAReason) {
    const ErrorCase& c = GetParam();
    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("zv3840-eval")} + c.args);
    EXPECT_EQ(result.outcome, Outcome::Error);
    // The refusal must quote the offending value or option, so the user can find it.
    EXPECT_TRUE(result.text.contains(QString::fromUtf8(c.mentions))) << result.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineError,
    ::testing::Values(
        ErrorCase{{"--adapter", "usb"}, "usb"}, ErrorCase{{"--adapter"}, "adapter"},
        ErrorCase{{"--adapter", "serial:"}, "needs a port"},
        ErrorCase{{"--adapter", "serial:,pulse=rts"}, "needs a port"},
        ErrorCase{{"--adapter", "serial:/dev/ttyUSB0,pulse=cts"}, "cts"},
        ErrorCase{{"--adapter", "serial:/dev/ttyUSB0,baud=9600"}, "baud=9600"},
        ErrorCase{{"--adapter", "serial:/dev/ttyUSB0,pulse=rts,pulse=dtr"}, "pulse=dtr"},
        ErrorCase{{"--adapter", "sim", "--sim-devices", "-1"}, "from 0 to"},
        ErrorCase{{"--adapter", "sim", "--sim-devices", "100001"}, "100001"},
        ErrorCase{{"--adapter", "sim", "--sim-devices", "two"}, "two"},
        ErrorCase{{"--sim-devices", "2"}, "--adapter sim"},
        ErrorCase{{"--adapter", "serial:/dev/ttyUSB0", "--sim-state", "s.json"}, "--adapter sim"},
        ErrorCase{{"--adapter", "sim", "--adapter", "serial:COM1"}, "more than once"},
        ErrorCase{{"--trace="}, "file name"}, ErrorCase{{"--bogus"}, "bogus"},
        ErrorCase{{"extra"}, "extra"}));

TEST(CommandLine, HelpAndVersionStopBeforeRunning) {
    const CommandLine help =
        ParseCommandLine({QStringLiteral("zv3840-eval"), QStringLiteral("--help")});
    EXPECT_EQ(help.outcome, Outcome::Help);
    // Each of the tool's options must appear in the help text.
    for (const char* option : {"--adapter", "--sim-devices", "--sim-state", "--trace"}) {
        EXPECT_TRUE(help.text.contains(QString::fromLatin1(option))) << option;
    }
    EXPECT_EQ(
        ParseCommandLine({QStringLiteral("zv3840-eval"), QStringLiteral("--version")}).outcome,
        Outcome::Version);
}

// Every row of the adapter table reaches the help and is taken by --adapter; a refusal names
// them all.
TEST(CommandLine, TheAdaptersComeFromTheTable) {
    // simplified() joins the help's wrapped lines, so a description split across lines still
    // matches.
    const QString help = ParseCommandLine({QStringLiteral("zv3840-eval"), QStringLiteral("--help")})
                             .text.simplified();
    const QString refusal = ParseCommandLine({QStringLiteral("zv3840-eval"),
                                              QStringLiteral("--adapter"), QStringLiteral("usb")})
                                .text;
    for (const AdapterRow& row : AdapterTable()) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_TRUE(help.contains(QStringLiteral("\"%1\" for %2").arg(row.form, row.help)));
        EXPECT_TRUE(refusal.contains(row.brief));
        // FindAdapter must return the table's own row, not a copy.
        EXPECT_EQ(FindAdapter(row.name), &row);
    }
    EXPECT_EQ(FindAdapter(QStringLiteral("usb")), nullptr);
}

class SameFileTest : public ::testing::Test {
protected:
    // Paths inside the temporary directory, which is removed with the fixture.
    QString In(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(SameFileTest, LinksAndSpellingsOfOneFileAreTheSame) {
    {
        QFile state(In("s.json"));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        QFile other(In("other.json"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::link(In("s.json"), In("symlink")));
    // A hard link is made with POSIX link(), since QFile::link makes only symbolic links.
    ASSERT_EQ(::link(QFile::encodeName(In("s.json")).constData(),
                     QFile::encodeName(In("hardlink")).constData()),
              0);
    ASSERT_TRUE(QFile::link(In("not-yet"), In("dangling")));
    // A chain of dangling links: writing through the first creates the file at the end.
    ASSERT_TRUE(QFile::link("sub/../s2.json", In("chain-end")));
    ASSERT_TRUE(QFile::link(In("chain-end"), In("chain-middle")));
    ASSERT_TRUE(QFile::link("chain-middle", In("chain-start")));
    const struct {
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {In("s.json"), In("s.json"), true},          {In("sub/../s.json"), In("s.json"), true},
        {In("symlink"), In("s.json"), true},         {In("hardlink"), In("s.json"), true},
        {In("not-yet"), In("sub/../not-yet"), true},  // neither there yet
        {In("dangling"), In("not-yet"), true},        // writing through the link creates it
        {In("other.json"), In("s.json"), false},     {In("not-yet"), In("s.json"), false},
        {In("sub/s.json"), In("s.json"), false},     {In("chain-start"), In("s2.json"), true},
        {In("chain-start"), In("not-yet"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io::SameFile(c.a, c.b), c.same)
            << c.a.toStdString() << " / " << c.b.toStdString();
    }

    // The symlink and the chain are each refused by ParseCommandLine itself as the same file as
    // the state.
    for (const char* trace : {"symlink", "chain-start"}) {
        const QString state =
            QString::fromLatin1(trace) == "symlink" ? In("s.json") : In("s2.json");
        const CommandLine result = ParseCommandLine(
            {"zv3840-eval", "--adapter", "sim", "--sim-state", state, "--trace", In(trace)});
        EXPECT_EQ(result.outcome, Outcome::Error) << trace;
        EXPECT_TRUE(result.text.contains("same file")) << result.text.toStdString();
    }
}

TEST(CommandLine, TheWindowSystemsOwnOptionsAreLeftToIt) {
    const QStringList with = {"zv3840-eval", "-platform",     "offscreen", "--adapter",
                              "sim",         "-style=fusion", "--reverse", "-qwindowtitle",
                              "T",           "--trace",       "t.log"};
    // "-platform" and "-qwindowtitle" take their following value with them; "-style=fusion" and
    // "--reverse" go alone.
    EXPECT_EQ(WithoutToolkitOptions(with),
              (QStringList{"zv3840-eval", "--adapter", "sim", "--trace", "t.log"}));
    // Options the window system does not know stay, to be refused by ParseCommandLine.
    EXPECT_EQ(WithoutToolkitOptions({"zv3840-eval", "--bogus", "-x"}),
              (QStringList{"zv3840-eval", "--bogus", "-x"}));
}

// The program itself, with no display and no platform chosen: a mistake that can be known before
// the window (an option, a state file that is not one, a trace that cannot be written) is
// reported on stderr with exit status 2 before any window system is started, and nothing is
// touched.
TEST(Program, OptionErrorsNeedNoDisplay) {
    QTemporaryDir dir;
    const QString state = dir.filePath("s.json");
    ASSERT_TRUE(zv::testing::WriteFile(state, "kept"));
    const QString trace = dir.filePath("t.log");
    // link2 points to link1, which points to the state file, so the trace is two links away from
    // it.
    ASSERT_TRUE(QFile::link(state, dir.filePath("link1")));
    ASSERT_TRUE(QFile::link(dir.filePath("link1"), dir.filePath("link2")));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--adapter", "sim", "--sim-devices", "100001"}, "100001"},
        {{"--adapter", "sim", "--sim-state", state, "--trace", state}, "same file"},
        {{"--adapter", "sim", "--sim-state", state, "--trace", dir.filePath("link2")}, "same file"},
        {{"--adapter", "sim", "--sim-state", "/dev/zero", "--trace", trace}, "not a regular file"},
        {{"--adapter", "sim", "--sim-state", state, "--trace", trace}, "not valid"},
        {{"--adapter", "sim", "--trace", dir.filePath("no-such-folder/t.log")},
         "cannot write the trace file"},
        {{"--adapter", "sim", "--trace", dir.path()}, "cannot write the trace file"},
    };
    for (const auto& c : cases) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without a display or platform, any window system started would fail, so reaching the
        // expected message proves none was started.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZV_EVAL_PROGRAM), c.args);
        ASSERT_TRUE(program.waitForFinished(30000)) << c.says;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.says;
        // Status 2 is the program's refusal of its arguments, told apart from a crash by
        // NormalExit.
        EXPECT_EQ(program.exitCode(), 2) << c.says;
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
    }
    // The refused starts must not have written the state file.
    QFile f(state);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "kept");
    EXPECT_FALSE(QFile::exists(trace)) << "a refused start writes no trace";
}

}  // namespace
}  // namespace zv
