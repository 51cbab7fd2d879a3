/*
 * Checks the data-file layer that stores OTP and EEPROM tables as INI-style text files. It covers
 * key names, the per-kind dialog texts and extension rule, the existence checks, the byte layout
 * of saved files, and how odd content is loaded. Helpers build the exact bytes a save must write:
 * a Device section, then one section per area with one CRLF line per address. Saves can therefore
 * be checked byte for byte and loaded back. Further tests show that a save updates existing
 * sections in place and leaves an old file whole when the write is cut short. Files that are too
 * large, binary, not regular or have overlong lines are refused with a reason.
 */
#include "files/DataFiles.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv {
namespace {

// An unreadable or missing file comes back as empty bytes, so comparisons against it simply fail
// rather than stop the test.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(zv::testing::WriteFile(path, bytes));
}

template <std::size_t N>
std::array<QString, N> Filled(const QString& text) {
    std::array<QString, N> cells;
    cells.fill(text);
    return cells;
}

// Every cell its own address, so a shifted key shows.
OtpFileData NumberedOtp() {
    // Page 0-3 cell a holds its own address as two upper-case hex digits (0x3C gives "3C"). Page 4
    // cell a holds 0xE0 + a (cell 6 gives "E6"). Every value in both areas is therefore distinct,
    // and a key written one address off shows up as a wrong value.
    OtpFileData data;
    for (int a = 0; a < kOtpBlockCells; ++a) {
        data.page0_3[a] = QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0')).toUpper();
    }
    for (int a = 0; a < kPage4Cells; ++a) {
        data.page4[a] = QStringLiteral("%1").arg(0xE0 + a, 2, 16).toUpper();
    }
    return data;
}

// Writes a section header and then one key=value line per address from 0 to cells - 1, keys named
// by DataFileKey, each line ended by CRLF. This is the layout a save is expected to produce.
QByteArray AreaLines(const QString& section, int cells, const std::function<QString(int)>& value) {
    QByteArray bytes = "[" + section.toLatin1() + "]\r\n";
    for (int a = 0; a < cells; ++a) {
        bytes += DataFileKey(a).toLatin1() + "=" + value(a).toLatin1() + "\r\n";
    }
    return bytes;
}

QByteArray EepromExample() {
    // The expected bytes of a newly saved EEPROM file whose 16 cells all hold FF.
    return "[Device]\r\nName=zv3840\r\n" + AreaLines("EEPROM Data", 16, [](int) { return "FF"; });
}

// Each test gets its own temporary folder, removed afterwards; Path names a file inside it.
class DataFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// Keys are addresses in upper-case hex without leading zeros: 0x0A is "A" and 0x10 is "10".
TEST(DataFileNames, KeysTypesAndExtensions) {
    const struct {
        int address;
        const char* key;
    } keys[] = {{0x00, "0"}, {0x09, "9"}, {0x0A, "A"}, {0x0F, "F"}, {0x10, "10"}, {0x7F, "7F"}};
    for (const auto& k : keys) {
        EXPECT_EQ(DataFileKey(k.address), k.key);
    }

    const DataFileType& otp = DataFileTypeOf(DataFileKind::Otp);
    EXPECT_EQ(otp.openTitle, "Open OTP Data File");
    EXPECT_EQ(otp.saveTitle, "Store OTP Data File");
    EXPECT_EQ(otp.typeList, "Data Files (*.otp)|*.otp|All Files (*.*)|*.*");
    EXPECT_EQ(otp.initialName, "*.OTP");
    const DataFileType& eep = DataFileTypeOf(DataFileKind::Eeprom);
    EXPECT_EQ(eep.openTitle, "Open EEPROM Data File");
    EXPECT_EQ(eep.saveTitle, "Store EEPROM Data File");
    EXPECT_EQ(eep.typeList, "Data Files (*.eep)|*.eep|All Files (*.*)|*.*");
    EXPECT_EQ(eep.initialName, "*.EEP");

    // The extension is added only when the file name itself has none. A dot in a folder name
    // (v1.2) or a leading dot (.hidden) does not count as one, and any extension already typed is
    // kept. An empty name stays empty.
    const struct {
        const char* typed;
        DataFileKind kind;
        const char* saved;
    } names[] = {
        {"/tmp/board7", DataFileKind::Otp, "/tmp/board7.otp"},
        {"/tmp/board7", DataFileKind::Eeprom, "/tmp/board7.eep"},
        {"/tmp/board7.OTP", DataFileKind::Otp, "/tmp/board7.OTP"},
        {"/tmp/board7.txt", DataFileKind::Eeprom, "/tmp/board7.txt"},
        {"/tmp/v1.2/board", DataFileKind::Otp, "/tmp/v1.2/board.otp"},
        {"/tmp/.hidden", DataFileKind::Otp, "/tmp/.hidden.otp"},
        {"", DataFileKind::Otp, ""},
    };
    for (const auto& n : names) {
        EXPECT_EQ(WithDataFileExtension(n.typed, n.kind), n.saved);
    }
}

// A folder, a missing path, a blank path and an empty path all count as not an existing data file.
// A table passes the cell check only while every cell has text, so clearing one cell fails it.
TEST_F(DataFiles, ExistenceAndEmptyCellChecks) {
    WriteAll(Path("there.otp"), EepromExample());
    EXPECT_TRUE(IsExistingDataFile(Path("there.otp")));
    EXPECT_FALSE(IsExistingDataFile(Path("absent.otp")));
    EXPECT_FALSE(IsExistingDataFile(dir_.path()));
    EXPECT_FALSE(IsExistingDataFile("   "));
    EXPECT_FALSE(IsExistingDataFile(""));

    auto cells = Filled<kOtpBlockCells>("FF");
    EXPECT_TRUE(AllCellsHoldText(cells));
    cells[0x7F].clear();
    EXPECT_FALSE(AllCellsHoldText(cells));
}

// A new EEPROM file must equal the hand-built example exactly and load back to the same cells.
TEST_F(DataFiles, NewEepromFileIsTheExampleByteForByte) {
    const EepromFileData data{Filled<kEepromCells>("FF")};
    ASSERT_FALSE(SaveEepromFile(Path("new.eep"), data));
    EXPECT_EQ(ReadAll(Path("new.eep")), EepromExample());

    const EepromFileLoad back = LoadEepromFile(Path("new.eep"));
    ASSERT_FALSE(back.error);
    EXPECT_EQ(back.data.eeprom, data.eeprom);
}

TEST_F(DataFiles, NewOtpFileLayoutAndRoundTrip) {
    OtpFileData data = NumberedOtp();
    data.page4[0x05].clear();  // an empty page-4 cell is saved as an empty value
    ASSERT_FALSE(SaveOtpFile(Path("new.otp"), data));

    const QByteArray expected = "[Device]\r\nName=zv3840\r\n" +
                                AreaLines("Page0_3", 128, [&](int a) { return data.page0_3[a]; }) +
                                AreaLines("Page4", 32, [&](int a) { return data.page4[a]; });
    EXPECT_EQ(ReadAll(Path("new.otp")), expected);
    // The cleared page-4 cell 5 is written as "5=", followed directly by cell 6 with its own value
    // E6.
    EXPECT_TRUE(expected.contains("\r\n5=\r\n6=E6\r\n"));

    const OtpFileLoad back = LoadOtpFile(Path("new.otp"));
    ASSERT_FALSE(back.error);
    EXPECT_EQ(back.data.page0_3, data.page0_3);
    EXPECT_EQ(back.data.page4, data.page4);

    // Saving the same tables again changes nothing.
    ASSERT_FALSE(SaveOtpFile(Path("new.otp"), data));
    EXPECT_EQ(ReadAll(Path("new.otp")), expected);
}

// The section is found despite lower case, and "7f" matches address 0x7F. Blanks and the "; spare"
// comment are trimmed, and "00" does not match the key "0". Only two cells end up filled, and the
// missing Page4 section loads as all-empty cells.
TEST_F(DataFiles, LoadTakesValuesAsTheReaderGivesThem) {
    // No Device or Page4 section; section name in lower case.
    WriteAll(Path("odd.otp"), "[page0_3]\r\n7f=ab\r\n3C = 3C ; spare\r\n00=keyed with a zero\r\n");
    const OtpFileLoad load = LoadOtpFile(Path("odd.otp"));
    ASSERT_FALSE(load.error);
    EXPECT_EQ(load.data.page0_3[0x7F], "ab");
    EXPECT_EQ(load.data.page0_3[0x3C], "3C");
    EXPECT_EQ(load.data.page0_3[0x00], "");  // "00" is not the key "0"
    int filled = 0;
    for (const QString& cell : load.data.page0_3) {
        filled += cell.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(load.data.page4, Filled<kPage4Cells>(""));
}

// The file already holds a Device and an EEPROM section. The OTP sections are appended after them,
// the device name is not written a second time, and the EEPROM cells still load.
TEST_F(DataFiles, OtpSavedIntoAnEepromFileKeepsIt) {
    WriteAll(Path("both.dat"), EepromExample());
    const OtpFileData data = NumberedOtp();
    ASSERT_FALSE(SaveOtpFile(Path("both.dat"), data));

    const QByteArray expected = EepromExample() +
                                AreaLines("Page0_3", 128, [&](int a) { return data.page0_3[a]; }) +
                                AreaLines("Page4", 32, [&](int a) { return data.page4[a]; });
    const QByteArray saved = ReadAll(Path("both.dat"));
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.count("Name="), 1);

    const EepromFileLoad eeprom = LoadEepromFile(Path("both.dat"));
    ASSERT_FALSE(eeprom.error);
    EXPECT_EQ(eeprom.data.eeprom, Filled<kEepromCells>("FF"));
}

// What editors write: a UTF-8 byte-order mark, or lines ended by a lone CR. Both load every value,
// and a save updates the file's own section in place (mark kept) instead of adding a second one.
TEST_F(DataFiles, AByteOrderMarkOrCrLineEndsLoadAndSaveInPlace) {
    const QByteArray example = EepromExample();
    QByteArray crOnly = example;
    // The same example with every CRLF replaced by a lone CR.
    crOnly.replace("\r\n", "\r");
    const struct {
        const char* what;
        QByteArray bytes;
        // The start the saved file must have: the mark is kept when the input had one, and lines
        // are written back with CRLF whatever ending they came in with.
        QByteArray savedStart;
    } cases[] = {
        {"mark", "\xEF\xBB\xBF" + example, "\xEF\xBB\xBF[Device]\r\n"},
        {"mark and LF", "\xEF\xBB\xBF" + QByteArray(example).replace("\r\n", "\n"),
         "\xEF\xBB\xBF[Device]\r\n"},
        {"CR only", crOnly, "[Device]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("edited.eep"), c.bytes);
        const EepromFileLoad load = LoadEepromFile(Path("edited.eep"));
        ASSERT_FALSE(load.error);
        EXPECT_EQ(load.data.eeprom, Filled<kEepromCells>("FF"));

        ASSERT_FALSE(
            SaveEepromFile(Path("edited.eep"), EepromFileData{Filled<kEepromCells>("5A")}));
        const QByteArray saved = ReadAll(Path("edited.eep"));
        EXPECT_TRUE(saved.startsWith(c.savedStart)) << saved.left(20).toStdString();
        // One EEPROM section with all 16 cells rewritten shows that the existing section was
        // updated instead of a second one being appended.
        EXPECT_EQ(saved.count("[EEPROM Data]"), 1);
        EXPECT_EQ(saved.count("=5A\r\n"), 16);
        EXPECT_EQ(saved.count("\xEF\xBB\xBF"), c.bytes.startsWith("\xEF") ? 1 : 0);
        EXPECT_EQ(LoadEepromFile(Path("edited.eep")).data.eeprom, Filled<kEepromCells>("5A"));
    }
}

// The lower-case device section and name key are matched. The name line is replaced with "Name="
// in the case the save uses, its old value disappears, and the unrelated rev line stays where it
// was.
TEST_F(DataFiles, DeviceNameOfAnotherDeviceIsReplacedInPlace) {
    WriteAll(Path("other.eep"), "[device]\r\nname=zv1715\r\nrev=2\r\n[EEPROM Data]\r\n3=12\r\n");
    const EepromFileLoad load = LoadEepromFile(Path("other.eep"));
    ASSERT_FALSE(load.error);
    EXPECT_EQ(load.data.eeprom[3], "12");

    ASSERT_FALSE(SaveEepromFile(Path("other.eep"), EepromFileData{Filled<kEepromCells>("00")}));
    const QByteArray saved = ReadAll(Path("other.eep"));
    EXPECT_TRUE(saved.startsWith("[device]\r\nName=zv3840\r\nrev=2\r\n[EEPROM Data]\r\n"));
    EXPECT_EQ(saved.count("zv1715"), 0);
    EXPECT_EQ(saved.count("=00\r\n"), 16);
}

// Runs body in a child process whose files may not grow past limit bytes, as when the disk fills
// up or the process is killed mid-write. Returns the child's wait status.
int RunWithFileSizeLimit(rlim_t limit, bool signalKills, const std::function<int()>& body) {
    // In the child, SIGXFSZ at its default ends the process when a write passes the limit.
    // Ignoring it makes the write fail with an error instead. The limit applies only to the child,
    // and _exit leaves without running the parent's cleanup in the child.
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, signalKills ? SIG_DFL : SIG_IGN);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(body());
    }
    int status = 0;
    // The raw wait status, decoded by the caller with WIFSIGNALED, WIFEXITED and their companions.
    waitpid(pid, &status, 0);
    return status;
}

// A 64-byte limit is smaller than the new file, so neither save can finish. In both cases the file
// must still hold the old example bytes afterwards.
TEST_F(DataFiles, InterruptedSaveLeavesTheOldFile) {
    const QString path = Path("kept.eep");
    WriteAll(path, EepromExample());
    const EepromFileData data{Filled<kEepromCells>("00")};

    // Killed while writing: the signal for exceeding the size limit ends the process.
    const int killed = RunWithFileSizeLimit(64, true, [&] {
        (void)SaveEepromFile(path, data);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(WTERMSIG(killed), SIGXFSZ);
    EXPECT_EQ(ReadAll(path), EepromExample());

    // A failing write (disk full) is reported and the old file stays.
    const int failed = RunWithFileSizeLimit(64, false, [&] {
        // Exit code 1 means the save reported success; 2 means the error text lacks the file name
        // or the system's description of the failure; 0 means both are present.
        const auto error = SaveEepromFile(path, data);
        if (!error) {
            return 1;
        }
        return error->contains("kept.eep") && error->contains("File too large") ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(failed));
    EXPECT_NE(WEXITSTATUS(failed), 1) << "the failed save was reported as done";
    EXPECT_EQ(WEXITSTATUS(failed), 0) << "the description names neither file nor cause";
    EXPECT_EQ(ReadAll(path), EepromExample());

    // Without a limit the same save goes through.
    ASSERT_FALSE(SaveEepromFile(path, data));
    EXPECT_EQ(ReadAll(path).count("=00\r\n"), 16);
}

// Every case below must be refused with a reason that names the path. It must load as empty
// tables, and ReadIniValue on the same path must give nothing.
TEST_F(DataFiles, WhatIsNotADataFileIsRefusedWithAReason) {
    // 100 MB, sparse: nothing of it is ever read.
    {
        QFile big(Path("huge.otp"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Resizing without writing gives a sparse 100 MiB file, 104857600 bytes, the number the
        // refusal must quote.
        ASSERT_TRUE(big.resize(100LL * 1024 * 1024));
    }
    // A 10 MB line, streamed out in pieces.
    {
        QFile line(Path("longline.otp"));
        ASSERT_TRUE(line.open(QIODevice::WriteOnly));
        line.write("[Page0_3]\r\n0=");
        const QByteArray chunk(64 * 1024, 'A');
        // 160 pieces of 64 KiB make the 10 MiB line.
        for (int i = 0; i < 160; ++i) {
            ASSERT_EQ(line.write(chunk), chunk.size());
        }
        line.write("\r\n");
    }
    // Within the size bound, but one line far too long for a data file.
    WriteAll(Path("wide.otp"), "[Page0_3]\r\n0=" + QByteArray(200 * 1024, 'B') + "\r\n1=FF\r\n");
    // Binary: a NUL byte after a plausible start.
    WriteAll(Path("binary.otp"), QByteArray("[Page0_3]\r\n0=FF\r\n\x7F"
                                            "ELF\0\x01\x02",
                                            23));

    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"huge.otp", "104857600 bytes"}, {"longline.otp", "bytes"},        {"wide.otp", "line 2"},
        {"binary.otp", "binary"},        {"absent.otp", "does not exist"}, {".", "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // cleanPath turns the "." case into the temporary folder itself.
        const QString path = QDir::cleanPath(Path(c.name));
        const OtpFileLoad load = LoadOtpFile(path);
        ASSERT_TRUE(load.error);
        EXPECT_TRUE(load.error->contains(c.reason)) << load.error->toStdString();
        EXPECT_TRUE(load.error->contains(QDir::toNativeSeparators(path)));
        EXPECT_EQ(load.data.page0_3, Filled<kOtpBlockCells>(""));
        EXPECT_EQ(ReadIniValue(path, "Page0_3", "1"), "");
    }

    // A pipe would block the open until someone writes; it is refused before that.
    const QString pipe = Path("pipe.otp");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const OtpFileLoad fromPipe = LoadOtpFile(pipe);
    ASSERT_TRUE(fromPipe.error);
    EXPECT_TRUE(fromPipe.error->contains("regular")) << fromPipe.error->toStdString();
    // Saving returns an error for the pipe as well.
    EXPECT_TRUE(SaveOtpFile(pipe, NumberedOtp()));

    // A device file such as /dev/zero is refused as not regular before anything is read from it.
    if (QFile::exists("/dev/zero")) {
        const EepromFileLoad zero = LoadEepromFile("/dev/zero");
        ASSERT_TRUE(zero.error);
        EXPECT_TRUE(zero.error->contains("regular")) << zero.error->toStdString();
    }

    // Saving into such a file would replace it with ours: it is refused and left alone.
    const OtpFileData data = NumberedOtp();
    // The refused file keeps its full size, so nothing was written over it.
    EXPECT_TRUE(SaveOtpFile(Path("huge.otp"), data));
    EXPECT_EQ(QFileInfo(Path("huge.otp")).size(), 100LL * 1024 * 1024);
    const QByteArray binaryBefore = ReadAll(Path("binary.otp"));
    EXPECT_TRUE(SaveOtpFile(Path("binary.otp"), data));
    EXPECT_EQ(ReadAll(Path("binary.otp")), binaryBefore);
}

// The fixed message texts and the title of the file error dialog.
TEST(FileMessages, Texts) {
    EXPECT_EQ(OpenErrorMessage("x"), "Error Opening Eprom Data File: x");
    EXPECT_EQ(SaveErrorMessage("y"), "Error Saving Flash File: y");
    EXPECT_EQ(kFileErrorTitle, "zv3840 File Error");
}

}  // namespace
}  // namespace zv
