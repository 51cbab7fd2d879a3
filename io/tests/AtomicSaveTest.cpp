#include "io/AtomicSave.h"
#include "testing/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace zv::io {
namespace {

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t Mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class AtomicSave : public ::testing::Test {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }
    QString In(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // What the folder holds, so that a temporary file left behind shows.
    QStringList Folder() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    mode_t oldMask_ = 022;
};

TEST_F(AtomicSave, WritesTheWholeFileAndKeepsTheModeOfTheOldOne) {
    ASSERT_TRUE(zv::testing::WriteFile(In("old.eep"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(In("old.eep")).constData(), 0640), 0);
    EXPECT_EQ(SaveAtomically(In("old.eep"), "new content"), std::nullopt);
    EXPECT_EQ(Contents(In("old.eep")), "new content");
    EXPECT_EQ(Mode(In("old.eep")), 0640u);

    EXPECT_EQ(SaveAtomically(In("shared.eep"), "s"), std::nullopt);
    EXPECT_EQ(Mode(In("shared.eep")), 0644u);  // 0666 less the umask
    EXPECT_EQ(SaveAtomically(In("keys.json"), "k", Access::Private), std::nullopt);
    EXPECT_EQ(Mode(In("keys.json")), 0600u);
    EXPECT_EQ(SaveAtomically(In("empty"), QByteArray()), std::nullopt);
    EXPECT_EQ(Contents(In("empty")), "");
    EXPECT_EQ(Folder(), (QStringList{"empty", "keys.json", "old.eep", "shared.eep"}));
}

// A link is followed to its file, which is replaced; the link stays a link.
TEST_F(AtomicSave, ALinkStaysALinkToTheSavedFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("real"));
    ASSERT_TRUE(zv::testing::WriteFile(In("real/state.json"), "old"));
    ASSERT_TRUE(QFile::link(In("real/state.json"), In("link.json")));
    ASSERT_TRUE(QFile::link(In("real/later.json"), In("dangling.json")));
    EXPECT_EQ(SaveAtomically(In("link.json"), "new"), std::nullopt);
    EXPECT_EQ(SaveAtomically(In("dangling.json"), "created"), std::nullopt);
    EXPECT_TRUE(QFileInfo(In("link.json")).isSymLink());
    EXPECT_EQ(Contents(In("real/state.json")), "new");
    EXPECT_EQ(Contents(In("real/later.json")), "created");
}

// Only a regular file is replaced: a device or a pipe named as the file stays what it is.
TEST_F(AtomicSave, RefusesToReplaceAnythingButARegularFile) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(In("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), In("null")));
    for (const char* name : {"pipe", "null", "."}) {
        SCOPED_TRACE(name);
        EXPECT_NE(SaveAtomically(In(name), "x"), std::nullopt);
    }
    EXPECT_TRUE(QFileInfo(In("null")).isSymLink());
    EXPECT_EQ(Folder(), (QStringList{"null", "pipe"}));
}

// Whatever step fails (a disk that fills up part way, a write that takes nothing, a failing sync
// or close, a rename the system refuses), the old file is left as it was, the new one is removed
// and the reason is given.
TEST_F(AtomicSave, AnyFailureKeepsTheOldFileAndLeavesNothingBehind) {
    const QByteArray old = "the key and the lock bits";
    const QByteArray bytes(64 * 1024, 'n');
    const auto failing = [](int error) {
        return [error](int) {
            errno = error;
            return -1;
        };
    };
    const auto realWrite = SystemSaveCalls().write;
    struct Case {
        const char* what;
        SaveCalls calls;
        const char* reason;
    };
    Case cases[] = {
        {"disk full part way", SystemSaveCalls(), "No space left on device"},
        {"write takes nothing", SystemSaveCalls(), "No space left on device"},
        {"sync fails", SystemSaveCalls(), "Input/output error"},
        {"close fails", SystemSaveCalls(), "Input/output error"},
        {"rename fails", SystemSaveCalls(), "Invalid cross-device link"},
    };
    int writes = 0;
    cases[0].calls.write = [&](int fd, const void* data, size_t size) -> ssize_t {
        if (++writes == 1) {
            return realWrite(fd, data, size / 2);
        }
        errno = ENOSPC;
        return -1;
    };
    cases[1].calls.write = [](int, const void*, size_t) -> ssize_t { return 0; };
    cases[2].calls.fsync = failing(EIO);
    cases[3].calls.close = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    };
    cases[4].calls.rename = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writes = 0;
        ASSERT_TRUE(zv::testing::WriteFile(In("state.json"), old));
        const std::optional<QString> failed =
            SaveAtomically(In("state.json"), bytes, Access::Shared, c.calls);
        ASSERT_NE(failed, std::nullopt);
        EXPECT_EQ(*failed, QString::fromLatin1(c.reason));
        EXPECT_EQ(Contents(In("state.json")), old);
        EXPECT_EQ(Folder(), QStringList{"state.json"});

        // A file that did not exist is not created half written.
        writes = 0;
        EXPECT_NE(SaveAtomically(In("new.json"), bytes, Access::Shared, c.calls), std::nullopt);
        EXPECT_EQ(Folder(), QStringList{"state.json"});
    }
}

// The rename has happened when the folder cannot be synced: the file is new, and the save still
// says that it may not last.
TEST_F(AtomicSave, AFolderThatCannotBeSyncedIsReported) {
    ASSERT_TRUE(zv::testing::WriteFile(In("state.json"), "old"));
    SaveCalls calls = SystemSaveCalls();
    int syncs = 0;
    calls.fsync = [&syncs](int fd) {
        if (++syncs == 2) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    const std::optional<QString> failed =
        SaveAtomically(In("state.json"), "new", Access::Shared, calls);
    ASSERT_NE(failed, std::nullopt);
    EXPECT_TRUE(failed->contains("folder")) << failed->toStdString();
    EXPECT_EQ(Contents(In("state.json")), "new");
}

// Written in pieces (more than one chunk), the file appears whole at Commit only; a file given up
// before, or one whose disk fills up part way, leaves the old one as it was.
TEST_F(AtomicSave, AFileWrittenInPiecesAppearsWholeAtCommitOnly) {
    ASSERT_TRUE(zv::testing::WriteFile(In("bus.vcd"), "someone's capture"));
    QByteArray expected;
    {
        QString error;
        std::unique_ptr<AtomicFile> file =
            AtomicFile::Begin(In("bus.vcd"), Access::Private, &error);
        ASSERT_NE(file, nullptr) << error.toStdString();
        for (int n = 0; n < 20000; ++n) {
            const QByteArray line = QByteArray::number(n) + " a line of a waveform\n";
            ASSERT_EQ(file->write(line), line.size());
            expected += line;
        }
        EXPECT_EQ(Contents(In("bus.vcd")), "someone's capture");
        // Given up: the old file stays, nothing is left behind.
    }
    EXPECT_EQ(Contents(In("bus.vcd")), "someone's capture");
    EXPECT_EQ(Folder(), QStringList{"bus.vcd"});

    SaveCalls full = SystemSaveCalls();
    full.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    QString error;
    std::unique_ptr<AtomicFile> failing =
        AtomicFile::Begin(In("bus.vcd"), Access::Private, &error, full);
    ASSERT_NE(failing, nullptr);
    failing->write(expected);
    EXPECT_EQ(failing->write("more"), -1) << "a write after a failure is refused";
    EXPECT_EQ(failing->Commit(), QStringLiteral("No space left on device"));
    EXPECT_EQ(Contents(In("bus.vcd")), "someone's capture");

    std::unique_ptr<AtomicFile> file = AtomicFile::Begin(In("bus.vcd"), Access::Private, &error);
    ASSERT_NE(file, nullptr);
    file->write(expected);
    EXPECT_EQ(file->Commit(), std::nullopt);
    EXPECT_EQ(Contents(In("bus.vcd")), expected);
    EXPECT_EQ(Mode(In("bus.vcd")), 0600u) << "a private file loses what others had of the old one";
    EXPECT_EQ(Folder(), QStringList{"bus.vcd"});
}

TEST_F(AtomicSave, APrivateFileIsCreatedOrMadePrivateAndStartsEmpty) {
    ASSERT_TRUE(zv::testing::WriteFile(In("old.log"), "messages of last time"));
    ASSERT_EQ(::chmod(QFile::encodeName(In("old.log")).constData(), 0644), 0);
    for (const char* name : {"new.log", "old.log"}) {
        SCOPED_TRACE(name);
        QString error;
        const int fd = CreatePrivateFile(In(name), &error);
        ASSERT_GE(fd, 0) << error.toStdString();
        ::close(fd);
        EXPECT_EQ(Mode(In(name)), 0600u);
        EXPECT_EQ(Contents(In(name)), "");
    }
    QString error;
    EXPECT_EQ(CreatePrivateFile(dir_.path(), &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace zv::io
