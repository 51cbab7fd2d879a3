/*
 * Checks IniDocument, the line-keeping INI reader and writer under the data files. Parse and Load
 * give a document of lines plus an optional error. Value and ReadIniValue look a key up, SetValue
 * edits the lines, and ToBytes and Save write them back with CRLF endings. Reading rules are
 * pinned one per line of a shared sample: names match without regard to case, the first match
 * wins, values are trimmed and read up to 60 characters before a comment is cut off. Writing
 * replaces a value in place and adds keys and sections where they belong. It keeps untouched bytes
 * and a leading byte order mark, and the line-length bound is checked on both sides.
 */
#include "files/IniDocument.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Joins the lines, each ended by CRLF, converting them as Latin-1.
QByteArray Crlf(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toLatin1() + "\r\n";
    }
    return bytes;
}

// Parses and records a non-fatal failure on error, so the test goes on with whatever document came
// back.
IniDocument Parsed(const QByteArray& bytes) {
    IniLoad load = IniDocument::Parse(bytes);
    EXPECT_FALSE(load.error) << load.error.value_or(QString()).toStdString();
    return load.document;
}

class IniReading : public ::testing::Test {
protected:
    // Sixty characters mixing upper and lower case, so a check also shows that value case is kept.
    static QString Sixty() { return QString(30, u'A') + QString(30, u'b'); }

    // Each line exercises one reading rule checked in EveryReadingRule. "long" holds 64 characters
    // of which 60 are read. In cut59 the ';' is the 60th character, so the comment is cut off. In
    // cut60 it is the 61st, so it is never reached. The last section repeats an earlier name.
    const QStringList lines_{
        "orphan=outside any section",
        "[Page0_3]",
        "7f=ab",
        "3C=3C ; spare",
        "A=  0A  \t",
        "0A=not the key A",
        "long=" + Sixty() + "CDEF",
        "cut59=" + QString(59, u'x') + ";tail",
        "cut60=" + QString(60, u'x') + ";tail",
        "semi=;only a comment",
        "dup=first",
        "dup=second",
        "noequals",
        "eq=a=b",
        "",
        "   ",
        "  spaced key  =  v  ",
        "[page4] ; lower case",
        "0=11",
        "[  Other  ]",
        "x=y",
        "[Page0_3]",
        "late=second section of the same name",
    };
};

// Besides the marked cases: "0A" is trimmed of blanks and a tab, and a line without '=' reads as
// empty. A value splits at the first '=' only. A comment after a section header and blanks inside
// the brackets do not change the section's name.
TEST_F(IniReading, EveryReadingRule) {
    const IniDocument doc = Parsed(Crlf(lines_));
    const struct {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"Page0_3", "7F", "ab"},  // key case ignored, value case kept
        {"PAGE0_3", "7f", "ab"},  // section case ignored
        {"Page0_3", "3C", "3C"},
        {"Page0_3", "A", "0A"},
        {"Page0_3", "0a", "not the key A"},
        {"Page0_3", "0", ""},  // missing key
        {"Page0_3", "long", Sixty()},
        {"Page0_3", "cut59", QString(59, u'x')},
        {"Page0_3", "cut60", QString(60, u'x')},  // the ';' lies beyond the 60 characters read
        {"Page0_3", "semi", ""},
        {"Page0_3", "dup", "first"},
        {"Page0_3", "noequals", ""},
        {"Page0_3", "eq", "a=b"},
        {"Page0_3", "spaced key", "v"},
        {"Page0_3", "x", ""},       // belongs to another section
        {"Page0_3", "late", ""},    // only the first section of a name counts
        {"Page0_3", "orphan", ""},  // before any section
        {"Page4", "0", "11"},
        {"Other", "X", "y"},
        {"Missing", "0", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIniValue(doc, c.section, c.key), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

// Reading by path leaves the file's bytes as they were, and a missing file reads as empty.
TEST_F(IniReading, FromAFileLeavesItUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.otp");
    ASSERT_TRUE(zv::testing::WriteFile(path, Crlf(lines_)));
    const QByteArray before = Crlf(lines_);

    EXPECT_EQ(ReadIniValue(path, "page0_3", "7F"), "ab");
    EXPECT_EQ(ReadIniValue(path, "Page4", "1"), "");
    EXPECT_EQ(ReadIniValue(dir.filePath("missing.otp"), "Page4", "0"), "");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// LF-only endings and a last line without an ending are accepted, and ToBytes writes every line
// back with CRLF.
TEST(IniReadingLineEnds, LfOnlyAndMissingFinalLineEnd) {
    const IniDocument doc = Parsed("[S]\nk=1\r\nlast=2");
    EXPECT_EQ(doc.Value("S", "k"), "1");
    EXPECT_EQ(doc.Value("S", "last"), "2");
    EXPECT_EQ(doc.ToBytes(), "[S]\r\nk=1\r\nlast=2\r\n");
}

// "\r\r" leaves an empty line between k=1 and last=2. The closing "\r\n\r" ends x=3 and then one
// more empty line.
TEST(IniReadingLineEnds, ALoneCrEndsALineLikeLfAndCrLf) {
    const IniDocument doc = Parsed("[S]\rk=1\r\rlast=2\nx=3\r\n\r");
    EXPECT_EQ(doc.Lines(), (QStringList{"[S]", "k=1", "", "last=2", "x=3", ""}));
    EXPECT_EQ(doc.Value("S", "k"), "1");
    EXPECT_EQ(doc.Value("S", "x"), "3");
}

// The mark is taken off the first line for reading and written back in front by ToBytes.
TEST(IniReadingLineEnds, AByteOrderMarkIsNoPartOfTheFirstLineAndIsKept) {
    IniDocument doc = Parsed("\xEF\xBB\xBF[S]\r\nk=1\r\n");
    EXPECT_EQ(doc.Lines().first(), "[S]");
    EXPECT_EQ(doc.Value("S", "k"), "1");
    doc.SetValue("S", "k", "2");
    EXPECT_EQ(doc.ToBytes(), "\xEF\xBB\xBF[S]\r\nk=2\r\n");
    // Only at the very start: elsewhere the bytes are text like any other.
    const IniDocument later = Parsed("[S]\r\n\xEF\xBB\xBFk=1\r\n");
    EXPECT_EQ(later.Value("S", "k"), "");
    EXPECT_EQ(later.ToBytes(), "[S]\r\n\xEF\xBB\xBFk=1\r\n");
}

TEST(IniWriting, EveryWritingRuleKeepsTheRest) {
    IniDocument doc = Parsed(Crlf({
        "; header comment",
        "[One]",
        "a=1",
        "b=2",
        "",
        "[Two]",
        "c=3",
    }));
    doc.SetValue("one", "B", "20");   // replaced in place, in the case given
    doc.SetValue("One", "new", "n");  // added after the last key, before the blank line
    doc.SetValue("Two", "d", "4");    // added at the end of the last section
    doc.SetValue("Three", "e", "");   // new section at the end of the file, empty value
    EXPECT_EQ(doc.ToBytes(), Crlf({
                                 "; header comment",
                                 "[One]",
                                 "a=1",
                                 "B=20",
                                 "new=n",
                                 "",
                                 "[Two]",
                                 "c=3",
                                 "d=4",
                                 "[Three]",
                                 "e=",
                             }));
    EXPECT_EQ(doc.Value("Three", "e"), "");
}

// Setting the same value twice leaves one line. A section without keys gets the new key directly
// under its header, before the blank line.
TEST(IniWriting, NewDocumentAndSectionWithoutKeys) {
    IniDocument doc;
    doc.SetValue("Device", "Name", "zv3840");
    doc.SetValue("Device", "Name", "zv3840");
    EXPECT_EQ(doc.ToBytes(), "[Device]\r\nName=zv3840\r\n");

    IniDocument empty = Parsed("[Empty]\r\n\r\n[Next]\r\n");
    empty.SetValue("Empty", "k", "v");
    EXPECT_EQ(empty.ToBytes(), "[Empty]\r\nk=v\r\n\r\n[Next]\r\n");
}

// The value's line breaks do not start new lines: the document holds only the header and the key
// line, and no Evil section exists.
TEST(IniWriting, LineBreaksInAValueCannotAddLines) {
    IniDocument doc;
    doc.SetValue("S", "k", "a\r\n[Evil]\nx=1");
    EXPECT_EQ(doc.Lines().size(), 2);
    EXPECT_EQ(doc.Value("Evil", "x"), "");
}

// The Latin-1 bytes of the untouched line are written back unchanged, and the new section is
// appended after them.
TEST(IniWriting, UntouchedBytesSurviveASave) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.otp");
    const QByteArray original = "[Notes]\r\nby=J\xF6rg \xE9t\xE9\r\n";
    ASSERT_TRUE(zv::testing::WriteFile(path, original));
    IniLoad load = IniDocument::Load(path);
    ASSERT_FALSE(load.error);
    load.document.SetValue("Page4", "0", "FF");
    ASSERT_FALSE(load.document.Save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original + "[Page4]\r\n0=FF\r\n");
}

// Saving into a folder that does not exist fails, and the error text names the file.
TEST(IniWriting, SaveIntoAMissingFolderIsDescribed) {
    QTemporaryDir dir;
    IniDocument doc;
    doc.SetValue("S", "k", "v");
    const auto error = doc.Save(dir.filePath("no/such/folder/x.otp"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("x.otp")) << error->toStdString();
}

TEST(IniLimits, LineLengthBoundIsExact) {
    // kMaxDataFileLineLength counts the line without its ending; this line is exactly that long.
    const QByteArray longest = "k=" + QByteArray(kMaxDataFileLineLength - 2, 'v');
    EXPECT_FALSE(IniDocument::Parse("[S]\r\n" + longest + "\r\n").error);
    EXPECT_FALSE(IniDocument::Parse("[S]\n" + longest).error);
    const auto refused = IniDocument::Parse("[S]\r\n" + longest + "v\r\n").error;
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains("line 2")) << refused->toStdString();

    QTemporaryDir dir;
    // The same bound applies when loading from a file, with and without a final line end.
    for (const QByteArray& tail : {QByteArray("\r\n"), QByteArray("")}) {
        const QString path = dir.filePath("bound.otp");
        ASSERT_TRUE(zv::testing::WriteFile(path, "[S]\r\n" + longest + tail));
        const IniLoad ok = IniDocument::Load(path);
        ASSERT_FALSE(ok.error) << ok.error->toStdString();
        // The accepted value reads back cut to kMaxIniValueLength characters.
        EXPECT_EQ(ok.document.Value("S", "k").size(), kMaxIniValueLength);

        ASSERT_TRUE(zv::testing::WriteFile(path, "[S]\r\n" + longest + "v" + tail));
        EXPECT_TRUE(IniDocument::Load(path).error);
    }
}

}  // namespace
}  // namespace zv
