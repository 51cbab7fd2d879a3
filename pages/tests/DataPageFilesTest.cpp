// The File menu's data-file commands and "Compare w/File" on the DATA page.
#include "pages/tests/DataPageTestFixture.h"
#include "testing/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace zv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The type lists are pipe-separated pairs of a description and a pattern, one pair for data files
// and one for all files.
const QString kOtpTypes = "Data Files (*.otp)|*.otp|All Files (*.*)|*.*";
const QString kEepromTypes = "Data Files (*.eep)|*.eep|All Files (*.*)|*.*";

// A file that cannot be opened reads as an empty array, so the tests compare against non-empty
// expected contents.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns from the helper only, so the calling test continues after
// the recorded fatal failure.
void WriteAll(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(zv::testing::WriteFile(path, bytes));
}

// Builds the 16-entry EEPROM file that is expected for an all-FF table. Keys are upper-case hex
// with no leading zero (address 10 gives "A=FF"), and every line ends in CRLF.
QByteArray EepromExample() {
    QByteArray out = "[Device]\r\nName=zv3840\r\n[EEPROM Data]\r\n";
    for (int a = 0; a < 16; ++a) {
        out += QByteArray::number(a, 16).toUpper() + "=FF\r\n";
    }
    return out;
}

class DataPageFiles : public DataPageFixture {
protected:
    // Message boxes only, file dialogs left out.
    std::vector<RecordingMessages::Shown> boxes() const {
        // Dialog entries are recorded with the kinds "open" and "save", and these are skipped so
        // that only message boxes remain.
        std::vector<RecordingMessages::Shown> out;
        for (const auto& s : messages.shown) {
            if (s.kind != "open" && s.kind != "save") {
                out.push_back(s);
            }
        }
        return out;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QLabel* label(const char* name) { return find<QLabel>(name); }

    // Each test gets a fresh temporary directory, which is removed when the fixture is destroyed.
    QTemporaryDir dir;
};

// During a read, every data-file action is refused with the beep before its dialog: a file loaded
// now would be overwritten by the bytes still coming in (or saved half read).
TEST_F(DataPageFiles, EveryFileActionIsRefusedWhileAReadRuns) {
    // The file holds FF at every address while the device holds 0x30+a, so address 15 shows "3F"
    // if it was read and "FF" if it was loaded from the file.
    WriteAll(path("other.eep"), EepromExample());
    program(MemoryArea::Eeprom, [](int a) { return 0x30 + a; });
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"Open OTP", [this] { page.OpenOtpFile(); }},
        {"Save OTP", [this] { page.SaveOtpFile(); }},
        {"Open EEPROM", [this] { page.OpenEepromFile(); }},
        {"Save EEPROM", [this] { page.SaveEepromFile(); }},
        {"Compare OTP", [this] { button("Command16")->click(); }},
        {"Compare EEPROM", [this] { button("Command19")->click(); }},
    };
    for (const auto& [what, action] : actions) {
        SCOPED_TRACE(what);
        messages.Clear();
        messages.beeps = 0;
        // The single prepared name must still be there afterwards, which proves that no dialog
        // consumed it.
        messages.fileNames = {path("other.eep")};  // what a dialog would have answered
        bool done = false;
        // The action runs once, at the first clock wait of the EEPROM read. The init-capture
        // copies the action because a structured binding cannot be captured directly before C++20.
        clock.onWait = [&, action = action] {
            if (!done) {
                done = true;
                action();
            }
        };
        button("cmdReadEeprom")->click();
        // The hook is removed so that later clicks and waits do not run the action again.
        clock.onWait = nullptr;
        EXPECT_EQ(messages.beeps, 1);
        EXPECT_THAT(messages.shown, IsEmpty());
        EXPECT_EQ(messages.fileNames.size(), 1u);
        EXPECT_EQ(text(MemoryArea::Eeprom, 15), "3F");  // what the device holds, not the file
    }
    // Idle again: the same action opens its dialog.
    messages.fileNames = {path("other.eep")};
    // Once the read has finished, the same command is accepted and loads the file's FF values.
    page.OpenEepromFile();
    EXPECT_EQ(text(MemoryArea::Eeprom, 15), "FF");
}

TEST_F(DataPageFiles, DialogsHaveTheirTitlesTypeListsAndFirstNames) {
    // Both tables are filled so that neither save is refused for an empty cell before its dialog
    // opens.
    fill(MemoryArea::Otp, "00");
    fill(MemoryArea::Eeprom, "00");
    page.OpenOtpFile();
    page.SaveOtpFile();
    page.OpenEepromFile();
    page.SaveEepromFile();
    button("Command16")->click();
    button("Command19")->click();

    const std::vector<std::tuple<QString, QString, QString, QString>> expected = {
        {"open", "Open OTP Data File", kOtpTypes, "*.OTP"},
        {"save", "Store OTP Data File", kOtpTypes, "*.OTP"},
        {"open", "Open EEPROM Data File", kEepromTypes, "*.EEP"},
        {"save", "Store EEPROM Data File", kEepromTypes, "*.EEP"},
        {"open", "Open OTP Data File", kOtpTypes, "*.OTP"},
        {"open", "Open EEPROM Data File", kEepromTypes, "*.EEP"},
    };
    // The dialogs are compared in the order of the six calls; the two compare buttons reuse the
    // titles and type lists of the open dialogs.
    ASSERT_EQ(dialogLog.dialogs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DialogLog::Dialog& d = dialogLog.dialogs[i];
        EXPECT_EQ(std::make_tuple(d.kind, d.title, d.typeList, d.initialName), expected[i]);
    }
    // Every dialog was cancelled: nothing else happened.
    EXPECT_THAT(messages.texts(), IsEmpty());
    EXPECT_FALSE(label("lblCompareStatus")->isVisible());
    EXPECT_FALSE(label("lblEepromCompare")->isVisible());
    EXPECT_THAT(tap.ops, IsEmpty());
}

TEST_F(DataPageFiles, NewEepromFileIsTheExampleAndLoadsBack) {
    fill(MemoryArea::Eeprom, "FF");
    messages.fileNames = {path("all-ff")};  // typed without extension
    page.SaveEepromFile();
    EXPECT_THAT(messages.texts(), IsEmpty());
    // The name was given without an extension, and ".eep" was appended to it.
    EXPECT_EQ(ReadAll(path("all-ff.eep")), EepromExample());

    fill(MemoryArea::Eeprom, "");
    messages.fileNames = {path("all-ff.eep")};
    page.OpenEepromFile();
    EXPECT_THAT(texts(MemoryArea::Eeprom), ::testing::Each(QString("FF")));
}

TEST_F(DataPageFiles, LoadTakesTextsAsTheFileHoldsThemAndEmptiesMissingKeys) {
    // The file mixes section case ("[device]", "[page0_3]"), key case ("7f"), a trailing "; spare"
    // note, an "00" key and a value padded with spaces.
    WriteAll(path("hand.otp"),
             "[device]\r\nName=zv1715\r\n[page0_3]\r\n7f=ab\r\n1=3C ; spare\r\n00=11\r\n"
             "[Page4]\r\n1F=  01  \r\n");
    // Both tables start at "zz", so every cell without a key can be seen being emptied.
    fill(MemoryArea::Otp, "zz");
    fill(MemoryArea::Page4, "zz");
    messages.fileNames = {path("hand.otp")};
    page.OpenOtpFile();

    EXPECT_THAT(messages.texts(), IsEmpty());
    // The expected result: 0x7F keeps "ab" unchanged, key 1 loses its note, and page 4's padded
    // value is trimmed to "01".
    QStringList otp(128, QString());
    otp[0x7F] = "ab";
    otp[0x01] = "3C";  // "00" is not the key of address 0: cell 0 is emptied
    EXPECT_EQ(texts(MemoryArea::Otp), otp);
    QStringList page4(32, QString());
    page4[0x1F] = "01";
    EXPECT_EQ(texts(MemoryArea::Page4), page4);
    EXPECT_EQ(cell(MemoryArea::Otp, 0x7F)->textAlignment(), int(Qt::AlignCenter));

    // Without a Page4 section every page-4 cell is emptied.
    WriteAll(path("nopage4.otp"), "[Page0_3]\r\n0=12\r\n");
    fill(MemoryArea::Page4, "zz");
    messages.fileNames = {path("nopage4.otp")};
    page.OpenOtpFile();
    EXPECT_EQ(text(MemoryArea::Otp, 0), "12");
    EXPECT_THAT(texts(MemoryArea::Page4), ::testing::Each(QString()));
}

TEST_F(DataPageFiles, EmptyPage4CellRoundTripsAndOtpIntoAnEepromFileKeepsIt) {
    // The EEPROM data is saved to both.eep first, so the OTP save below must overwrite an existing
    // file.
    fill(MemoryArea::Eeprom, "5A");
    messages.fileNames = {path("both.eep")};
    page.SaveEepromFile();

    const QStringList otp = hexTexts(128, [](int a) { return 255 - a; });
    QStringList page4 = hexTexts(32, [](int a) { return a; });
    // An empty page-4 cell does not block the OTP save; it is written as "5=" and loads back as
    // empty.
    page4[0x05] = "";
    fill(MemoryArea::Otp, otp);
    fill(MemoryArea::Page4, page4);
    messages.fileNames = {path("both.eep")};
    // This answers Yes to the overwrite question shown for the existing file.
    messages.answers = {Messages::Answer::Yes};
    page.SaveOtpFile();
    ASSERT_EQ(messages.shown.back().kind, "yesnocancel");
    EXPECT_EQ(messages.shown.back().title, "Overwrite File");
    EXPECT_EQ(messages.shown.back().text, "File Exists, Overwrite?");

    const QString saved = QString::fromLatin1(ReadAll(path("both.eep")));
    // The OTP save keeps the EEPROM data and the device header that are already in the file; the
    // Name line is not written twice.
    EXPECT_EQ(saved.count("Name=zv3840\r\n"), 1);
    EXPECT_TRUE(saved.contains("\r\n5=\r\n"));
    EXPECT_TRUE(saved.startsWith("[Device]\r\nName=zv3840\r\n[EEPROM Data]\r\n0=5A\r\n"));
    EXPECT_LT(saved.indexOf("[EEPROM Data]"), saved.indexOf("[Page0_3]"));
    EXPECT_LT(saved.indexOf("[Page0_3]"), saved.indexOf("[Page4]"));

    fill(MemoryArea::Otp, "");
    fill(MemoryArea::Page4, "zz");
    fill(MemoryArea::Eeprom, "");
    // The two names are consumed in order by the two opens, so one file fills all three tables.
    messages.fileNames = {path("both.eep"), path("both.eep")};
    page.OpenOtpFile();
    page.OpenEepromFile();
    EXPECT_EQ(texts(MemoryArea::Otp), otp);
    EXPECT_EQ(texts(MemoryArea::Page4), page4);
    EXPECT_THAT(texts(MemoryArea::Eeprom), ::testing::Each(QString("5A")));
}

TEST_F(DataPageFiles, SaveWithAnEmptyCellIsRefusedBeforeTheDialog) {
    fill(MemoryArea::Otp, "00");
    cell(MemoryArea::Otp, 0x44)->setText("");
    fill(MemoryArea::Eeprom, "00");
    cell(MemoryArea::Eeprom, 0x0F)->setText("");
    messages.fileNames = {path("x.otp"), path("x.eep")};
    page.SaveOtpFile();
    page.SaveEepromFile();
    // Both the OTP save and the EEPROM save give this same refusal text.
    const QString refusal =
        "Invalid or incomplete data on OTP table. Can not save a valid data file.";
    EXPECT_THAT(messages.texts(), ElementsAre(refusal, refusal));
    // The refusal comes before any dialog, and no file is created in the directory.
    EXPECT_TRUE(dialogLog.dialogs.empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(DataPageFiles, OverwriteQuestionNoAsksForANameAgainAndCancelWritesNothing) {
    WriteAll(path("old.eep"), "old\r\n");
    fill(MemoryArea::Eeprom, "FF");
    // No, then a new name: saved there, the old file untouched.
    messages.fileNames = {path("old.eep"), path("new.eep")};
    messages.answers = {Messages::Answer::No};
    page.SaveEepromFile();
    // The No answer led to a second dialog, and the data was saved under the second name.
    EXPECT_EQ(dialogLog.dialogs.size(), 2u);
    EXPECT_EQ(ReadAll(path("old.eep")), "old\r\n");
    EXPECT_EQ(ReadAll(path("new.eep")), EepromExample());

    // Cancel ends the command.
    dialogLog.dialogs.clear();
    // The second name is prepared but never used, because Cancel ends the command after the first
    // dialog.
    messages.fileNames = {path("old.eep"), path("other.eep")};
    messages.answers = {Messages::Answer::Cancel};
    page.SaveEepromFile();
    EXPECT_EQ(dialogLog.dialogs.size(), 1u);
    EXPECT_EQ(ReadAll(path("old.eep")), "old\r\n");
    EXPECT_FALSE(QFile::exists(path("other.eep")));
}

TEST_F(DataPageFiles, MissingFilesAndUnreadableFilesAreReported) {
    // The length of 17 is given explicitly so that the embedded NUL byte is kept in the file.
    WriteAll(path("binary.otp"), QByteArray("[Page0_3]\r\n0=1\0\r\n", 17));
    fill(MemoryArea::Otp, "zz");
    // The three names are a missing file, a blank name and a file with a NUL byte, and each is
    // used by one open.
    messages.fileNames = {path("none.otp"), "   ", path("binary.otp")};
    page.OpenOtpFile();
    page.OpenOtpFile();
    page.OpenOtpFile();
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "File Does Not Exist");
    EXPECT_EQ(shown[1].text, "File Does Not Exist");
    EXPECT_EQ(shown[2].kind, "warn");
    EXPECT_EQ(shown[2].title, "zv3840 File Error");
    EXPECT_TRUE(shown[2].text.startsWith("Error Opening Eprom Data File: "));
    // None of the three failed opens changed the table.
    EXPECT_THAT(texts(MemoryArea::Otp), ::testing::Each(QString("zz")));

    // A save into a folder that does not exist.
    messages.Clear();
    fill(MemoryArea::Eeprom, "00");
    // The target folder does not exist, so opening the file for writing fails.
    messages.fileNames = {path("missing/folder.eep")};
    page.SaveEepromFile();
    shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "warn");
    EXPECT_EQ(shown[0].title, "zv3840 File Error");
    EXPECT_TRUE(shown[0].text.startsWith("Error Saving Flash File: "));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DataPageFiles, SaveKilledMidWriteLeavesTheOldFile) {
    fill(MemoryArea::Otp, "00");
    messages.fileNames = {path("keep.otp")};
    page.SaveOtpFile();
    const QByteArray old = ReadAll(path("keep.otp"));
    ASSERT_FALSE(old.isEmpty());

    fill(MemoryArea::Otp, "FF");
    messages.fileNames = {path("keep.otp")};
    messages.answers = {Messages::Answer::Yes};
    // The forked child saves under a 256-byte file-size limit, so writing past the limit raises
    // SIGXFSZ, which kills the child. The parent then checks that the earlier contents of keep.otp
    // are intact.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file-size limit kills the process part way through writing the new file.
        const rlimit limit{256, 256};
        setrlimit(RLIMIT_FSIZE, &limit);
        page.SaveOtpFile();
        // _exit ends the child without the exit handling inherited from the test process; the
        // child reaches this line only if the save got through the limit, and the WIFSIGNALED
        // check in the parent then fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadAll(path("keep.otp")), old);
}

class DataPageCompare : public DataPageFiles {
protected:
    // An OTP file with texts of every kind, loaded into the tables.
    void LoadOddFile() {
        // The file has a lower-case value, a note, a blank value, a non-hex value and a "1f" key
        // that holds "Zz".
        WriteAll(path("odd.otp"),
                 "[Page0_3]\r\n0=0a\r\n1=3C ; note\r\n2=   \r\n7F=xyz\r\n[Page4]\r\n1f=Zz\r\n");
        messages.fileNames = {path("odd.otp")};
        page.OpenOtpFile();
    }
    void CompareOtpWith(const QString& file) {
        messages.fileNames = {file};
        button("Command16")->click();
    }
    // Only Yes/No message boxes count; these are the "continue comparison?" questions.
    QStringList questions() const {
        QStringList out;
        for (const auto& s : messages.shown) {
            if (s.kind == "yesno") {
                out << s.text;
            }
        }
        return out;
    }
    // The verdict label is green (0, 192, 0) for a pass and red for a failure.
    void expectVerdict(const char* name, bool passed) {
        QLabel* l = label(name);
        EXPECT_TRUE(l->isVisible());
        EXPECT_EQ(l->text(), passed ? "Passed Comparison Test" : "Failed Comparison Test");
        EXPECT_EQ(l->palette().color(QPalette::WindowText),
                  passed ? QColor(0, 192, 0) : QColor(255, 0, 0));
    }
};

TEST_F(DataPageCompare, RightAfterLoadingTheSameFileItPasses) {
    LoadOddFile();
    CompareOtpWith(path("odd.otp"));
    EXPECT_THAT(questions(), IsEmpty());
    expectVerdict("lblCompareStatus", true);
    EXPECT_FALSE(label("lblEepromCompare")->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The comparison only reads the file and the tables; no bus operation occurs.
    EXPECT_THAT(tap.ops, IsEmpty());
}

TEST_F(DataPageCompare, TextsCompareExactlyAndAMissingKeyMatchesOnlyAnEmptyCell) {
    LoadOddFile();
    cell(MemoryArea::Otp, 0x00)->setText("0A");  // file: 0a
    cell(MemoryArea::Otp, 0x05)->setText("00");  // file: no key 5
    // Two Yes answers let the comparison go on, so both differences are asked about.
    messages.answers = {Messages::Answer::Yes, Messages::Answer::Yes};
    CompareOtpWith(path("odd.otp"));
    EXPECT_THAT(questions(),
                ElementsAre("Data in address 0x00 of Pages 0-3 does not match with file. Do you "
                            "wish to continue comparison?",
                            "Data in address 0x05 of Pages 0-3 does not match with file. Do you "
                            "wish to continue comparison?"));
    expectVerdict("lblCompareStatus", false);

    // "0A ; note" in the file matches the cell 0A.
    WriteAll(path("note.otp"), "[Page0_3]\r\n0=0A ; note\r\n");
    fill(MemoryArea::Otp, "");
    fill(MemoryArea::Page4, "");
    cell(MemoryArea::Otp, 0x00)->setText("0A");
    messages.Clear();
    CompareOtpWith(path("note.otp"));
    EXPECT_THAT(questions(), IsEmpty());
    expectVerdict("lblCompareStatus", true);
}

TEST_F(DataPageCompare, YesToEveryDifferenceFailsAndNoStopsAtOnce) {
    LoadOddFile();
    fill(MemoryArea::Otp, "");  // tables never read: the first question is about 00
    cell(MemoryArea::Page4, 0x1F)->setText("ZZ");
    // Ten Yes answers are more than the comparison can ask for, so every difference is asked
    // about.
    messages.answers.assign(10, Messages::Answer::Yes);
    CompareOtpWith(path("odd.otp"));
    // 0x00, 0x01, 0x7F of pages 0-3 (0x02's blank value is empty), then page 4's 0x1F.
    ASSERT_EQ(questions().size(), 4);
    EXPECT_TRUE(questions()[0].startsWith("Data in address 0x00 of Pages 0-3"));
    EXPECT_EQ(questions()[3],
              "Data in address 0x1F of Page 4 does not match with file. Do you wish to continue "
              "comparison?");
    expectVerdict("lblCompareStatus", false);

    messages.Clear();
    // A single No ends the comparison after its first question, and the comparison still fails.
    messages.answers = {Messages::Answer::No};
    CompareOtpWith(path("odd.otp"));
    EXPECT_EQ(questions().size(), 1);
    expectVerdict("lblCompareStatus", false);
}

TEST_F(DataPageCompare, APage4OnlyDifferenceNamesItsAddress) {
    LoadOddFile();
    // "zZ" differs from the file's "Zz" only by case, so this is a difference.
    cell(MemoryArea::Page4, 0x1F)->setText("zZ");
    messages.answers = {Messages::Answer::Yes};
    CompareOtpWith(path("odd.otp"));
    EXPECT_THAT(questions(),
                ElementsAre("Data in address 0x1F of Page 4 does not match with file. Do you "
                            "wish to continue comparison?"));
    expectVerdict("lblCompareStatus", false);
}

TEST_F(DataPageCompare, EepromComparisonAndTheOtherLabelStaysHidden) {
    LoadOddFile();
    CompareOtpWith(path("odd.otp"));
    ASSERT_TRUE(label("lblCompareStatus")->isVisible());

    // The EEPROM file has only key 3, so its "44" differs from the empty table cell.
    WriteAll(path("e.eep"), "[EEPROM Data]\r\n3=44\r\n");
    fill(MemoryArea::Eeprom, "");
    messages.fileNames = {path("e.eep")};
    messages.answers = {Messages::Answer::No};
    button("Command19")->click();
    EXPECT_THAT(questions(),
                ElementsAre("Data in address 0x03 of EEPROM does not match with file. Do you wish "
                            "to continue comparison?"));
    expectVerdict("lblEepromCompare", false);
    // Running the EEPROM comparison hides the OTP verdict that was shown before it.
    EXPECT_FALSE(label("lblCompareStatus")->isVisible());

    // A missing file shows its message and no verdict.
    messages.fileNames = {path("gone.eep")};
    button("Command19")->click();
    EXPECT_EQ(messages.texts().last(), "File Does Not Exist");
    EXPECT_FALSE(label("lblEepromCompare")->isVisible());
}

TEST_F(DataPageCompare, ResultsAreHiddenByReadsWritesEditorsAndPageChanges) {
    fill(MemoryArea::Eeprom, "00");
    auto showPass = [&] {
        LoadOddFile();
        CompareOtpWith(path("odd.otp"));
        ASSERT_TRUE(label("lblCompareStatus")->isVisible());
    };
    // Every action hides both verdict labels, including an OTP write that is refused because of
    // the table's odd texts.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"Read OTP", [&] { button("cmdReadMemory")->click(); }},
        {"Read EEPROM", [&] { button("cmdReadEeprom")->click(); }},
        {"Write EEPROM", [&] { button("cmdEepromWrite")->click(); }},
        {"Write OTP (refused table)", [&] { button("cmdWriteMemory")->click(); }},
        {"editor opened", [&] { clickAddress(MemoryArea::Eeprom, 0x02); }},
        {"page change", [&] { page.HideResults(); }},
    };
    for (const auto& [what, action] : actions) {
        SCOPED_TRACE(what);
        // The pass verdict is shown again before each action; its ASSERT returns from the lambda
        // only.
        showPass();
        action();
        EXPECT_FALSE(label("lblCompareStatus")->isVisible());
        EXPECT_FALSE(label("lblEepromCompare")->isVisible());
    }
}

}  // namespace
}  // namespace zv::testing
