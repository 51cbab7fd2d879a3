#include "io/ReadFile.h"
#include "io/SystemNames.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zv::io {
namespace {

// Every name survives the way in and out byte for byte, whatever it holds; valid UTF-8 reads as
// Qt reads it.
TEST(SystemNames, EveryByteComesBackAsItWent) {
    const QByteArray names[] = {
        "plain.eep",
        "lat\xc3\xa9.eep",          // valid UTF-8
        "lat\xe9.eep",              // Latin-1
        "\xf0\x9f\x94\x91key.otp",  // four bytes, a surrogate pair in UTF-16
        "\xc0\xaf",                 // an overlong '/'
        "\xed\xa0\x80",             // an encoded surrogate
        "\xe2\x82",                 // cut short
        "\x80\xbf\xff\xfe",         // continuation and never-valid bytes
        "\xf4\x90\x80\x80",         // beyond U+10FFFF
        "a\xe9\xc3\xa9\xe9z",       // mixed
    };
    for (const QByteArray& bytes : names) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString name = NameFromSystem(bytes);
        EXPECT_EQ(SystemName(name), bytes);
        if (QString::fromUtf8(bytes).toUtf8() == bytes) {
            EXPECT_EQ(name, QFile::decodeName(bytes));
        } else {
            EXPECT_TRUE(ShownName(name).contains(QChar(QChar::ReplacementCharacter)));
        }
    }
    const char* argv[] = {"zv3840", "lat\xe9.eep"};
    EXPECT_EQ(SystemName(ArgumentsFromSystem(2, argv).at(1)), QByteArray("lat\xe9.eep"));
}

// A file whose name is not UTF-8 is found by the name the command line gave.
TEST(SystemNames, AFileNamedInLatin1Opens) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/lat\xe9.eep";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "[OTP]\r\n", 7), 7);
    ::close(fd);

    const FileContents read = ReadRegularFile(NameFromSystem(path), 100);
    EXPECT_EQ(read.problem, FileContents::Problem::None);
    EXPECT_EQ(read.bytes, "[OTP]\r\n");
    // What Qt alone makes of the name is another file.
    EXPECT_EQ(ReadRegularFile(QString::fromLocal8Bit(path), 100).problem,
              FileContents::Problem::Missing);
}

}  // namespace
}  // namespace zv::io
