/*
 * Drives AuthPage through its widgets against the chip that the PageBench provides, then checks
 * what the bus saw, what the chip ends up holding and what the page shows. The fixture loads the
 * chip's key halves from kKey and finds widgets by object name. It fills the twenty message boxes
 * and computes the expected digest on its own. The tests cover the verdict and its colour, checks
 * that stop bad key or message text before any bus operation, the control-register buttons,
 * corrupted reads and the order in which boxes and bits are laid out.
 */
#include "pages/AuthPage.h"

#include "hex/Hex.h"
#include "ops/AuthEntry.h"
#include "pages/tests/AuthTestBench.h"
#include "testing/FindChild.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::ElementsAre;
using testing::HexText;
using testing::PageBench;
using testing::Sha1;

const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

class AuthPageTest : public ::testing::Test {
protected:
    // The page is shown and activated first, so focus and layout act as on screen; the casts keep
    // each byte's bit pattern, so 0xAA stays 0xAA.
    AuthPageTest() {
        testing::ShowActive(&page);
        // The device holds kKey: K1 is its first 16 digits, K0 its last.
        const QByteArray key = QByteArray::fromHex(kKey.toLatin1());
        for (int i = 0; i < 8; ++i) {
            bench.chip().k1[i] = static_cast<std::uint8_t>(key[i]);
            bench.chip().k0[i] = static_cast<std::uint8_t>(key[8 + i]);
        }
    }

    // Object names carry the box index in parentheses, e.g. txtMessage(19), and each lookup
    // searches under the page.
    template <typename T>
    T* child(const QString& name) {
        return testing::FindChild<T>(page, name);
    }
    QLineEdit* key() { return child<QLineEdit>(QStringLiteral("txtKey")); }
    QLineEdit* message(int n) { return child<QLineEdit>(QStringLiteral("txtMessage(%1)").arg(n)); }
    QLineEdit* digest(int n) { return child<QLineEdit>(QStringLiteral("txtDigest(%1)").arg(n)); }
    QLabel* host(int n) { return child<QLabel>(QStringLiteral("lblHostResult(%1)").arg(n)); }
    QLabel* verdict() { return child<QLabel>(QStringLiteral("lblAuthStatus")); }
    QPushButton* button(const char* name) { return child<QPushButton>(QLatin1String(name)); }
    // isHidden reports whether the label itself was hidden, whatever the visibility of its
    // parents.
    bool verdictShown() { return !verdict()->isHidden(); }

    // Message boxes box n = 0x30 + n; the message text reads box 19 first.
    QString fillMessage() {
        QString text;
        for (int n = 0; n < 20; ++n) {
            message(n)->setText(HexByte(0x30 + n));
        }
        // Reading from box 19 down puts 0x43 first and 0x30 last, so the text starts "434241" and
        // ends "30".
        for (int n = 19; n >= 0; --n) {
            text += message(n)->text();
        }
        return text;
    }

    // SHA-1(K || SHA-1(K || M)), computed here.
    static QString ExpectedDigest(const QString& keyText, const QString& messageText) {
        // fromHex turns the 32-digit key into 16 bytes and the 40-digit message into 20, so the
        // inner hash covers 36 bytes.
        const QByteArray k = QByteArray::fromHex(keyText.toLatin1());
        const QByteArray m = QByteArray::fromHex(messageText.toLatin1());
        return HexText(Sha1(k + Sha1(k + m)));
    }

    // Key, message, Send and AUTH; returns the message text.
    QString authenticate() {
        key()->setText(kKey);
        const QString text = fillMessage();
        // Send must come before AUTH because the device hashes the message it holds; a box edited
        // without Send makes the host check differ.
        button("cmdWriteMessage")->click();
        button("cmdAuth")->click();
        return text;
    }

    // The colour comes from the label's palette WindowText role, so this checks the palette the
    // page set, not drawn pixels.
    QColor verdictColour() { return verdict()->palette().color(QPalette::WindowText); }

    // bench is declared before page, so it is built first and the page built from bench.context is
    // destroyed before it.
    PageBench bench;
    AuthPage page{bench.context};
};

TEST_F(AuthPageTest, DeviceWithTheKeyAndTheSentMessagePasses) {
    const QString text = authenticate();
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    for (int n = 0; n < 20; ++n) {
        // Box n lands at device message address n, so address 7 holds 0x37.
        EXPECT_EQ(bench.chip().message[n], 0x30 + n) << "message address " << n;
    }
    EXPECT_TRUE(verdictShown());
    EXPECT_EQ(verdict()->text(), "Authentication Successful");
    EXPECT_EQ(verdictColour(), QColor(0, 192, 0));

    // The first digit pair of the host digest belongs to digest address 0x13: label 19.
    const QString expected = ExpectedDigest(kKey, text);
    for (int n = 0; n < 20; ++n) {
        // Address 0x13 holds the first digit pair, so label n takes characters 38 - 2n: n = 19
        // gives 0, n = 0 gives 38, the last pair.
        EXPECT_EQ(host(n)->text(), expected.mid(38 - 2 * n, 2)) << n;
        EXPECT_EQ(digest(n)->text(), host(n)->text()) << n;
    }
    EXPECT_EQ(host(19)->text(), expected.left(2));
    EXPECT_EQ(host(0)->text(), expected.right(2));
}

TEST_F(AuthPageTest, AuthReadsControlIntoTheTogglesWithoutWritingControl) {
    authenticate();
    // A fresh device has POR; the computation sets DONE.
    EXPECT_TRUE(button("chkPor")->isChecked());
    EXPECT_TRUE(button("chkDone")->isChecked());
    // Control writes here are W CC, W 77, two W 00 and the value, so counting W 77 counts control
    // writes.
    EXPECT_EQ(bench.tap.Writes().count("W 77"), 1) << "only the AUTH bit is written";
    EXPECT_TRUE(button("cmdRefresh")->isEnabled());
}

TEST_F(AuthPageTest, ChangedMessageBoxWithoutSendFails) {
    authenticate();
    // After Send the device still holds 0x37 at address 7, while the host now hashes 0x00 there,
    // so the digests differ.
    message(7)->setText(QStringLiteral("00"));
    button("cmdAuth")->click();
    EXPECT_TRUE(verdictShown());
    EXPECT_EQ(verdict()->text(), "Authentication Failed");
    EXPECT_EQ(verdictColour(), QColor(255, 0, 0));
}

// The cases follow a passing authenticate, so that a refused key can be seen to leave the earlier
// verdict in place.
TEST_F(AuthPageTest, KeysThatAreNotThirtyTwoHexDigitsAreRefusedBeforeTheBus) {
    authenticate();
    struct Case {
        QString key;
        QString message;
    };
    QString nonHex = kKey;
    nonHex[5] = QLatin1Char('G');
    const Case cases[] = {
        {kKey.left(31), KeyLengthMessage()},
        {QString(), KeyLengthMessage()},
        {nonHex, KeyDigitsMessage()},
        {kKey.left(31) + QStringLiteral(" "), KeyDigitsMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        bench.messages.Clear();
        bench.tap.ops.clear();
        key()->setText(c.key);
        button("cmdAuth")->click();
        EXPECT_THAT(bench.messages.texts(), ElementsAre(c.message));
        EXPECT_TRUE(bench.tap.ops.isEmpty());
        EXPECT_TRUE(verdictShown()) << "the verdict stays as it was";
        EXPECT_EQ(verdict()->text(), "Authentication Successful");
    }
}

TEST_F(AuthPageTest, MessageBoxesThatAreNotOneOrTwoHexDigitsAreRefusedBeforeTheBus) {
    key()->setText(kKey);
    // Send and AUTH both check the boxes; box 5 gets each bad text, and the error names address
    // 0x05, with nothing sent to the bus.
    for (const char* action : {"cmdWriteMessage", "cmdAuth"}) {
        for (const char* bad : {"", "G", "1 ", " 1", "x"}) {
            SCOPED_TRACE(std::string(action) + " '" + bad + "'");
            fillMessage();
            message(5)->setText(QLatin1String(bad));
            bench.messages.Clear();
            bench.tap.ops.clear();
            button(action)->click();
            EXPECT_THAT(bench.messages.texts(), ElementsAre(MessageByteMessage(5)));
            EXPECT_TRUE(MessageByteMessage(5).contains("0x05"));
            EXPECT_TRUE(bench.tap.ops.isEmpty());
            EXPECT_FALSE(verdictShown());
        }
    }
}

// A one-digit box is padded and upper-cased in place before writing, 'a' becoming '0A', so host
// and device both use 0x0A.
TEST_F(AuthPageTest, OneDigitBoxIsRewrittenAsTwoAndCountsAsThatByte) {
    key()->setText(kKey);
    fillMessage();
    message(3)->setText(QStringLiteral("a"));
    message(4)->setText(QStringLiteral("bc"));
    button("cmdWriteMessage")->click();
    EXPECT_TRUE(bench.messages.shown.empty());
    EXPECT_EQ(message(3)->text(), "0A");
    EXPECT_EQ(message(4)->text(), "BC");
    EXPECT_EQ(bench.chip().message[3], 0x0A);
    EXPECT_EQ(bench.chip().message[4], 0xBC);
    button("cmdAuth")->click();
    EXPECT_EQ(verdict()->text(), "Authentication Successful");
}

// The boxes stay editable while AUTH waits. The verdict is on the key and the message as they
// were checked when AUTH was pressed and on the digest the device sent; the digest boxes show
// what was read, whatever was typed into them meanwhile.
TEST_F(AuthPageTest, TheVerdictIsOnWhatWasSentAndReadNotOnBoxesEditedMeanwhile) {
    const QString text = authenticate();
    ASSERT_EQ(verdict()->text(), "Authentication Successful");
    QString otherKey = kKey;
    otherKey[0] = QLatin1Char('F');
    // onWait fires during the clock wait inside AUTH, so these edits land after the key and
    // message were checked and before the digest is read.
    bench.clock.onWait = [&] {
        key()->setText(otherKey);
        message(7)->setText(QStringLiteral("0"));
        for (int n = 0; n < 20; ++n) {
            // Lower-casing keeps the bytes but changes the text, so the later equality shows that
            // the boxes were overwritten with the read digest.
            digest(n)->setText(digest(n)->text().toLower());
        }
    };
    button("cmdAuth")->click();
    // The lambda captures locals by reference, so it is cleared before any later wait could call
    // it.
    bench.clock.onWait = nullptr;
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    EXPECT_EQ(verdict()->text(), "Authentication Successful");
    const QString expected = ExpectedDigest(kKey, text);
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(host(n)->text(), expected.mid(38 - 2 * n, 2)) << n;
        EXPECT_EQ(digest(n)->text(), host(n)->text()) << n;
    }
    EXPECT_EQ(message(7)->text(), "0") << "what was typed meanwhile stays for the next action";
    EXPECT_EQ(key()->text(), otherKey);
}

TEST_F(AuthPageTest, ReadDigestRefillsTheBoxesAndLeavesTheVerdict) {
    authenticate();
    const QString first = digest(19)->text();
    digest(19)->setText(QStringLiteral("zz"));
    host(0)->setText(QStringLiteral("--"));
    // Command14 reads the digest again: it refills the digest boxes but makes no comparison, so
    // the host labels and the verdict stay.
    button("Command14")->click();
    EXPECT_EQ(digest(19)->text(), first);
    EXPECT_EQ(host(0)->text(), "--") << "no comparison";
    EXPECT_TRUE(verdictShown());
    EXPECT_EQ(verdict()->text(), "Authentication Successful");
}

TEST_F(AuthPageTest, EveryOtherActionHidesTheVerdict) {
    key()->setText(kKey);
    fillMessage();
    // AUTH is pressed before each action, so the verdict is showing when the action is tested for
    // hiding it.
    for (const char* action : {"cmdGenerateRandom", "cmdWriteMessage", "cmdClear", "chkDone",
                               "chkPor", "cmdProgk0", "cmdProgk1", "cmdRefresh"}) {
        SCOPED_TRACE(action);
        button("cmdAuth")->click();
        ASSERT_TRUE(verdictShown());
        button(action)->click();
        EXPECT_FALSE(verdictShown());
    }
    button("cmdAuth")->click();
    ASSERT_TRUE(verdictShown());
    page.HideResults();
    EXPECT_FALSE(verdictShown());
}

TEST_F(AuthPageTest, ControlToggleClickWritesZeroAndKeepsTheClickedState) {
    // Refresh reads control without writing it; a fresh device reports POR set and DONE clear.
    button("cmdRefresh")->click();
    EXPECT_TRUE(button("chkPor")->isChecked());
    EXPECT_FALSE(button("chkDone")->isChecked());
    EXPECT_FALSE(bench.tap.Writes().contains("W 77"));

    bench.tap.ops.clear();
    // A toggle click writes control value 0x00, clearing POR (0x04) and DONE (0x02) on the device;
    // the toggle keeps the state the click gave it and is not read back.
    button("chkPor")->click();
    EXPECT_THAT(bench.tap.Writes(), ElementsAre("W CC", "W 77", "W 00", "W 00", "W 00"));
    EXPECT_EQ(bench.chip().control & 0x06, 0) << "POR and DONE cleared on the device";
    EXPECT_FALSE(button("chkPor")->isChecked());

    bench.tap.ops.clear();
    button("chkDone")->click();
    EXPECT_THAT(bench.tap.Writes(), ElementsAre("W CC", "W 77", "W 00", "W 00", "W 00"));
    EXPECT_TRUE(button("chkDone")->isChecked()) << "the toggle keeps the click's state";
    EXPECT_TRUE(bench.messages.shown.empty());
}

TEST_F(AuthPageTest, ControlButtonsWriteTheirBits) {
    struct Case {
        const char* button;
        const char* value;
        bool pulse;
    };
    // CLEAR is bit 4 (0x10), PROGK0 bit 6 (0x40) and PROGK1 bit 7 (0x80); only the two programming
    // bits bring a SWITCH 1 operation.
    const Case cases[] = {
        {"cmdClear", "W 10", false}, {"cmdProgk0", "W 40", true}, {"cmdProgk1", "W 80", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        bench.tap.ops.clear();
        bench.clock.ClearWaits();
        button(c.button)->click();
        EXPECT_TRUE(bench.messages.shown.empty());
        EXPECT_THAT(bench.tap.Writes(), ElementsAre("W CC", "W 77", "W 00", "W 00", c.value));
        EXPECT_EQ(bench.tap.ops.contains("SWITCH 1"), c.pulse);
    }
}

TEST_F(AuthPageTest, ProgK0ProgramsTheKeyHalfOfTheSentMessage) {
    bench.chip().k0.fill(0xFF);  // unprogrammed: key bits can only be cleared
    const QString text = fillMessage();
    button("cmdWriteMessage")->click();
    button("cmdProgk0")->click();
    // SHA-1 gives 20 bytes; right(8) takes bytes 12 to 19 of the sent message's hash as the
    // expected K0.
    const QByteArray half = Sha1(QByteArray::fromHex(text.toLatin1())).right(8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bench.chip().k0[i], static_cast<std::uint8_t>(half[i])) << i;
    }
}

TEST_F(AuthPageTest, RefreshIsDisabledWhileItReadsAndTheBusyPointerShows) {
    bool disabledDuring = false;
    bool busyDuring = false;
    // The button and the override cursor are sampled during the read's wait; afterwards the button
    // is enabled again and no override cursor is left.
    bench.clock.onWait = [&] {
        disabledDuring = !button("cmdRefresh")->isEnabled();
        const QCursor* cursor = QApplication::overrideCursor();
        busyDuring = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    };
    button("cmdRefresh")->click();
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_TRUE(button("cmdRefresh")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(AuthPageTest, FailedAuthWriteStopsBeforeAnyReadAndShowsNoVerdict) {
    key()->setText(kKey);
    fillMessage();
    // The read after the AUTH control write 77 00 00 01 is damaged, so the page stops there: no W
    // 88 or W DD follows and no verdict shows.
    bench.tap.CorruptReadAfter({0x77, 0x00, 0x00, 0x01});
    button("cmdAuth")->click();
    EXPECT_THAT(bench.messages.texts(),
                ElementsAre("Incorrect data may have been programmed to Control."));
    EXPECT_FALSE(bench.tap.Writes().contains("W 88"));
    EXPECT_FALSE(bench.tap.Writes().contains("W DD"));
    EXPECT_FALSE(verdictShown());
}

TEST_F(AuthPageTest, FailedDigestReadStillRunsTheHostCheck) {
    key()->setText(kKey);
    fillMessage();
    button("cmdWriteMessage")->click();
    // The digest read's CRC fails, yet the verdict reads Failed instead of staying hidden, so the
    // host comparison still runs.
    bench.tap.CorruptReadAfter({0xDD, 0x00, 0x00});
    button("cmdAuth")->click();
    EXPECT_THAT(bench.messages.texts(),
                ElementsAre("CRC did not match for Read Digest Command and Address."));
    EXPECT_EQ(verdict()->text(), "Authentication Failed");
    EXPECT_TRUE(verdictShown());
}

// After CLEAR the device's digest no longer matches, but the boxes still show the earlier one:
// a digest read that fails must not let those boxes pass.
TEST_F(AuthPageTest, FailedDigestReadCannotPassOnTheBoxesOfAnEarlierRead) {
    authenticate();
    ASSERT_EQ(verdict()->text(), "Authentication Successful");
    button("cmdClear")->click();
    bench.messages.Clear();
    for (int skip : {0, 20}) {  // the digest's frame CRC, then its data CRC
        SCOPED_TRACE(skip);
        // Each corrupted digest read must give exactly one message and a Failed verdict, even
        // though the boxes still hold the earlier matching digest.
        bench.tap.CorruptReadAfter({0xDD, 0x00, 0x00}, skip);
        button("cmdAuth")->click();
        EXPECT_EQ(bench.messages.texts().size(), 1);
        EXPECT_TRUE(verdictShown());
        EXPECT_EQ(verdict()->text(), "Authentication Failed");
        bench.messages.Clear();
    }
}

TEST_F(AuthPageTest, GenerateFillsEveryBoxWithTwoUpperCaseDigits) {
    QSet<QString> seen;
    // 1000 clicks fill 20000 boxes, enough to reach both 00 and FF; generating touches no bus.
    for (int click = 0; click < 1000; ++click) {
        button("cmdGenerateRandom")->click();
        for (int n = 0; n < 20; ++n) {
            const QString text = message(n)->text();
            ASSERT_EQ(text.size(), 2);
            ASSERT_EQ(text, text.toUpper());
            bool ok = false;
            text.toInt(&ok, 16);
            ASSERT_TRUE(ok) << text.toStdString();
            seen.insert(text);
        }
    }
    EXPECT_TRUE(seen.contains("00"));
    EXPECT_TRUE(seen.contains("FF"));
    EXPECT_TRUE(bench.tap.ops.isEmpty());
}

TEST_F(AuthPageTest, MessageBoxSelectsItsWholeTextOnFocus) {
    message(4)->setText(QStringLiteral("5A"));
    message(4)->setFocus();
    // processEvents delivers the focus-in, after which the box has selected its whole text.
    QApplication::processEvents();
    EXPECT_EQ(message(4)->selectedText(), "5A");
}

TEST_F(AuthPageTest, SetKeyTextReplacesTheKey) {
    key()->setText(QStringLiteral("1234"));
    // SetKeyText overwrites what the box held, and an empty string empties it.
    page.SetKeyText(kKey);
    EXPECT_EQ(key()->text(), kKey);
    page.SetKeyText(QString());
    EXPECT_EQ(key()->text(), "");
}

TEST_F(AuthPageTest, RowsReadFromAddress13AtTheLeftTo00AtTheRight) {
    for (int n = 0; n < 19; ++n) {
        // Box n lies right of box n + 1, so rows read 0x13 on the left down to 0x00 on the right;
        // message, digest and host boxes share columns in page coordinates.
        EXPECT_GT(message(n)->x(), message(n + 1)->x());
        EXPECT_EQ(message(n)->mapTo(&page, QPoint()).x(), digest(n)->mapTo(&page, QPoint()).x());
        EXPECT_EQ(digest(n)->mapTo(&page, QPoint()).x(), host(n)->mapTo(&page, QPoint()).x());
    }
    // maxLength caps typing at a full key and at one byte per box.
    EXPECT_EQ(key()->maxLength(), 32);
    EXPECT_EQ(message(0)->maxLength(), 2);
    // The Generate caption carries a trailing space, matched exactly.
    EXPECT_EQ(button("cmdGenerateRandom")->text(), "Generate ");
    EXPECT_TRUE(button("chkPor")->isCheckable());
    EXPECT_TRUE(button("chkDone")->isCheckable());
    // Bits 7 to 0 from the left, the reserved cells greyed.
    const QStringList order = {"cmdProgk1",      "cmdProgk0", "lblReserved(5)", "cmdClear",
                               "lblReserved(3)", "chkPor",    "chkDone",        "cmdAuth"};
    for (int i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(child<QWidget>(order[i])->x(), child<QWidget>(order[i + 1])->x());
    }
    // lblReserved(5) is disabled, which greys it as a reserved bit cell.
    EXPECT_FALSE(child<QWidget>(QStringLiteral("lblReserved(5)"))->isEnabled());
    EXPECT_FALSE(verdictShown());
}

}  // namespace
}  // namespace zv
