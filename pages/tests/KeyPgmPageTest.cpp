/*
 * Tests for the key-programming page, each run against a simulated bench whose chip, bus tap,
 * clock, message boxes and status-bar report the tests read back afterwards. The fixture builds
 * one bench, an AUTH page on its context and the key page on the same context and AUTH page, and
 * finds the page's widgets by object name. A test clicks Generate Key, then checks which key
 * halves the chip holds and its status byte 0 lock bits, the key and status labels, the unverified
 * marker, Transfer Key, and the order of writes, reads and waits on the bus. Lock states as the
 * tests expect them: 0xFF nothing locked, 0xBF K0 locked, 0x7F K1 locked, 0x3F both.
 */
#include "pages/KeyPgmPage.h"

#include "hex/Hex.h"
#include "pages/AuthPage.h"
#include "pages/tests/AuthTestBench.h"
#include "testing/FindChild.h"

#include <QCheckBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::ElementsAre;
using testing::HexText;
using testing::PageBench;
using testing::Sha1;

const QString kLowerProgrammed = QStringLiteral("Lower 64 bits of key programmed.");
const QString kHigherProgrammed = QStringLiteral("Higher 64 bits of key programmed.");
const QString kZeros = QStringLiteral("0000000000000000");
// A run of one half shows 16 zeros for the other, which the device does not hold.
const QString kKeyDiffers = QStringLiteral(
    "The device's key differs from the key shown: an authentication with the shown key failed. "
    "The shown key is unverified.");
// What a key half reads as before anything programs it; the failing tests compare against it to
// prove nothing was written.
const std::array<std::uint8_t, 8> kUnprogrammed = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The key half the device programs from a message text, computed here: the last 8 bytes of
// SHA-1 of the 20 bytes, message address 0x13 first.
QString HalfOf(const QString& messageText) {
    // Decodes the 40 hex digits to 20 bytes, hashes them and keeps the last 8 of the 20 digest
    // bytes, as 16 hex digits.
    return HexText(Sha1(QByteArray::fromHex(messageText.toLatin1())).right(8));
}

QString HexOf(const std::array<std::uint8_t, 8>& bytes) {
    return HexText(QByteArray(reinterpret_cast<const char*>(bytes.data()), 8));
}

class KeyPgmPageTest : public ::testing::Test {
protected:
    // The page is shown before each test, so the isVisible checks reflect the page's own show and
    // hide logic.
    KeyPgmPageTest() { testing::ShowActive(&page); }

    // Looks a widget up by object name under any given widget, so the same helper reaches into the
    // AUTH page too.
    template <typename T>
    T* child(QWidget& on, const QString& name) {
        return testing::FindChild<T>(on, name);
    }
    template <typename T>
    T* child(const QString& name) {
        return child<T>(page, name);
    }
    // Half 0 is K0 (the lower 64 bits) and half 1 is K1 (the higher), as the status texts and the
    // lock checks show.
    QCheckBox* keyBox(int half) { return child<QCheckBox>(QStringLiteral("chkKey(%1)").arg(half)); }
    QLabel* status(int half) { return child<QLabel>(QStringLiteral("lblKeyStatus(%1)").arg(half)); }
    QLineEdit* random(int half) {
        return child<QLineEdit>(QStringLiteral("txtRandom(%1)").arg(half));
    }
    // Half 0's boxes are named txtRandomMsg(n) and half 1's txtRandomMsg2(n), with n from 0 to 19.
    QLineEdit* typed(int half, int n) {
        return child<QLineEdit>(
            QStringLiteral("%1(%2)").arg(half == 0 ? "txtRandomMsg" : "txtRandomMsg2").arg(n));
    }
    QString key() { return child<QLabel>(QStringLiteral("lblKey"))->text(); }
    // The marker is a label that is shown or hidden, so its visibility is the verdict.
    bool unverified() { return child<QLabel>(QStringLiteral("lblKeyUnverified"))->isVisible(); }
    QPushButton* transfer() { return child<QPushButton>(QStringLiteral("cmdTransferKey")); }
    void generate() { child<QPushButton>(QStringLiteral("cmdGenerateKey"))->click(); }
    // Radio index 1 picks the typed message layout; index 0 is the random layout, which
    // SelectRandom restores.
    void userInput() { child<QRadioButton>(QStringLiteral("optMessageSelection(1)"))->click(); }

    // Message n of a half typed as 0x10 * half + n, box 19 first in the text.
    QString typeMessage(int half) {
        QString text;
        for (int n = 0; n < 20; ++n) {
            // Box n of half 0 gets 0x40 + n, and of half 1 0x80 + n: half 0's box 0 holds "40" and
            // box 19 holds "53".
            typed(half, n)->setText(HexByte(0x40 * (half + 1) + n));
        }
        // Reading from box 19 down makes half 0's text start "53" and end "40", 40 digits in all,
        // the order KeyMessage is compared in.
        for (int n = 19; n >= 0; --n) {
            text += typed(half, n)->text();
        }
        return text;
    }

    // Declaration order is construction order: the bench must exist before both pages take its
    // context, and the AUTH page before the key page that holds it.
    PageBench bench;
    AuthPage auth{bench.context};
    KeyPgmPage page{bench.context, auth};
};

TEST_F(KeyPgmPageTest, BothHalvesThenTransferKeyThenAuthPasses) {
    generate();
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    const QString message0 = random(0)->text();
    const QString message1 = random(1)->text();
    // 40 hex digits, one 20-byte message per half.
    ASSERT_EQ(message0.size(), 40);
    ASSERT_EQ(message1.size(), 40);
    EXPECT_EQ(page.KeyMessage(0), message0);
    EXPECT_EQ(page.KeyMessage(1), message1);

    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(message0));
    EXPECT_EQ(HexOf(bench.chip().k1), HalfOf(message1));
    // Both lock bits are cleared, so both halves were locked.
    EXPECT_EQ(bench.chip().status[0], 0x3F) << "LOCKK0 and LOCKK1 programmed";
    // The shown key puts the K1 half before the K0 half, 32 hex digits.
    EXPECT_EQ(key(), HalfOf(message1) + HalfOf(message0));
    EXPECT_EQ(status(0)->text(), kLowerProgrammed);
    EXPECT_EQ(status(1)->text(), kHigherProgrammed);

    ASSERT_TRUE(transfer()->isEnabled());
    // Transfer copies the shown key into the AUTH page's key box and clears both status lines.
    transfer()->click();
    EXPECT_EQ(child<QLineEdit>(auth, QStringLiteral("txtKey"))->text(), key());
    EXPECT_EQ(status(0)->text(), "");
    EXPECT_EQ(status(1)->text(), "");

    // A full AUTH round with the transferred key, proving the key shown is the device's.
    child<QPushButton>(auth, QStringLiteral("cmdGenerateRandom"))->click();
    child<QPushButton>(auth, QStringLiteral("cmdWriteMessage"))->click();
    child<QPushButton>(auth, QStringLiteral("cmdAuth"))->click();
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    EXPECT_EQ(child<QLabel>(auth, QStringLiteral("lblAuthStatus"))->text(),
              "Authentication Successful");
}

TEST_F(KeyPgmPageTest, TheFirstRandomByteGoesToMessageAddress13) {
    generate();
    // The second message write is message 1's (the third is the key's proof): after its frame
    // "W 22", "W 00", "W 00" come the bytes from message address 0x00 on.
    const QByteArray bytes = QByteArray::fromHex(random(1)->text().toLatin1());
    // A frame is found by its skip ROM in front: a message byte may be 0x22 too.
    const QStringList writes = bench.tap.Writes();
    const QStringList frame = {"W CC", "W 22", "W 00", "W 00"};
    // The index just past the matched "W CC", i.e. of its "W 22". With no match the result is
    // writes.size() + 1, which the ASSERT_LT below catches.
    auto frameAt = [&](int from) {
        return static_cast<int>(
                   std::search(writes.begin() + from, writes.end(), frame.begin(), frame.end()) -
                   writes.begin()) +
               1;
    };
    const int first = frameAt(0);
    // Starting at the first frame's "W 22" skips that frame and finds the next one.
    const int second = frameAt(first);
    ASSERT_LT(second, writes.size());
    ASSERT_GT(second, first);
    for (int a = 0; a < 20; ++a) {
        // second + 3 skips "W 22 W 00 W 00" to address 0x00's byte. The text starts with address
        // 0x13, so address a is text byte 19 - a: a = 0 is bytes[19].
        EXPECT_EQ(writes.value(second + 3 + a),
                  "W " + HexByte(static_cast<std::uint8_t>(bytes[19 - a])))
            << a;
    }
}

TEST_F(KeyPgmPageTest, OnlyK1ProgramsAndLocksK1AndShowsZerosForK0) {
    random(0)->setText(QStringLiteral("1234"));
    keyBox(0)->click();
    // With a half unticked, Transfer Key is off.
    EXPECT_FALSE(transfer()->isEnabled());
    generate();
    // The shown K0 part is 16 zeros that the device does not hold, hence the warning.
    EXPECT_THAT(bench.messages.texts(), ElementsAre(kKeyDiffers));
    EXPECT_TRUE(unverified());
    EXPECT_EQ(random(0)->text(), "");
    EXPECT_EQ(page.KeyMessage(0), "");
    EXPECT_EQ(bench.chip().k0, kUnprogrammed);
    EXPECT_EQ(HexOf(bench.chip().k1), HalfOf(random(1)->text()));
    // Only K1's lock bit is cleared.
    EXPECT_EQ(bench.chip().status[0], 0x7F);
    // The control write ending 0x40 belongs to K0 and is absent; K1's ends 0x80.
    EXPECT_FALSE(testing::HasFrame(bench.tap.Writes(), {"W 77", "W 00", "W 00", "W 40"}));
    EXPECT_TRUE(testing::HasFrame(bench.tap.Writes(), {"W 77", "W 00", "W 00", "W 80"}));
    EXPECT_EQ(key(), HalfOf(random(1)->text()) + kZeros);
    EXPECT_EQ(status(0)->text(), "");
    EXPECT_EQ(status(1)->text(), kHigherProgrammed);
    EXPECT_FALSE(transfer()->isEnabled());
}

TEST_F(KeyPgmPageTest, FailedLockOfK0StillProgramsAndLocksK1) {
    // Corrupts the read that follows the status write of 0xBF, the K0 lock.
    bench.tap.CorruptReadAfter({0x55, 0x00, 0x00, 0xBF});
    generate();
    EXPECT_EQ(bench.tap.corruptions, 1);
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Write STATUS Error. CRC did not match."));
    // The failed K0 lock stops neither K1's programming nor its lock.
    EXPECT_EQ(bench.chip().status[0], 0x7F) << "K0 stays unlocked, K1 is locked";
    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(random(0)->text()));
    EXPECT_EQ(HexOf(bench.chip().k1), HalfOf(random(1)->text()));
    EXPECT_EQ(key(), HalfOf(random(1)->text()) + HalfOf(random(0)->text()));
    EXPECT_EQ(status(0)->text(), kLowerProgrammed);
    EXPECT_EQ(status(1)->text(), kHigherProgrammed);
}

// The boxes stay live while the run waits. A half unticked before its turn and ticked again
// after it must not be shown as a key the run made.
TEST_F(KeyPgmPageTest, TheRunKeepsToTheHalvesItStartedWith) {
    bool unticked = false;
    // The first wait unticks K0. A later wait ticks it again once a "W 80" write has been seen, so
    // the run has gone past K0 by then.
    bench.clock.onWait = [&] {
        if (!unticked) {
            keyBox(0)->click();
            unticked = true;
        } else if (!keyBox(0)->isChecked() && bench.tap.Writes().contains("W 80")) {
            keyBox(0)->click();
        }
    };
    generate();
    bench.clock.onWait = nullptr;
    // The box ends ticked, but the run programmed and shows K0 only because it was ticked when the
    // run began.
    ASSERT_TRUE(keyBox(0)->isChecked());
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(random(0)->text()));
    EXPECT_EQ(key(), HexOf(bench.chip().k1) + HexOf(bench.chip().k0));
}

TEST_F(KeyPgmPageTest, RejectedByteInMessage1StopsAfterK0) {
    userInput();
    const QString message0 = typeMessage(0);
    typeMessage(1);
    // A non-hex box in half 1 is found only after K0 has already been programmed and locked.
    typed(1, 12)->setText(QStringLiteral("G"));
    generate();
    EXPECT_THAT(bench.messages.texts(),
                ElementsAre("Ensure that valid hexbytes are entered to message corresponding "
                            "to key that needs programming."));
    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(message0));
    EXPECT_EQ(bench.chip().k1, kUnprogrammed);
    EXPECT_EQ(bench.chip().status[0], 0xBF) << "K0 locked";
    EXPECT_EQ(status(0)->text(), kLowerProgrammed);
    EXPECT_EQ(status(1)->text(), "");
    // A run that stops on a refused entry clears the shown key even though K0 was programmed.
    EXPECT_EQ(key(), "") << "no key is shown after a stop";
}

TEST_F(KeyPgmPageTest, TypedOneDigitBoxIsRewrittenAndCountsAsThatByte) {
    userInput();
    // Unticks K1, so only the typed half 0 is sent.
    keyBox(1)->click();
    typeMessage(0);
    typed(0, 0)->setText(QStringLiteral("a"));
    typed(0, 19)->setText(QStringLiteral("f"));
    generate();
    EXPECT_THAT(bench.messages.texts(), ElementsAre(kKeyDiffers));
    // One-digit entries are padded with a leading zero and written back into the box.
    EXPECT_EQ(typed(0, 0)->text(), "0A");
    EXPECT_EQ(typed(0, 19)->text(), "0F");
    const QStringList writes = bench.tap.Writes();
    // The first "W 22" starts the message write: +3 is address 0x00 and +3+0x13 is address 0x13.
    const int frame = writes.indexOf("W 22");
    EXPECT_EQ(writes.value(frame + 3), "W 0A") << "message address 0x00";
    EXPECT_EQ(writes.value(frame + 3 + 0x13), "W 0F");
    const QString message0 = page.KeyMessage(0);
    // The message text opens with box 19 (address 0x13) and ends with box 0.
    EXPECT_TRUE(message0.startsWith("0F"));
    EXPECT_TRUE(message0.endsWith("0A"));
    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(message0));
    EXPECT_EQ(key(), kZeros + HalfOf(message0));
}

TEST_F(KeyPgmPageTest, BothUncheckedSendsNothing) {
    keyBox(0)->click();
    keyBox(1)->click();
    generate();
    EXPECT_THAT(bench.messages.texts(),
                ElementsAre("Select at least one key to be programmed before attempting to "
                            "generate a key."));
    // An empty selection is refused before any bus operation or wait.
    EXPECT_TRUE(bench.tap.ops.isEmpty());
    EXPECT_TRUE(bench.clock.waits().empty());
}

TEST_F(KeyPgmPageTest, SecondRunOnALockedDeviceLeavesTheKeyAndSaysWhy) {
    generate();
    const auto k0 = bench.chip().k0;
    const auto k1 = bench.chip().k1;
    const QString shown = key();
    const QString message0 = page.KeyMessage(0);
    // Clears the first run's traffic, so the checks below see only the second run.
    bench.tap.ops.clear();

    generate();
    EXPECT_EQ(bench.chip().k0, k0);
    EXPECT_EQ(bench.chip().k1, k1);
    EXPECT_THAT(bench.messages.texts(),
                ElementsAre("K0 and K1 are locked on the device and cannot be programmed "
                            "again. No key half was programmed."));
    EXPECT_EQ(key(), shown) << "the page keeps showing the device's key";
    EXPECT_EQ(page.KeyMessage(0), message0);
    // No message write, control write or status write goes out on a fully locked device.
    EXPECT_FALSE(bench.tap.Writes().contains("W 22"));
    EXPECT_FALSE(bench.tap.Writes().contains("W 77"));
    EXPECT_FALSE(bench.tap.Writes().contains("W 55"));
}

TEST_F(KeyPgmPageTest, AnUnlockedHalfCanStillBeProgrammedBesideALockedOne) {
    // Presetting the chip's status as if K1 were locked lets the test skip a first run.
    bench.chip().status[0] = 0x7F;  // K1 locked by an earlier run
    keyBox(1)->click();
    generate();
    EXPECT_THAT(bench.messages.texts(), ElementsAre(kKeyDiffers));
    EXPECT_EQ(HexOf(bench.chip().k0), HalfOf(random(0)->text()));
    // K0's lock is added to K1's: 0x7F becomes 0x3F.
    EXPECT_EQ(bench.chip().status[0], 0x3F);
}

TEST_F(KeyPgmPageTest, FailuresBeforeTheLockStopTheRunWithNothingProgrammed) {
    struct Case {
        std::vector<int> after;
        int skip;
        QStringList messages;
    };
    // After 0x22 0x00 0x00 the reads are the CRC and echo of address 0x00, then of 0x01, ...:
    // the echo of address n is read 2n + 1.
    const Case cases[] = {
        {{0x22, 0x00, 0x00}, 0, {"Incorrect data may have been written to address 0x00."}},
        {{0x22, 0x00, 0x00},
         1,
         {"Address 0x00 did not write correctly. Writing to addresses after 0x00 has been "
          "canceled."}},
        {{0x22, 0x00, 0x00}, 4, {"Incorrect data may have been written to address 0x02."}},
        {{0x22, 0x00, 0x00},
         11,
         {"Address 0x05 did not get written correctly. Programming at addresses after 0x05 has "
          "been canceled."}},
        {{0x77, 0x00, 0x00, 0x40}, 0, {"Incorrect data may have been programmed to Control."}},
        // The lock check cannot read the lock bits: in doubt, nothing is programmed.
        {{0xAA, 0x00, 0x00},
         9,
         {"Read STATUS ERROR. CRC did not match.",
          "The key lock bits could not be read, so no key half was programmed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages.join(' ').toStdString());
        // Each case uses its own bench and pages, not the fixture's, so one case's corrupted chip
        // cannot reach the next.
        PageBench bench;
        AuthPage auth(bench.context);
        KeyPgmPage page(bench.context, auth);
        bench.tap.CorruptReadAfter(c.after, c.skip);
        page.findChild<QPushButton*>(QStringLiteral("cmdGenerateKey"))->click();
        EXPECT_EQ(bench.tap.corruptions, 1);
        EXPECT_EQ(bench.messages.texts(), c.messages);
        EXPECT_EQ(bench.chip().k0, kUnprogrammed);
        EXPECT_EQ(bench.chip().k1, kUnprogrammed);
        // The trace never contains the "SWITCH 1" operation, just as the proof's trace after its
        // last "SWITCH 0" is checked for.
        EXPECT_FALSE(bench.tap.ops.contains("SWITCH 1"));
        EXPECT_EQ(bench.chip().status[0], 0xFF);
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("lblKey"))->text(), "");
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("lblKeyStatus(0)"))->text(), "");
        // The busy pointer is restored even when the run stops early.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(KeyPgmPageTest, RunWaitsBeforeAddressingButNotAgainBeforeTheMessageWrite) {
    generate();
    // The run's own 0.07 s comes first. The lock check's status read ends with its 0.07 s;
    // the message write follows with its addressing and no wait of its own before it.
    const QStringList trace = bench.TraceOps();
    ASSERT_FALSE(trace.isEmpty());
    EXPECT_EQ(trace.first(), "WAIT 0.070");
    const int write = trace.indexOf("W 22");
    // Greater than 5 keeps trace[write - 5] in range.
    ASSERT_GT(write, 5);
    // The status read's last byte comes five entries before the message write, then its wait, the
    // reset, the skip ROM, a wait and "W 22".
    EXPECT_TRUE(trace[write - 5].startsWith("R ")) << trace[write - 5].toStdString();
    EXPECT_THAT(trace.mid(write - 4, 5),
                ElementsAre("WAIT 0.070", "RESET", "W CC", "WAIT 0.070", "W 22"));
}

TEST_F(KeyPgmPageTest, LayoutsSwitchBetweenRandomAndUserInput) {
    auto* randomFrame = child<QGroupBox>(QStringLiteral("fraRandomGeneration"));
    auto* userFrame = child<QGroupBox>(QStringLiteral("fraUserInput"));
    // Both frames stay visible in either layout; only one is enabled, and per half either the
    // random box or the 20 typed boxes are visible.
    auto check = [&](bool randomLayout) {
        EXPECT_EQ(randomFrame->isEnabled(), randomLayout);
        EXPECT_EQ(userFrame->isEnabled(), !randomLayout);
        EXPECT_TRUE(randomFrame->isVisible());
        EXPECT_TRUE(userFrame->isVisible());
        for (int half = 0; half < 2; ++half) {
            EXPECT_EQ(random(half)->isVisible(), randomLayout);
            for (int n = 0; n < 20; ++n) {
                EXPECT_EQ(typed(half, n)->isVisible(), !randomLayout);
            }
        }
    };
    check(true);
    userInput();
    check(false);
    page.SelectRandom();
    check(true);
    EXPECT_TRUE(child<QRadioButton>(QStringLiteral("optMessageSelection(0)"))->isChecked());
    // Box 19 (address 0x13) at the left.
    EXPECT_LT(typed(0, 19)->x(), typed(0, 0)->x());
    EXPECT_EQ(typed(0, 7)->x(), typed(1, 7)->x());
}

TEST_F(KeyPgmPageTest, KeyBoxesEnableTheirTypedBoxesAndTransferKey) {
    userInput();
    typeMessage(0);
    typeMessage(1);
    status(0)->setText(QStringLiteral("x"));
    random(0)->setText(QStringLiteral("AB"));
    keyBox(0)->click();
    // Unticking a half clears its status line, disables Transfer Key and disables and empties that
    // half's typed boxes only.
    EXPECT_EQ(status(0)->text(), "");
    EXPECT_FALSE(transfer()->isEnabled());
    for (int n = 0; n < 20; ++n) {
        EXPECT_FALSE(typed(0, n)->isEnabled());
        EXPECT_EQ(typed(0, n)->text(), "");
        EXPECT_TRUE(typed(1, n)->isEnabled());
        EXPECT_FALSE(typed(1, n)->text().isEmpty());
    }
    EXPECT_EQ(random(0)->text(), "AB") << "the random boxes are not touched";
    keyBox(0)->click();
    // Ticking it again turns Transfer Key and the typed boxes back on.
    EXPECT_TRUE(transfer()->isEnabled());
    EXPECT_TRUE(typed(0, 3)->isEnabled());
}

TEST_F(KeyPgmPageTest, TransferKeyBeforeAnyRunCopiesTheEmptyKey) {
    child<QLineEdit>(auth, QStringLiteral("txtKey"))->setText(QStringLiteral("1234"));
    transfer()->click();
    // Before any run the shown key is empty, and transferring it overwrites the box.
    EXPECT_EQ(child<QLineEdit>(auth, QStringLiteral("txtKey"))->text(), "");
}

// PROGK0 on the AUTH page programs K0 without its lock; the device then holds the AND of the
// old and the new half, not the key the run computes. The run must say so.
TEST_F(KeyPgmPageTest, AKeyTheDeviceDoesNotHoldIsMarkedUnverified) {
    child<QPushButton>(auth, QStringLiteral("cmdGenerateRandom"))->click();
    child<QPushButton>(auth, QStringLiteral("cmdWriteMessage"))->click();
    // Programs K0 from the AUTH page, without a lock, so the device's K0 no longer matches any
    // later computed half.
    child<QPushButton>(auth, QStringLiteral("cmdProgk0"))->click();
    ASSERT_TRUE(bench.messages.shown.empty());
    ASSERT_NE(bench.chip().k0, kUnprogrammed);

    generate();
    EXPECT_THAT(bench.messages.texts(), ElementsAre(kKeyDiffers));
    EXPECT_EQ(key(), HalfOf(random(1)->text()) + HalfOf(random(0)->text()));
    // The device's K0 is not the half the run computed, so the shown key is wrong.
    EXPECT_NE(HexOf(bench.chip().k0), HalfOf(random(0)->text()));
    EXPECT_TRUE(unverified());
    EXPECT_EQ(bench.report.last(), "Generate Key: key programmed, not verified");

    // The shown key indeed fails on the AUTH page.
    transfer()->click();
    child<QPushButton>(auth, QStringLiteral("cmdGenerateRandom"))->click();
    child<QPushButton>(auth, QStringLiteral("cmdWriteMessage"))->click();
    child<QPushButton>(auth, QStringLiteral("cmdAuth"))->click();
    EXPECT_EQ(child<QLabel>(auth, QStringLiteral("lblAuthStatus"))->text(),
              "Authentication Failed");
}

TEST_F(KeyPgmPageTest, AProvedKeyIsNotMarkedAndTheProofIsOneMessageWriteAndAuthRound) {
    generate();
    EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('\n').toStdString();
    EXPECT_FALSE(unverified());
    EXPECT_EQ(bench.report.last(), "Generate Key: key programmed and verified");
    // After the K1 lock ("W 55 W 00 W 00 W 7F"): the proof's message write, CONTROL 0x01, the
    // CONTROL read and the digest read, and nothing else.
    const QStringList writes = bench.tap.Writes();
    const QStringList lockFrame = {"W 55", "W 00", "W 00", "W 7F"};
    // find_end picks the last K1 lock frame; everything after it is the proof.
    const auto lock =
        std::find_end(writes.begin(), writes.end(), lockFrame.begin(), lockFrame.end());
    ASSERT_NE(lock, writes.end());
    const QStringList after = writes.mid(static_cast<int>(lock - writes.begin()) + 4);
    // Frames are found with their skip ROM in front: a random message byte may be 0x22 or 0x55.
    const QStringList messageFrame = {"W CC", "W 22", "W 00", "W 00"};
    int messageFrames = 0;
    for (auto at = after.begin(); (at = std::search(at, after.end(), messageFrame.begin(),
                                                    messageFrame.end())) != after.end();
         ++at) {
        ++messageFrames;
    }
    EXPECT_EQ(messageFrames, 1);
    EXPECT_TRUE(testing::HasFrame(after, {"W 77", "W 00", "W 00", "W 01"}));
    EXPECT_TRUE(testing::HasFrame(after, {"W 88", "W 00", "W 00"}));
    EXPECT_TRUE(testing::HasFrame(after, {"W DD", "W 00", "W 00"}));
    // The proof writes no status byte.
    EXPECT_FALSE(testing::HasFrame(after, {"W CC", "W 55", "W 00", "W 00"}));
    EXPECT_FALSE(
        bench.TraceOps().mid(bench.TraceOps().lastIndexOf("SWITCH 0") + 1).contains("SWITCH 1"))
        << "the proof programs nothing";
}

TEST_F(KeyPgmPageTest, AProofThatCannotBeReadLeavesTheKeyUnverified) {
    // The digest read of the proof fails its CRC: no verdict either way.
    bench.tap.onReadByte = [](const QStringList& ops, int value) {
        const QStringList writes = ops.filter(QStringLiteral("W "));
        const bool inDigest = writes.size() >= 3 &&
                              writes.mid(writes.size() - 3) == QStringList{"W DD", "W 00", "W 00"};
        return inDigest ? value ^ 1 : value;
    };
    generate();
    // Two messages; the second is the unverified warning.
    EXPECT_EQ(bench.messages.texts().size(), 2);
    EXPECT_EQ(bench.messages.texts().value(1),
              "The key shown could not be checked against the device. The shown key is "
              "unverified.");
    // A key is still shown, 32 hex digits, only marked unverified.
    EXPECT_EQ(key().size(), 32);
    EXPECT_TRUE(unverified());
    bench.tap.onReadByte = nullptr;
}

TEST_F(KeyPgmPageTest, BusyPointerDuringTheRunAndRestoredAfterIt) {
    int idle = 0;
    bench.clock.onWait = [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        // Counts every wait during which the override cursor is missing or is not the wait cursor.
        idle += cursor != nullptr && cursor->shape() == Qt::WaitCursor ? 0 : 1;
    };
    generate();
    EXPECT_GT(bench.clock.waits().size(), 0u);
    EXPECT_EQ(idle, 0);
    // After the run no override cursor remains.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace zv
