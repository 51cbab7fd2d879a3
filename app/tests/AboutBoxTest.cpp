/*
 * Tests the About box and the helpers that build its texts: the revision line, the separator taken
 * from a short date format, and the month-day-year update line. The box tests build a real
 * AboutBox against a RecordingMessages sink, which counts beeps, and read the named QLabel
 * children. Another test checks that the shipped help file mentions each page and command-line
 * option.
 */
#include "app/AboutBox.h"
#include "app/Help.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace zv {
namespace {

using testing::RecordingMessages;

TEST(AboutTexts, Revision) {
    EXPECT_EQ(RevisionText(), QStringLiteral("Version 1.1.2"));
}

// Each case gives the separator expected from a format. A format with no separator, such as
// "ddMMyyyy" or an empty one, expects "/", and a quoted literal such as '/' is passed over in
// favour of the "-" that follows.
TEST(AboutTexts, DateSeparatorOfTheSystemsShortFormat) {
    const struct {
        const char* format;
        const char* separator;
    } cases[] = {
        {"M/d/yy", "/"},       {"dd.MM.yyyy", "."}, {"yyyy-MM-dd", "-"}, {"d. M. yyyy", "."},
        {"dd'/'MM-yyyy", "-"}, {"ddMMyyyy", "/"},   {"", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateSeparator(QString::fromUtf8(c.format)), QString::fromUtf8(c.separator))
            << c.format;
    }
}

// The order is month, day, year whatever the separator, so 7 March 2024 with "/" gives 03/07/2024.
TEST(AboutTexts, UpdateDateIsMonthDayYearWithTwoDigitMonthAndDay) {
    EXPECT_EQ(UpdateDateText(QDate(2024, 3, 7), QStringLiteral("/")),
              QStringLiteral("Last Updated 03/07/2024"));
    EXPECT_EQ(UpdateDateText(QDate(1999, 12, 31), QStringLiteral(".")),
              QStringLiteral("Last Updated 12.31.1999"));
}

// Returns a marker naming the label when it is absent, so a renamed label fails the comparison
// with a readable message rather than crashing on a null pointer.
QString LabelText(QWidget& box, const char* name) {
    auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text()
                            : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

TEST(AboutBox, ShowsTheProgramsIdentityAndTheProgramFilesDate) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("zv3840-eval"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    ASSERT_TRUE(file.flush());  // a later flush would set the date again
    // The date is set after the write so the box must report this modification time rather than
    // the moment the file was created.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2023, 2, 5), QTime(14, 30)),
                                 QFileDevice::FileModificationTime));
    file.close();

    RecordingMessages messages;
    AboutBox box(messages, program);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About zv3840"));
    EXPECT_EQ(box.objectName(), QStringLiteral("frmAbout"));
    EXPECT_EQ(LabelText(box, "Description"), QStringLiteral("zv3840 Evaluation Software"));
    EXPECT_EQ(LabelText(box, "RevisionLabel"), QStringLiteral("Version 1.1.2"));
    // The separator comes from the running system's locale, so the expectation holds under any
    // locale; with "/" it is "Last Updated 02/05/2023".
    const QString sep = DateSeparator(QLocale::system().dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(LabelText(box, "UpdateDate"), QStringLiteral("Last Updated 02") + sep +
                                                QStringLiteral("05") + sep +
                                                QStringLiteral("2023"));
    // A readable program file leaves the bad-path label empty.
    EXPECT_TRUE(LabelText(box, "badpathlabel").isEmpty());
    EXPECT_FALSE(LabelText(box, "LegalCopyright").isEmpty());
    EXPECT_FALSE(LabelText(box, "comments").isEmpty());
    EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(AboutBox, AnUnreadableProgramDateGoesIntoBadPathLabel) {
    RecordingMessages messages;
    AboutBox box(messages, QStringLiteral("/nonexistent/folder/zv3840-eval"));
    EXPECT_TRUE(LabelText(box, "badpathlabel").contains(QStringLiteral("/nonexistent/folder")));
    EXPECT_EQ(LabelText(box, "UpdateDate"), QStringLiteral("Last Updated unknown"));
    // The rest of the box still loads.
    EXPECT_EQ(LabelText(box, "RevisionLabel"), QStringLiteral("Version 1.1.2"));
}

TEST(AboutBox, ClickingThePictureBeepsAndHidesTheBox) {
    RecordingMessages messages;
    AboutBox box(messages);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Both a mouse click and the Space key dismiss the box, and each one adds exactly one beep to
    // the recorded count.
    QTest::mouseClick(box.okPicture(), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(messages.beeps, 1);
    // Shown again (the "&About" item), it reloads and works the same way.
    box.show();
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(box.okPicture(), Qt::Key_Space);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(messages.beeps, 2);
}

TEST(HelpFile, TheShippedHelpDescribesEveryPageAndTheCommandLine) {
    QFile file(HelpFilePath());
    // The path is streamed on failure so a missing help file shows where it was looked for.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << HelpFilePath().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* topic : {"ROM CMD", "DATA", "STATUS", "AUTH", "KEY PGM", "Search ID",
                              "Select Device", "Read ID", "--adapter", "--trace"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
    }
}

}  // namespace
}  // namespace zv
