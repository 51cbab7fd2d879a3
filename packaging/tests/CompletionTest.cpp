// The bash completion as bash runs it: the generated script with bash-completion's helpers in a
// bash process, each line split into words as bash splits it for a completion, and what it offers
// checked against the command line's own tables and what the programs accept.

#include "cli/Cli.h"
#include "cli/Command.h"
#include "packaging/Usage.h"
#include "stack/AdapterTable.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace zv::docs {
namespace {

using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

// This is bash-completion's main script. The harness sources it before the generated script,
// because the generated functions call its _init_completion and _filedir.
constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Reads lines, completes each with the cursor at its end and prints the line and every
// candidate as the argument it completes to, tab-separated. Words are split as bash splits them
// for completion: blanks part them, and runs of ":" and "=" are words of their own; the word at
// the cursor is the run when the line ends in one. Bash then replaces the text after the last
// blank, ":" or "=" with the candidate.
constexpr char kHarness[] = R"(
source "$1" || exit 3
source "$2" || exit 3
split_line() {
    local line=$1 word= ch i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        ch=${line:i:1}
        if [[ $ch == [[:blank:]] ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=
        elif [[ $ch == [:=] ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            if [[ -z $word && $i -gt 0 && ${line:i-1:1} == [:=] ]]; then
                COMP_WORDS[-1]+=$ch
            else
                COMP_WORDS+=("$ch")
            fi
            word=
        else
            word+=$ch
        fi
    done
    if [[ -n $word || $line == *[[:blank:]] ]]; then
        COMP_WORDS+=("$word")
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}
while IFS= read -r line; do
    split_line "$line"
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    compspec=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { printf '%s\tNO COMPLETION\n' "$line"; continue; }
    fn=${compspec#*-F }
    fn=${fn%% *}
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    kept=${line%"${line##*[[:blank:]:=]}"}
    printf '%s' "$line"
    for candidate in "${COMPREPLY[@]}"; do
        completed=$kept$candidate
        printf '\t%s' "${completed##*[[:blank:]]}"
    done
    printf '\n'
done
)";

// Each test gets a fresh temporary folder in dir, and bash runs with that folder as its working
// directory. File completion therefore lists only the files a test writes there.
class Completion : public ::testing::Test {
protected:
    // What each line completes to: the arguments it may become.
    std::map<QString, QStringList> Complete(const QStringList& lines) {
        // Every line goes through one bash process. Results are keyed by the input line, so a
        // repeated line collapses into a single entry.
        std::map<QString, QStringList> completed;
        // When bash-completion is missing, the test fails rather than being skipped, and the map
        // it gets back is empty.
        if (!QFileInfo::exists(QString::fromLatin1(kBashCompletion))) {
            ADD_FAILURE() << kBashCompletion << " is missing (scripts/deps.sh installs it)";
            return completed;
        }
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        // After -c and the script, "harness" becomes $0, the bash-completion path becomes $1 and
        // the generated script becomes $2, which are the two files kHarness sources.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                    QString::fromLatin1(kHarness), QStringLiteral("harness"),
                    QString::fromLatin1(kBashCompletion), QStringLiteral(ZV_COMPLETION)});
        // Closing the write channel gives the harness's read loop its end of input, so bash exits
        // after the last line.
        bash.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        bash.closeWriteChannel();
        // A nonzero exit includes status 3, which the harness returns when either script fails to
        // source.
        if (!bash.waitForFinished(60000) || bash.exitCode() != 0) {
            ADD_FAILURE() << "bash failed: " << bash.readAllStandardError().toStdString();
            return completed;
        }
        const QString errors = QString::fromUtf8(bash.readAllStandardError());
        // Anything on stderr fails the test, such as a bash error from a generated function, even
        // when candidates were printed.
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        for (const QString& out :
             QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            // Each output line is the input line followed by its candidates. A line that completes
            // to nothing gets an empty list, and a program without a completion gets "NO
            // COMPLETION" as its single field.
            QStringList fields = out.split(u'\t');
            const QString line = fields.takeFirst();
            completed[line] = fields;
        }
        // Each distinct input line must come back exactly once; repeated input lines would also
        // make the counts differ.
        EXPECT_EQ(completed.size(), static_cast<std::size_t>(lines.size()));
        return completed;
    }
    QStringList Offered(const QString& line) { return Complete({line})[line]; }

    // zv3840 ARGUMENTS in this process, with nothing on the bus; the error text.
    static QString Refusal(const QStringList& arguments) {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        cli::Environment environment;
        environment.out = &outStream;
        environment.err = &errStream;
        cli::Run(QStringList{QStringLiteral("zv3840")} + arguments, environment);
        // QTextStream buffers its writes, so err may still be empty until the stream is flushed.
        errStream.flush();
        return err;
    }

    // A missing command throws, since callers take a reference and there is no null to return.
    static const cli::CommandEntry& Command(const QString& name) {
        if (const cli::CommandEntry* entry = cli::FindCommand(name)) {
            return *entry;
        }
        throw std::runtime_error("no command " + name.toStdString());
    }

    // A program's options as its --help lists them.
    static QStringList HelpOptions(const QString& program) {
        // This uses a pattern of its own rather than QtOptions, so the expected options do not
        // come from the code being tested.
        QProcess process;
        process.start(program, {QStringLiteral("--help")});
        EXPECT_TRUE(process.waitForFinished(60000));
        QStringList options;
        static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)"));
        for (const QString& line :
             QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
            if (const QRegularExpressionMatch m = option.match(line); m.hasMatch()) {
                options << m.captured(1);
            }
        }
        return options;
    }

    QTemporaryDir dir;
};

// A bare "zv3840 " must offer exactly the command names. The second line shows that the command
// scan steps over the values of --adapter and --trace, so "pro" still completes as a command.
TEST_F(Completion, OffersEveryCommandOfTheTable) {
    QStringList names;
    for (const cli::CommandEntry& entry : cli::Commands()) {
        names << entry.name;
    }
    EXPECT_THAT(Offered(QStringLiteral("zv3840 ")), UnorderedElementsAreArray(names));
    EXPECT_THAT(Offered(QStringLiteral("zv3840 --adapter sim --trace t.log --json pro")),
                UnorderedElementsAreArray({QStringLiteral("protect"), QStringLiteral("program"),
                                           QStringLiteral("program-key")}));
}

// Every global option must not be refused as unknown. Each command then offers its own options and
// the global ones, and the size check rules out any extras beyond those two supersets.
TEST_F(Completion, OffersOptionsTheProgramTakesAndEachCommandsOwn) {
    const QStringList global = Offered(QStringLiteral("zv3840 --"));
    EXPECT_THAT(global, IsSupersetOf({QStringLiteral("--adapter"), QStringLiteral("--device"),
                                      QStringLiteral("--all-devices"), QStringLiteral("--json"),
                                      QStringLiteral("--yes"), QStringLiteral("--help"),
                                      QStringLiteral("--version")}));
    for (const QString& option : global) {
        SCOPED_TRACE(option.toStdString());
        // Other errors, such as a missing command or a missing value, are expected here and do not
        // matter.
        EXPECT_FALSE(Refusal({option}).contains(QStringLiteral("unknown option")));
    }
    for (const cli::CommandEntry& entry : cli::Commands()) {
        SCOPED_TRACE(entry.name.toStdString());
        QStringList own;
        for (const QString& name : entry.valueOptions + entry.flagOptions) {
            own << QStringLiteral("--") + name;
        }
        const QStringList offered = Offered(QStringLiteral("zv3840 %1 --").arg(entry.name));
        EXPECT_THAT(offered, IsSupersetOf(own));
        EXPECT_THAT(offered, IsSupersetOf(global));
        EXPECT_EQ(offered.size(), own.size() + global.size());
    }
}

TEST_F(Completion, OffersTheAdapterTableAndEachAdaptersSettings) {
    QStringList adapters;
    for (const AdapterRow& row : AdapterTable()) {
        adapters << (row.takesSetting ? row.name + QLatin1Char(':') : row.name);
    }
    // The empty file stands in as a port under dir. Completing "serial:<dir>/tty" goes through
    // file completion of the part after "serial:" and must offer that file with the "serial:"
    // prefix.
    const QString port = dir.filePath(QStringLiteral("ttyFAKE"));
    ASSERT_TRUE(zv::testing::WriteFile(port, {}));
    const auto offered = Complete({
        QStringLiteral("zv3840 --adapter "),
        QStringLiteral("zv3840 --adapter=s"),
        QStringLiteral("zv3840-eval --adapter "),
        QStringLiteral("zv3840 --adapter serial:") + dir.filePath(QStringLiteral("tty")),
        QStringLiteral("zv3840 --adapter serial:/dev/ttyUSB0,pulse="),
        QStringLiteral("zv3840 --adapter serial:/dev/ttyUSB0,p"),
    });
    EXPECT_THAT(offered.at(QStringLiteral("zv3840 --adapter ")),
                UnorderedElementsAreArray(adapters));
    EXPECT_THAT(offered.at(QStringLiteral("zv3840-eval --adapter ")),
                UnorderedElementsAreArray(adapters));
    // The "=" splits the word, so the harness prints each candidate after the kept "--adapter=".
    EXPECT_THAT(offered.at(QStringLiteral("zv3840 --adapter=s")),
                UnorderedElementsAreArray(
                    {QStringLiteral("--adapter=sim"), QStringLiteral("--adapter=serial:")}));
    EXPECT_THAT(offered.at(QStringLiteral("zv3840 --adapter serial:") +
                           dir.filePath(QStringLiteral("tty"))),
                UnorderedElementsAreArray({QStringLiteral("serial:") + port}));
    const QStringList settings =
        offered.at(QStringLiteral("zv3840 --adapter serial:/dev/ttyUSB0,pulse="));
    // With the table's "[,pulse=rts|dtr|none]", that gives three settings.
    EXPECT_EQ(settings.size(), 3);
    // A partial "p" after the comma offers the same full settings, since only the text after the
    // last comma is completed.
    EXPECT_EQ(offered.at(QStringLiteral("zv3840 --adapter serial:/dev/ttyUSB0,p")), settings);
    const AdapterRow* serial = FindAdapter(QStringLiteral("serial"));
    ASSERT_NE(serial, nullptr);
    for (const QString& argument : settings) {
        SCOPED_TRACE(argument.toStdString());
        ASSERT_TRUE(argument.startsWith(QStringLiteral("serial:/dev/ttyUSB0,pulse=")));
        // mid(7) drops "serial:", so the adapter's own check sees the setting as it would parse
        // it.
        EXPECT_EQ(serial->check(argument.mid(7)), QString());
    }
}

// In then, "-" means the word is tried on its own, a path means the word is tried with that path
// as a second word, and an empty value means the command is not run.
TEST_F(Completion, OffersTheWordsEachCommandTakes) {
    const struct {
        QString line;
        QStringList words;
        QString then;  // what follows the word for the command to run, if it is to be tried
    } cases[] = {
        {QStringLiteral("zv3840 read "),
         {QStringLiteral("otp"), QStringLiteral("eeprom"), QStringLiteral("status")},
         QStringLiteral("-")},
        {QStringLiteral("zv3840 --device DEABCDEF12345609 save "),
         {QStringLiteral("otp"), QStringLiteral("eeprom")},
         dir.filePath(QStringLiteral("new.dat"))},
        {QStringLiteral("zv3840 --adapter sim --yes protect "),
         {QStringLiteral("page0"), QStringLiteral("page1"), QStringLiteral("page2"),
          QStringLiteral("page3"), QStringLiteral("page4"), QStringLiteral("lockk0"),
          QStringLiteral("lockk1")},
         QStringLiteral("-")},
        {QStringLiteral("zv3840 write "), {QStringLiteral("eeprom")}, {}},
        {QStringLiteral("zv3840 program "), {QStringLiteral("otp")}, {}},
        {QStringLiteral("zv3840 status-write "), {}, {}},
        {QStringLiteral("zv3840 search "), {}, {}},
        {QStringLiteral("zv3840 auth "), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QStringList offered = Offered(c.line);
        EXPECT_THAT(offered, UnorderedElementsAreArray(c.words));
        if (c.then.isEmpty()) {
            continue;
        }
        // Each is a word the command takes: it is ready to run with it.
        const cli::CommandEntry& entry = Command(c.line.section(u' ', -2, -2));
        for (const QString& word : offered) {
            cli::CommandArgs args;
            args.words = {word};
            if (c.then != QLatin1String("-")) {
                args.words << c.then;
            }
            cli::Failure failure;
            // A non-null result from prepare means the command accepted these words; otherwise
            // failure carries the reason.
            EXPECT_NE(entry.prepare(args, &failure), nullptr)
                << word.toStdString() << ": " << failure.message.toStdString();
        }
    }
}

// Files of four kinds plus a folder: an extension filter must still offer "sub", so that
// completion can go into folders.
TEST_F(Completion, OffersFilesWhereAFileGoesOfTheKindItTakes) {
    for (const char* name : {"a.otp", "b.eep", "c.vcd", "d.log"}) {
        ASSERT_TRUE(zv::testing::WriteFile(dir.filePath(QString::fromLatin1(name)), {}));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString all = QStringLiteral("a.otp b.eep c.vcd d.log sub");
    const struct {
        QString line;
        QString files;
    } cases[] = {
        {QStringLiteral("zv3840 program otp "), QStringLiteral("a.otp sub")},
        {QStringLiteral("zv3840 write eeprom "), QStringLiteral("b.eep sub")},
        {QStringLiteral("zv3840 compare otp "), all},
        {QStringLiteral("zv3840 decode "), all},
        {QStringLiteral("zv3840 decode --vcd "), QStringLiteral("c.vcd sub")},
        {QStringLiteral("zv3840 decode --vcd=c"), QStringLiteral("--vcd=c.vcd")},
        {QStringLiteral("zv3840 --trace "), all},
        {QStringLiteral("zv3840 --sim-state d"), QStringLiteral("d.log")},
        {QStringLiteral("zv3840-eval --trace "), all},
        {QStringLiteral("zv3840-serial-emu --state "), all},
        {QStringLiteral("zv3840 auth --key "), QString()},
        {QStringLiteral("zv3840 auth --key-file "), all},
    };
    QStringList lines;
    for (const auto& c : cases) {
        lines << c.line;
    }
    const auto offered = Complete(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_THAT(offered.at(c.line),
                    UnorderedElementsAreArray(c.files.split(u' ', Qt::SkipEmptyParts)));
    }
}

// For the eval tool and the emulator, the offered options must equal exactly the options their
// --help lists, since their completion is built from that same help.
TEST_F(Completion, OffersTheWindowsAndTheEmulatorsOptionsAsTheirHelpListsThem) {
    for (const char* program : {ZV_EVAL, ZV_EMU}) {
        SCOPED_TRACE(program);
        const QString name = QFileInfo(QString::fromLatin1(program)).fileName();
        const QStringList options = HelpOptions(QString::fromLatin1(program));
        EXPECT_THAT(options, IsSupersetOf({QStringLiteral("--help"), QStringLiteral("--version")}));
        EXPECT_THAT(Offered(name + QStringLiteral(" --")), UnorderedElementsAreArray(options));
    }
}

}  // namespace
}  // namespace zv::docs
