/*
 * Checks FileLock::Beside and LockDescriptor. The first test takes the lock beside a file and
 * replaces the file with SaveAtomically. It then finds the lock busy through the same name, a
 * symbolic link and a ./ path until the first holder is released. The second test shows two
 * descriptors, opened through a file and a link to it, contending for one lock that passes on when
 * the first is closed.
 */
#include "io/AtomicSave.h"
#include "io/FileLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zv::io {
namespace {

// One lock for the file, whatever name reaches it; it outlives the file being replaced by a save,
// and ends with its holder.
TEST(FileLock, OneHolderPerFileWhateverTheNameAndAcrossSaves) {
    QTemporaryDir dir;
    const QString state = dir.filePath("state.json");
    ASSERT_TRUE(QFile::link(state, dir.filePath("link.json")));
    LockResult result = LockResult::Failed;
    QString why;
    auto first = FileLock::Beside(state, &result, &why);
    ASSERT_NE(first, nullptr) << why.toStdString();
    EXPECT_EQ(result, LockResult::Held);
    // Example: state.json in the temporary folder gives that folder's absolute path, then
    // state.json.lock.
    EXPECT_EQ(first->lockFile(), QFileInfo(state).absoluteFilePath() + ".lock");

    // The save replaces state.json; the lock taken before it still holds for every name tried
    // after it.
    ASSERT_EQ(SaveAtomically(state, "saved"), std::nullopt);
    for (const char* name : {"state.json", "link.json", "./state.json"}) {
        SCOPED_TRACE(name);
        why.clear();
        // With another holder, Beside returns null, sets Busy and gives a reason.
        EXPECT_EQ(FileLock::Beside(dir.filePath(name), &result, &why), nullptr);
        EXPECT_EQ(result, LockResult::Busy);
        EXPECT_FALSE(why.isEmpty());
    }
    // Releasing the first holder frees the lock, so the name through the link takes it.
    first.reset();
    EXPECT_NE(FileLock::Beside(dir.filePath("link.json"), &result, &why), nullptr);
    EXPECT_EQ(result, LockResult::Held);
}

TEST(FileLock, ADescriptorLockGoesWithTheFileNotTheName) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("port"));
    const QByteArray link = QFile::encodeName(dir.filePath("by-id"));
    const int a = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::symlink(path.constData(), link.constData()), 0);
    const int b = ::open(link.constData(), O_RDWR);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    QString why;
    EXPECT_EQ(LockDescriptor(a, &why), LockResult::Held);
    // b reaches the same file through the link, so it is refused while a holds the lock.
    EXPECT_EQ(LockDescriptor(b, &why), LockResult::Busy);
    ::close(a);
    EXPECT_EQ(LockDescriptor(b, &why), LockResult::Held);
    ::close(b);
    // An invalid descriptor gives Failed, not Busy.
    EXPECT_EQ(LockDescriptor(-1, &why), LockResult::Failed);
}

}  // namespace
}  // namespace zv::io
