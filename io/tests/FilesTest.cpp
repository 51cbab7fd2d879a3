/*
 * Checks ReadRegularFile against each problem it reports, and FinalTarget, SameFile and Exists
 * against chains of symbolic links, a dangling chain and a loop.
 */
#include "io/Paths.h"
#include "io/ReadFile.h"
#include "testing/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zv::io {
namespace {

using Problem = FileContents::Problem;

TEST(ReadRegularFile, ReadsWhatIsThereAndRefusesWhatIsNotAFileOfItsSize) {
    QTemporaryDir dir;
    const QString file = dir.filePath("data.eep");
    ASSERT_TRUE(zv::testing::WriteFile(file, "0123456789"));
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link names a file never created, so opening it fails with ENOENT and reads as Missing.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
    // A limit of 10 against the 10-byte file reads it; 9 refuses it as TooLarge.
    const struct {
        QString path;
        qint64 max;
        Problem problem;
    } cases[] = {
        {file, 10, Problem::None},
        {file, 9, Problem::TooLarge},
        {dir.filePath("missing"), 10, Problem::Missing},
        {dir.filePath("dangling"), 10, Problem::Missing},
        {dir.path(), 10, Problem::Folder},
        {fifo, 10, Problem::NotRegular},  // refused at once, not waited on for a writer
        {QStringLiteral("/dev/zero"), 10, Problem::NotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const FileContents read = ReadRegularFile(c.path, c.max);
        EXPECT_EQ(read.problem, c.problem);
        // Every refusal leaves bytes empty, so only the None case holds data.
        EXPECT_EQ(read.bytes, c.problem == Problem::None ? QByteArray("0123456789") : QByteArray());
    }
    // TooLarge still reports the file's size: 10 against a limit of 9.
    EXPECT_EQ(ReadRegularFile(file, 9).size, 10);
}

// Where writing to a path would land: a chain of links is followed to its end, dangling or not,
// as open() follows it when it creates the file.
TEST(FinalTarget, FollowsAChainOfLinksToItsEnd) {
    QTemporaryDir dir;
    // The canonical root is used because FinalTarget returns canonical folders, and the temporary
    // folder's path as given may differ from that.
    const QString root = QDir(dir.path()).canonicalPath();
    const auto in = [&root](const char* name) { return root + QLatin1Char('/') + name; };
    ASSERT_TRUE(QDir(root).mkdir("sub"));
    ASSERT_TRUE(zv::testing::WriteFile(in("state.json"), "{}"));
    // A relative target is resolved against the link's folder: sub/../one is root/one, pointing at
    // root/state.json.
    ASSERT_TRUE(QFile::link("state.json", in("sub/../one")));        // relative
    ASSERT_TRUE(QFile::link(in("one"), in("two")));                  // to a link
    // Relative to sub, ../later.json names root/later.json, which does not exist.
    ASSERT_TRUE(QFile::link("../later.json", in("sub/dangling1")));  // dangling, relative
    ASSERT_TRUE(QFile::link(in("sub/dangling1"), in("dangling2")));  // a chain of them
    // Two links to each other form a loop that FinalTarget has to stop following.
    ASSERT_TRUE(QFile::link(in("loop-a"), in("loop-b")));
    ASSERT_TRUE(QFile::link(in("loop-b"), in("loop-a")));
    const struct {
        QString path;
        QString target;
    } cases[] = {
        {in("state.json"), in("state.json")}, {in("sub/../state.json"), in("state.json")},
        {in("two"), in("state.json")},        {in("dangling2"), in("later.json")},
        {in("new.json"), in("new.json")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinalTarget(c.path), c.target) << c.path.toStdString();
    }
    // Only that the walk ends with some path is asked, not which one.
    EXPECT_FALSE(FinalTarget(in("loop-a")).isEmpty());  // ends, wherever
    // SameFile compares where writing would land, so a dangling chain matches the file it would
    // create.
    EXPECT_TRUE(SameFile(in("dangling2"), in("later.json")));
    EXPECT_TRUE(SameFile(in("two"), in("state.json")));
    EXPECT_FALSE(SameFile(in("dangling2"), in("state.json")));
    EXPECT_TRUE(Exists(in("two")));
    // Exists follows links, so a dangling chain counts as absent.
    EXPECT_FALSE(Exists(in("dangling2")));
}

}  // namespace
}  // namespace zv::io
