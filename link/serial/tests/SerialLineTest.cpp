// The QtSerialPort line on the slave side of a real pseudo-terminal, with the test playing the
// far end on the master side.
#include "link/serial/SerialAdapter.h"
#include "link/serial/SerialLine.h"
#include "tools/PseudoTerminal.h"

#include "testing/Files.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::serial {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tools::PseudoTerminal;

// Each test gets a fresh pseudo-terminal and the line opened on its slave. A fatal ASSERT in SetUp
// keeps the test body from running with a null pty or line.
class PtyLine : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        pty = PseudoTerminal::Open(&error);
        ASSERT_NE(pty, nullptr) << error.toStdString();
        QString why;
        // The slave is opened through SystemSerialPorts, the same way the program opens a real
        // port; on failure why holds the reason.
        line = ports.Open(pty->slavePath(), &why);
        ASSERT_NE(line, nullptr) << why.toStdString();
    }

    // Everything the master side receives within a short while.
    QByteArray MasterReads(int count) {
        // Gathers chunks until count bytes have come. An empty chunk ends the loop, so a short
        // answer gives a shorter array and a failed comparison instead of a hang.
        QByteArray data;
        bool hungUp = false;
        while (data.size() < count) {
            const QByteArray some = pty->ReadSome(2000, count - int(data.size()), &hungUp);
            if (some.isEmpty()) {
                break;
            }
            data += some;
        }
        return data;
    }

    template <typename F>
    static std::string ErrorOf(F&& call) {
        try {
            call();
        } catch (const AdapterError& e) {
            return e.what();
        }
        return "no AdapterError";
    }

    // Members are destroyed in reverse order, so the line is closed before the pseudo-terminal and
    // the ports go.
    SystemSerialPorts ports;
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<SerialLine> line;
};

// A pseudo-terminal has no low-latency setting: the request says so, and the port opened in
// SetUp works all the same (every test here uses it).
TEST_F(PtyLine, APortWithoutLowLatencyModeIsUsedAsItIs) {
    QFile slave(pty->slavePath());
    ASSERT_TRUE(slave.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    EXPECT_FALSE(RequestLowLatency(slave.handle()));
    EXPECT_FALSE(RequestLowLatency(-1));
}

TEST_F(PtyLine, TheFarEndSeesTheRateAndTheCharacters) {
    // Going back to 9600 shows that each change takes effect, not only the first change away from
    // the starting rate.
    for (const int baud : {9600, 115200, 9600}) {
        line->SetBaudRate(baud);
        EXPECT_EQ(pty->BaudRate(), baud);
    }
    // Both directions use bytes that include 00 and values with the top bit set; each end must get
    // them exactly as written.
    line->Write(QByteArray::fromHex("ff00ff"));
    EXPECT_EQ(MasterReads(3), QByteArray::fromHex("ff00ff"));
    ASSERT_TRUE(pty->WriteAll(QByteArray::fromHex("f800ff")));
    EXPECT_EQ(line->Read(3, 2000), QByteArray::fromHex("f800ff"));
}

TEST_F(PtyLine, SilenceIsABoundedErrorAndTheLineStaysUsable) {
    // One byte is sent but eight are asked for with a 50 timeout, so the error gives the 1 of 8
    // that came.
    ASSERT_TRUE(pty->WriteAll(QByteArray::fromHex("ff")));
    const std::string error = ErrorOf([&] { line->Read(8, 50); });
    EXPECT_THAT(error, HasSubstr("Serial port " + pty->slavePath().toStdString()));
    EXPECT_THAT(error, HasSubstr("no echo within 50 ms (1 of 8"));
    // Bytes that come after a timeout would otherwise be read as answers to the next request.
    ASSERT_TRUE(pty->WriteAll(QByteArray::fromHex("0102")));
    line->DiscardInput();  // the late characters and the stale one go
    ASSERT_TRUE(pty->WriteAll(QByteArray::fromHex("42")));
    EXPECT_EQ(line->Read(1, 2000), QByteArray::fromHex("42"));
}

TEST_F(PtyLine, AVanishedPortIsReportedAsGone) {
    // Closing the master hangs up the slave. Read and Write must then both report the port by its
    // path as gone, rather than time out.
    pty->Close();
    const std::string readError = ErrorOf([&] { line->Read(1, 1000); });
    EXPECT_THAT(readError, HasSubstr("Serial port " + pty->slavePath().toStdString()));
    EXPECT_THAT(readError, HasSubstr("gone"));
    EXPECT_THAT(ErrorOf([&] { line->Write(QByteArray(8, char(0xFF))); }), HasSubstr("gone"));
}

// In the program the port sits in the event loop between bus steps, where Qt may notice the
// hang-up first.
TEST_F(PtyLine, APortThatVanishesWhileTheEventLoopRunsIsReportedAsGone) {
    pty->Close();
    QEventLoop loop;
    // Running the loop for 50 ms lets Qt take in the hang-up before the line is next used.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_THAT(ErrorOf([&] { line->Write(QByteArray(8, char(0xFF))); }), HasSubstr("gone"));
    EXPECT_THAT(ErrorOf([&] { line->Read(8, 1000); }), HasSubstr("gone"));
}

TEST_F(PtyLine, APseudoTerminalHasNoModemLines) {
    // The line throws AdapterError here; it does not ignore the request.
    EXPECT_THAT(ErrorOf([&] { line->SetRts(false); }), HasSubstr("the RTS line cannot be set"));
    EXPECT_THAT(ErrorOf([&] { line->SetDtr(false); }), HasSubstr("the DTR line cannot be set"));
}

TEST(SystemPorts, MissingAndBusyPorts) {
    SystemSerialPorts ports;
    QString why;
    // For a path that does not exist, Exists is false and Open gives null with exactly this
    // reason.
    EXPECT_FALSE(ports.Exists(QStringLiteral("/dev/zv3840-no-such-port")));
    EXPECT_EQ(ports.Open(QStringLiteral("/dev/zv3840-no-such-port"), &why), nullptr);
    EXPECT_EQ(why, QStringLiteral("no such port"));

    QString error;
    std::unique_ptr<PseudoTerminal> pty = PseudoTerminal::Open(&error);
    ASSERT_NE(pty, nullptr) << error.toStdString();
    EXPECT_TRUE(ports.Exists(pty->slavePath()));
    std::unique_ptr<SerialLine> first = ports.Open(pty->slavePath(), &why);
    ASSERT_NE(first, nullptr) << why.toStdString();
    // first still holds the port, so a second Open fails with a reason that mentions busy.
    EXPECT_EQ(ports.Open(pty->slavePath(), &why), nullptr);
    EXPECT_THAT(why.toStdString(), HasSubstr("busy"));
}

TEST(SerialAdapterOnPty, ModemLinePulseIsRefusedAtOpenAndDefaultGoesWithout) {
    QString error;
    std::unique_ptr<PseudoTerminal> pty = PseudoTerminal::Open(&error);
    ASSERT_NE(pty, nullptr) << error.toStdString();

    // The ",pulse=rts" option asks for the RTS line to pulse, which the pseudo-terminal cannot do,
    // so the adapter refuses the open.
    std::unique_ptr<Adapter> rts =
        MakeSerialAdapter(pty->slavePath() + QStringLiteral(",pulse=rts"), &error);
    ASSERT_NE(rts, nullptr) << error.toStdString();
    EXPECT_FALSE(OpenFirstFreeDevice(*rts));
    EXPECT_THAT(rts->OpenError().toStdString(),
                HasSubstr("Serial port " + pty->slavePath().toStdString()));
    EXPECT_THAT(rts->OpenError().toStdString(), HasSubstr("RTS line cannot be set"));

    // The refused open left the port free.
    std::unique_ptr<Adapter> plain = MakeSerialAdapter(pty->slavePath(), &error);
    ASSERT_TRUE(OpenFirstFreeDevice(*plain)) << plain->OpenError().toStdString();
    EXPECT_EQ(static_cast<SerialAdapter&>(*plain).pulse(), PulseLine::None);
    // With PulseLine::None, Switch has no modem line to drive and must not throw.
    plain->Switch(1);  // nothing to drive, nothing to fail
    plain->Switch(0);
}

// ---- a port the user may not open ----

TEST(PortPermission, ADeniedUserIsToldHowToGetTheGroupAndABusyPortStaysBusy) {
    const QString port = QStringLiteral("/dev/ttyUSB0");
    // Each case passes OpenFailure a Qt error, one fixed system message and a PortAccess. says
    // lists pieces the text must contain and never lists pieces it must not, so the adduser advice
    // shows only where joining a group would help.
    const struct {
        const char* what;
        QSerialPort::SerialPortError error;
        PortAccess access;
        std::vector<const char*> says;
        std::vector<const char*> never;
    } cases[] = {
        {"not in the group",
         QSerialPort::PermissionError,
         {true, "dialout", "alice", false},
         {"permission denied", "/dev/ttyUSB0 belongs to the dialout group",
          "\"sudo adduser alice dialout\"", "log out and back in"},
         {"busy"}},
        {"joined the group after logging in",
         QSerialPort::PermissionError,
         {true, "dialout", "alice", true},
         {"permission denied", "which you joined after this session started",
          "log out and back in"},
         {"adduser"}},
        {"a port of another group",
         QSerialPort::PermissionError,
         {true, "uucp", "alice", false},
         {"\"sudo adduser alice uucp\""},
         {"dialout"}},
        {"a group with no name (or root's)",
         QSerialPort::PermissionError,
         {true, "", "", false},
         {"permission denied", "the dialout group", "\"sudo adduser $USER dialout\""},
         {}},
        {"permitted, so in use elsewhere",
         QSerialPort::PermissionError,
         {false, "dialout", "alice", false},
         {"busy or not permitted (Permission error while locking the device)"},
         {"adduser"}},
        {"missing", QSerialPort::DeviceNotFoundError, {}, {"no such port"}, {"adduser"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The system message is the same in every case, but only the case that was permitted
        // quotes it.
        const std::string text =
            OpenFailure(c.error, QStringLiteral("Permission error while locking the device"), port,
                        c.access)
                .toStdString();
        for (const char* part : c.says) {
            EXPECT_THAT(text, HasSubstr(part));
        }
        for (const char* part : c.never) {
            EXPECT_THAT(text, Not(HasSubstr(part)));
        }
    }
}

// Root may open any file, so what a denied user sees is checked above; here the lookup itself.
TEST(PortPermission, AccessOfNamesTheFilesGroupAndWhetherThisUserMayOpenIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ttyTEST"));
    ASSERT_TRUE(zv::testing::WriteFile(path, {}));
    // Mode 0 denies every user but root.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const bool root = ::geteuid() == 0;
    const group* dialout = ::getgrnam("dialout");
    gid_t gid = ::getegid();
    // As root, the file is given to the dialout group when one exists, so the group lookup returns
    // a name.
    if (root && dialout != nullptr) {
        gid = dialout->gr_gid;
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(-1), gid), 0);
    }
    const PortAccess access = AccessOf(path);
    EXPECT_EQ(access.denied, !root);
    EXPECT_EQ(access.user, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    const group* owner = ::getgrgid(gid);
    // A gid of 0 or one with no group entry is expected to give an empty group name.
    EXPECT_EQ(access.group,
              gid == 0 || owner == nullptr ? QString() : QString::fromLocal8Bit(owner->gr_name));
    if (!root) {
        // For a non-root user the file's group is their own effective group, so it must be listed.
        EXPECT_TRUE(access.groupListed);  // the user's own group
    }
    // A path that does not exist is not reported as denied.
    EXPECT_FALSE(AccessOf(dir.filePath(QStringLiteral("none"))).denied);
}

}  // namespace
}  // namespace zv::serial
