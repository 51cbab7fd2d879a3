/*
 * Builds the fixed list of scenarios for the long commands of the DATA, STATUS, AUTH, KEY PGM and
 * ROM CMD pages. Each scenario is three steps over a SweepRig, run in order: prepare puts chosen
 * bytes into the emulated chip and different, stale text on the page; act clicks a button or types
 * into a cell; judge compares the page with the chip and fills a Judgement. In that Judgement,
 * claimed is what the page asserts, done is whether the command really finished, claimHolds is
 * whether the claim is true, and problems lists controls left in a wrong state. Expected digests
 * and key halves come from the testing oracle, not from the tool's code. Where prepare and judge
 * must share data, both lambdas capture the same shared_ptr.
 */
#include "robust/tests/Scenarios.h"

#include "hex/Hex.h"
#include "pages/AuthPage.h"
#include "pages/CellAddress.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "robust/tests/SweepRig.h"
#include "testing/Oracle.h"
#include "testing/ShownMarks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <array>
#include <cstdint>
#include <optional>

namespace zv::robust {

namespace {

// ---- what the device holds, computed here apart from the tool's own code ----

const QString kKeyText = QStringLiteral("00112233445566778899AABBCCDDEEFF");

using testing::KeyedDigest;
using testing::Sha1;

// Copies all N bytes of the array into a QByteArray, in index order.
template <std::size_t N>
QByteArray AsBytes(const std::array<std::uint8_t, N>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), static_cast<qsizetype>(N));
}

// Message bytes by message address; the digest and the key half take address 0x13 first.
using Message = std::array<std::uint8_t, 20>;

// Byte n is start + step * n, kept to its low 8 bits. For example, MakeMessage(0x11, 13) gives
// 0x11, 0x1E, and so on, and its byte 19 wraps from 264 to 0x08.
Message MakeMessage(int start, int step) {
    Message m{};
    for (int n = 0; n < 20; ++n) {
        m[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(start + step * n);
    }
    return m;
}

// Reverses the bytes, so that message address 0x13 becomes byte 0 of what is hashed.
QByteArray HighAddressFirst(const Message& m) {
    QByteArray bytes = AsBytes(m);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The digest the device must hold for the key and message, by digest address.
std::array<std::uint8_t, 20> DigestOf(const QString& keyText, const Message& m) {
    // The 32 hex digits become the 16 key bytes. The oracle output is read backwards, so out[19]
    // lands at digest address 0 and out[0] lands at address 19.
    const QByteArray k = QByteArray::fromHex(keyText.toLatin1());
    const QByteArray out = KeyedDigest(k, HighAddressFirst(m));
    std::array<std::uint8_t, 20> digest{};
    for (int a = 0; a < 20; ++a) {
        digest[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(out[19 - a]);
    }
    return digest;
}

std::array<std::uint8_t, 8> KeyHalfOf(const Message& m) {
    // Takes the last 8 bytes of the SHA-1 of the reversed message, copied in output order with no
    // reversal.
    const QByteArray half = Sha1(HighAddressFirst(m)).right(8);
    std::array<std::uint8_t, 8> k{};
    std::copy(half.begin(), half.end(), k.begin());
    return k;
}

// Gives 2N uppercase hex digits with no spaces, in the same form as the lblKey text it is compared
// against.
template <std::size_t N>
QString HexOf(const std::array<std::uint8_t, N>& a) {
    return QString::fromLatin1(AsBytes(a).toHex()).toUpper();
}

// The first 8 key bytes go to k1 and the last 8 go to k0. With kKeyText, k1[0] is 0x00 and k0[0]
// is 0x88, matching a key text that is K1's digits followed by K0's.
void PutKey(sim::Zv3840State& chip, const QString& keyText) {
    const QByteArray k = QByteArray::fromHex(keyText.toLatin1());
    for (int i = 0; i < 8; ++i) {
        chip.k1[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k[i]);
        chip.k0[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k[8 + i]);
    }
}

// No message box was shown during the run. The scenarios treat this as the page's claim that the
// command succeeded.
bool NoMessage(SweepRig& rig) {
    return rig.messages.texts().isEmpty();
}

// The address a block write's message names, if it names one.
std::optional<int> NamedAddress(const QString& text) {
    // Only two uppercase hex digits match. "address 0x1F" gives 31, "address 0x1f" gives nothing,
    // and only the first match in the text counts.
    static const QRegularExpression address(QStringLiteral("address 0x([0-9A-F]{2})"));
    const QRegularExpressionMatch match = address.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt(nullptr, 16);
}

// ---- DATA page ----

DataTable* Table(SweepRig& rig, MemoryArea area) {
    // Eeprom has no case of its own: it, and any value not listed, falls through to gEeprom.
    switch (area) {
        case MemoryArea::Otp:
            return rig.find<DataTable>(QStringLiteral("gEprom"));
        case MemoryArea::Page4:
            return rig.find<DataTable>(QStringLiteral("gEprom2"));
        case MemoryArea::Eeprom:
            break;
    }
    return rig.find<DataTable>(QStringLiteral("gEeprom"));
}

std::uint8_t* Memory(SweepRig& rig, MemoryArea area) {
    // Points straight into the chip's arrays, so writes through it change the emulated device.
    // Callers index it up to table->bytes() or TableBytes(area).
    switch (area) {
        case MemoryArea::Otp:
            return rig.chip().otp.data();
        case MemoryArea::Page4:
            return rig.chip().page4.data();
        case MemoryArea::Eeprom:
            break;
    }
    return rig.chip().eeprom.data();
}

QString AreaName(MemoryArea area) {
    switch (area) {
        case MemoryArea::Otp:
            return QStringLiteral("OTP");
        case MemoryArea::Page4:
            return QStringLiteral("page 4");
        case MemoryArea::Eeprom:
            break;
    }
    return QStringLiteral("EEPROM");
}

constexpr std::array<MemoryArea, 2> kOtpAreas = {MemoryArea::Otp, MemoryArea::Page4};

// Distinct patterns per area, so no area's bytes can pass for another's.
int Pattern(MemoryArea area, int address) {
    // Each area uses a different multiplier and offset. At address 0x02, OTP gives 0x55, page 4
    // gives 0x71 and EEPROM gives 0x02 (258 & 0xFF).
    switch (area) {
        case MemoryArea::Otp:
            return (address * 37 + 11) & 0xFF;
        case MemoryArea::Page4:
            return (address * 53 + 7) & 0xFF;
        case MemoryArea::Eeprom:
            break;
    }
    return (address * 29 + 200) & 0xFF;
}

// What the cells showed before the run: never what the device holds.
QString Stale(int value) {
    // Adding 0x55 modulo 256 can never return the same byte. Pattern 0x55 shows as AA, and 0xFF
    // shows as 54.
    return HexByte((value + 0x55) & 0xFF);
}

bool TableShowsDevice(SweepRig& rig, MemoryArea area) {
    // Compares cell by cell and stops at the first cell whose text is not HexByte of the chip
    // byte, so the formatting must match exactly.
    DataTable* table = Table(rig, area);
    const std::uint8_t* memory = Memory(rig, area);
    for (int a = 0; a < table->bytes(); ++a) {
        if (table->Text(a) != HexByte(memory[a])) {
            return false;
        }
    }
    return true;
}

void CheckPageAtRest(SweepRig& rig, Judgement& j) {
    // Each leftover fault adds one problem: a disabled DATA button, a yellow cell, or an open cell
    // editor in any of the three tables. None of them change claimed or done.
    for (const char* name :
         {"cmdReadMemory", "cmdWriteMemory", "cmdReadEeprom", "cmdEepromWrite"}) {
        if (!rig.find<QPushButton>(QLatin1String(name))->isEnabled()) {
            j.problems << QStringLiteral("%1 left disabled").arg(QLatin1String(name));
        }
    }
    for (MemoryArea area : {MemoryArea::Otp, MemoryArea::Page4, MemoryArea::Eeprom}) {
        DataTable* table = Table(rig, area);
        for (int a : testing::YellowCells(*table)) {
            j.problems
                << QStringLiteral("%1 cell 0x%2 left yellow").arg(AreaName(area), HexByte(a));
        }
        if (!table->editor()->isHidden()) {
            j.problems << QStringLiteral("%1 cell editor left open").arg(AreaName(area));
        }
    }
}

// The device holds values outside [from, to) exactly as before.
void CheckUntouchedFrom(SweepRig& rig, MemoryArea area, const std::vector<std::uint8_t>& before,
                        int from, Judgement& j) {
    // Checks from max(from, 0) up to the end of the snapshot, not just a bounded range. Only the
    // first changed address is reported, so one problem is added per call at most.
    const std::uint8_t* memory = Memory(rig, area);
    for (std::size_t a = static_cast<std::size_t>(std::max(from, 0)); a < before.size(); ++a) {
        if (memory[a] != before[a]) {
            j.problems << QStringLiteral("%1 address 0x%2 changed after the failing address")
                              .arg(AreaName(area), HexByte(static_cast<int>(a)));
            return;
        }
    }
}

std::vector<std::uint8_t> Snapshot(SweepRig& rig, MemoryArea area) {
    // Copies TableBytes(area) bytes of the chip's current memory, to compare with after the act.
    const std::uint8_t* memory = Memory(rig, area);
    return {memory, memory + TableBytes(area)};
}

// "Read OTP" / "Read EEPROM": the device holds the pattern, the cells something else.
Scenario ReadScenario(const QString& command, std::vector<MemoryArea> areas, const char* button) {
    // Because the device holds Pattern and the cells hold Stale(Pattern), each cell the read
    // reached can be told apart from each cell it did not reach.
    Scenario s;
    s.command = command;
    s.prepare = [areas](SweepRig& rig) {
        rig.data();
        for (MemoryArea area : areas) {
            DataTable* table = Table(rig, area);
            for (int a = 0; a < table->bytes(); ++a) {
                Memory(rig, area)[a] = static_cast<std::uint8_t>(Pattern(area, a));
                table->SetText(a, Stale(Pattern(area, a)));
            }
        }
    };
    // button is a raw object name; the pointer must stay valid as long as the lambda does, as
    // string literals do.
    s.act = [button](SweepRig& rig) { rig.find<QPushButton>(QLatin1String(button))->click(); };
    s.judge = [areas](SweepRig& rig) {
        Judgement j;
        // claimed and done are judged apart: a silent run that left any cell unread counts as a
        // claim that does not hold.
        j.claimed = NoMessage(rig);
        j.done = true;
        for (MemoryArea area : areas) {
            j.done = j.done && TableShowsDevice(rig, area);
        }
        j.claimHolds = j.done;
        // A frame CRC mismatch ends the run: that page and the ones after it keep what they
        // showed. (Pages read before it keep the bytes received.)
        auto keptStale = [&](MemoryArea area) {
            DataTable* table = Table(rig, area);
            for (int a = 0; a < table->bytes(); ++a) {
                if (table->Text(a) != Stale(Pattern(area, a))) {
                    j.problems << QStringLiteral("%1 cell 0x%2 changed after a frame CRC mismatch")
                                      .arg(AreaName(area), HexByte(a));
                    return;
                }
            }
        };
        // Each message must match exactly. The Read Memory mismatch stops both OTP and page 4,
        // while the Page 4 mismatch stops only page 4.
        const QStringList texts = rig.messages.texts();
        if (texts.contains(QStringLiteral(
                "CRC did not match for Read Memory/Page CRC Command and Address."))) {
            keptStale(MemoryArea::Otp);
            keptStale(MemoryArea::Page4);
        }
        if (texts.contains(
                QStringLiteral("CRC did not match for Read Page 4 Command and Address."))) {
            keptStale(MemoryArea::Page4);
        }
        if (texts.contains(
                QStringLiteral("CRC did not match for Read EEPROM Command and Address."))) {
            keptStale(MemoryArea::Eeprom);
        }
        CheckPageAtRest(rig, j);
        return j;
    };
    return s;
}

// "Write OTP" / "Write EEPROM": the cells hold `cellValue` (the pattern unless given); the device
// holds `initial`, with the last byte of the last area and its cell replaced by `lastByte` when
// given.
Scenario WriteScenario(const QString& command, std::vector<MemoryArea> areas, const char* button,
                       std::function<int(MemoryArea, int)> initial,
                       std::optional<std::pair<int, QString>> lastByte = std::nullopt,
                       std::function<int(MemoryArea, int)> cellValue = Pattern) {
    // A run given a lastByte is marked as one that cannot succeed even without faults, since the
    // cell asks for a value the device byte does not allow.
    Scenario s;
    s.command = command;
    s.cleanRunSucceeds = !lastByte.has_value();
    // Shared between prepare and judge and cleared at each prepare, so repeated runs of the same
    // scenario never keep an earlier run's data.
    auto befores = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
    auto wanted = std::make_shared<std::vector<QStringList>>();
    s.prepare = [=](SweepRig& rig) {
        rig.data();
        befores->clear();
        wanted->clear();
        for (MemoryArea area : areas) {
            DataTable* table = Table(rig, area);
            QStringList texts;
            for (int a = 0; a < table->bytes(); ++a) {
                Memory(rig, area)[a] = static_cast<std::uint8_t>(initial(area, a));
                texts << HexByte(cellValue(area, a));
            }
            // In the "programmed last byte" case, the device's last page-4 byte becomes 0x00 while
            // its cell asks for FF.
            if (lastByte && area == areas.back()) {
                Memory(rig, area)[table->bytes() - 1] = static_cast<std::uint8_t>(lastByte->first);
                texts.last() = lastByte->second;
            }
            for (int a = 0; a < table->bytes(); ++a) {
                table->SetText(a, texts[a]);
            }
            // Taken after the device bytes are set, so befores holds exactly what the chip held
            // before the act.
            befores->push_back(Snapshot(rig, area));
            wanted->push_back(texts);
        }
    };
    s.act = [button](SweepRig& rig) { rig.find<QPushButton>(QLatin1String(button))->click(); };
    // A device byte that differs from the wanted cell text clears done. A cell whose text the
    // write changed is a problem, reported once per area.
    s.judge = [=](SweepRig& rig) {
        Judgement j;
        j.claimed = NoMessage(rig);  // a run that completes shows no message
        j.done = true;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            DataTable* table = Table(rig, areas[i]);
            const std::uint8_t* memory = Memory(rig, areas[i]);
            for (int a = 0; a < table->bytes(); ++a) {
                if (HexByte(memory[a]) != (*wanted)[i][a]) {
                    j.done = false;
                }
                if (table->Text(a) != (*wanted)[i][a]) {
                    j.problems << QStringLiteral("the write changed %1 cell 0x%2")
                                      .arg(AreaName(areas[i]), HexByte(a));
                    break;
                }
            }
        }
        j.claimHolds = j.done;
        // Nothing is sent after the failing address; after a failure in pages 0 to 3, page 4 is
        // not written at all. (An EEPROM byte is stored before its CRC answer: a frame whose
        // address was corrupted on the way stores elsewhere, and the CRC message says so.)
        const bool misaddressed = rig.WriteCorrupted() && areas.front() == MemoryArea::Eeprom;
        // When the address is untrustworthy the list is empty and no address check runs. Otherwise
        // each message naming an address restricts what may have changed.
        for (const QString& text : misaddressed ? QStringList() : rig.messages.texts()) {
            const std::optional<int> n = NamedAddress(text);
            if (!n) {
                continue;
            }
            // The "of Page 4" phrase decides whether the named address belongs to page 4 or to the
            // other area in the list.
            const bool page4 = text.contains(QStringLiteral("of Page 4"));
            for (std::size_t i = 0; i < areas.size(); ++i) {
                if ((areas[i] == MemoryArea::Page4) == page4) {
                    // For example, "address 0x1F" for OTP requires OTP from 0x20 to the end to be
                    // unchanged and, through the next check, all of page 4 as well.
                    CheckUntouchedFrom(rig, areas[i], (*befores)[i], *n + 1, j);
                    if (areas[i] == MemoryArea::Otp && i + 1 < areas.size()) {
                        CheckUntouchedFrom(rig, areas[i + 1], (*befores)[i + 1], 0, j);
                    }
                }
            }
        }
        CheckPageAtRest(rig, j);
        return j;
    };
    return s;
}

// A cell edit: the device holds `before` at the address, the cell shows it; the user types.
Scenario EditScenario(const QString& command, MemoryArea area, int address, int before,
                      const QString& typed) {
    // The typed text is read as hex, so "a" gives 0x0A and "ff" gives 0xFF.
    Scenario s;
    s.command = command;
    const int value = typed.toInt(nullptr, 16);
    // An OTP or page-4 write can only clear bits. For example, 0x5F & 0x0A is 0x0A, so the write
    // can succeed, but 0x5F & 0xFF is 0x5F, not 0xFF, so typing FF over 0x5F cannot succeed.
    // EEPROM writes always can.
    s.cleanRunSucceeds = area == MemoryArea::Eeprom || (before & value) == value;
    auto snapshot = std::make_shared<std::vector<std::uint8_t>>();
    s.prepare = [=](SweepRig& rig) {
        rig.data();
        Memory(rig, area)[address] = static_cast<std::uint8_t>(before);
        Table(rig, area)->SetText(address, HexByte(before));
        *snapshot = Snapshot(rig, area);
    };
    // Clicks the cell that CellOfAddress gives for the address, types into its editor, then
    // commits with Return.
    s.act = [=](SweepRig& rig) {
        DataTable* table = Table(rig, area);
        const CellPos pos = CellOfAddress(area, address);
        ClickCell(table, pos.row, pos.column);
        if (table->editor()->isHidden()) {
            return;  // the click's settle wait was stopped: no editor, nothing to type into
        }
        TypeText(table->editor(), typed);
        PressKey(table->editor(), Qt::Key_Return);
    };
    s.judge = [=](SweepRig& rig) {
        Judgement j;
        const QString cell = Table(rig, area)->Text(address);
        const std::uint8_t* memory = Memory(rig, area);
        // Any change of the cell text away from the old byte counts as the page claiming a write.
        // done also requires the chip byte to equal the typed value.
        j.claimed = cell != HexByte(before);
        j.done = cell == HexByte(value) && memory[address] == value;
        j.claimHolds = j.done;
        // A silent edit may change only its own address. This is skipped for EEPROM when a frame
        // was corrupted, since the stored address may then differ. Only the first stray address is
        // reported.
        if (NoMessage(rig) && !(area == MemoryArea::Eeprom && rig.WriteCorrupted())) {
            for (int a = 0; a < TableBytes(area); ++a) {
                if (a != address && memory[a] != (*snapshot)[static_cast<std::size_t>(a)]) {
                    j.problems << QStringLiteral("%1 address 0x%2 changed without a message")
                                      .arg(AreaName(area), HexByte(a));
                    break;
                }
            }
        }
        CheckPageAtRest(rig, j);
        return j;
    };
    return s;
}

// ---- STATUS page ----

constexpr std::array<std::uint8_t, 8> kStatusBytes = {0xBE, 0xF1, 0xF2, 0xF3,
                                                      0xF4, 0xF5, 0xF6, 0xF7};
// chkWriteProtectionBits index -> bit of status byte 0x00.
constexpr std::array<int, 7> kProtectionBit = {0, 1, 2, 3, 4, 6, 7};

QTableWidget* StatusTable(SweepRig& rig) {
    return rig.find<QTableWidget>(QStringLiteral("gStatus"));
}

QPushButton* ProtectionButton(SweepRig& rig, int index) {
    return rig.find<QPushButton>(QStringLiteral("chkWriteProtectionBits(%1)").arg(index));
}

// Status address a is shown in row a + 1, column 1. Any row whose text is not HexByte of the chip
// byte fails the check.
bool StatusCellsShowDevice(SweepRig& rig) {
    for (int a = 0; a < 8; ++a) {
        if (StatusTable(rig)->item(a + 1, 1)->text() != HexByte(rig.chip().status[a])) {
            return false;
        }
    }
    return true;
}

void PrepareStatus(SweepRig& rig) {
    rig.status();
    rig.chip().status = kStatusBytes;
    for (int row = 1; row <= 8; ++row) {
        StatusTable(rig)->item(row, 1)->setText(QStringLiteral("??"));
    }
}

void CheckStatusAtRest(SweepRig& rig, Judgement& j) {
    // ProtectionBitsUpdating must be off again once the command ends, whatever its outcome.
    if (rig.status().ProtectionBitsUpdating()) {
        j.problems << QStringLiteral("ProtectionBitsUpdating left on");
    }
}

Scenario ReadStatusScenario() {
    Scenario s;
    s.command = QStringLiteral("Read Status");
    s.prepare = PrepareStatus;
    s.act = [](SweepRig& rig) { rig.find<QPushButton>(QStringLiteral("cmdReadStatus"))->click(); };
    s.judge = [](SweepRig& rig) {
        Judgement j;
        j.claimed = NoMessage(rig);
        bool buttons = true;
        for (int i = 0; i < 7; ++i) {
            // A clear bit means programmed. With byte 0 at 0xBE, bits 0 and 6 are clear, so only
            // buttons 0 and 5 should be checked.
            const bool programmed = (rig.chip().status[0] & (1 << kProtectionBit[i])) == 0;
            buttons = buttons && ProtectionButton(rig, i)->isChecked() == programmed;
        }
        j.done = StatusCellsShowDevice(rig) && buttons;
        j.claimHolds = j.done;
        CheckStatusAtRest(rig, j);
        return j;
    };
    return s;
}

Scenario StatusCellScenario() {
    Scenario s;
    s.command = QStringLiteral("status cell write");
    // Byte 1 starts at 0xFF, so typing "f" must bring it down to 0x0F.
    s.prepare = [](SweepRig& rig) {
        PrepareStatus(rig);
        rig.chip().status[1] = 0xFF;
    };
    s.act = [](SweepRig& rig) {
        // Row 2, column 1 is status address 1.
        ClickCell(StatusTable(rig), 2, 1);
        auto* editor = rig.find<QLineEdit>(QStringLiteral("txtStatusWrite"));
        if (editor->isHidden()) {
            return;
        }
        TypeText(editor, QStringLiteral("f"));
        PressKey(editor, Qt::Key_Return);
    };
    s.judge = [](SweepRig& rig) {
        Judgement j;
        // Without a message the table claims to show the device's bytes.
        j.claimed = NoMessage(rig);
        // done requires the new byte and every cell to match the chip. claimHolds only asks that
        // the cells show what the chip holds, whatever that is.
        j.done = rig.chip().status[1] == 0x0F && StatusCellsShowDevice(rig);
        j.claimHolds = StatusCellsShowDevice(rig);
        CheckStatusAtRest(rig, j);
        return j;
    };
    return s;
}

Scenario ProtectionScenario() {
    Scenario s;
    s.command = QStringLiteral("protection button Page 2");
    s.prepare = [](SweepRig& rig) {
        PrepareStatus(rig);
        // Starting at 0xFF, button 2 maps to bit 2, so success shows as bit 0x04 cleared.
        rig.chip().status[0] = 0xFF;
    };
    s.act = [](SweepRig& rig) { ProtectionButton(rig, 2)->click(); };
    s.judge = [](SweepRig& rig) {
        Judgement j;
        j.claimed = NoMessage(rig);
        j.done = (rig.chip().status[0] & 0x04) == 0 && StatusCellsShowDevice(rig);
        j.claimHolds = j.done;
        // The button the user pressed must stay checked, even when the command fails.
        if (!ProtectionButton(rig, 2)->isChecked()) {
            j.problems << QStringLiteral("the button the user pressed was released");
        }
        CheckStatusAtRest(rig, j);
        return j;
    };
    return s;
}

// ---- AUTH page ----

const Message kMessage = MakeMessage(0x30, 7);

// The AUTH text boxes are found by object names with an index n from 0 to 19.
QLineEdit* MessageBox(SweepRig& rig, int n) {
    return rig.find<QLineEdit>(QStringLiteral("txtMessage(%1)").arg(n));
}
QLineEdit* DigestBox(SweepRig& rig, int n) {
    return rig.find<QLineEdit>(QStringLiteral("txtDigest(%1)").arg(n));
}
QLabel* Verdict(SweepRig& rig) {
    return rig.find<QLabel>(QStringLiteral("lblAuthStatus"));
}
bool VerdictShown(SweepRig& rig, const char* text) {
    // Both conditions must hold: the label is visible and its text is exactly the given text.
    return !Verdict(rig)->isHidden() && Verdict(rig)->text() == QLatin1String(text);
}

// Loads the same key into the chip and into txtKey. Message box n shows message byte n.
void PrepareAuth(SweepRig& rig) {
    rig.auth();
    PutKey(rig.chip(), kKeyText);
    rig.find<QLineEdit>(QStringLiteral("txtKey"))->setText(kKeyText);
    for (int n = 0; n < 20; ++n) {
        MessageBox(rig, n)->setText(HexByte(kMessage[static_cast<std::size_t>(n)]));
    }
}

void Click(SweepRig& rig, const char* name) {
    rig.find<QPushButton>(QLatin1String(name))->click();
}

// Adds a problem when Refresh is still disabled. Its return value is not used by the scenarios
// here.
bool RefreshAtRest(SweepRig& rig, Judgement& j) {
    if (!rig.find<QPushButton>(QStringLiteral("cmdRefresh"))->isEnabled()) {
        j.problems << QStringLiteral("Refresh left disabled");
        return false;
    }
    return true;
}

Scenario AuthButtonScenario(const QString& command, const char* button,
                            std::function<void(SweepRig&)> device,
                            std::function<Judgement(SweepRig&)> judge,
                            bool silentFailureAllowed = false) {
    Scenario s;
    s.command = command;
    s.silentFailureAllowed = silentFailureAllowed;
    // Shared AUTH setup runs first, then the scenario's own device state, which may overwrite
    // parts of it.
    s.prepare = [device](SweepRig& rig) {
        PrepareAuth(rig);
        device(rig);
    };
    // button is stored as a raw pointer, so it must outlive the scenario; all callers pass string
    // literals.
    s.act = [button](SweepRig& rig) { Click(rig, button); };
    s.judge = [judge](SweepRig& rig) {
        // The Refresh check is added to whatever the scenario's own judge returns.
        Judgement j = judge(rig);
        RefreshAtRest(rig, j);
        return j;
    };
    return s;
}

// "AUTH": a verdict of success must mean the device's digest is the host's.
Judgement JudgeAuth(SweepRig& rig) {
    Judgement j;
    // Success is claimed only when the success text is visible. It holds only when the chip's
    // digest equals the digest computed here from kKeyText and kMessage.
    j.claimed = VerdictShown(rig, "Authentication Successful");
    j.claimHolds = rig.chip().digest == DigestOf(kKeyText, kMessage);
    j.done = j.claimed;
    j.reportedOnPage = VerdictShown(rig, "Authentication Failed");
    return j;
}

std::vector<Scenario> AuthScenarios() {
    std::vector<Scenario> out;
    // The chip's message starts zeroed, so done shows that all 20 bytes reached the device.
    // claimed is not set here.
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH Send"), "cmdWriteMessage",
        [](SweepRig& rig) { rig.chip().message.fill(0); },
        [](SweepRig& rig) {
            Judgement j;
            j.done = rig.chip().message == kMessage;
            return j;
        }));
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH"), "cmdAuth", [](SweepRig& rig) { rig.chip().message = kMessage; },
        JudgeAuth));
    // An earlier AUTH matched; then CLEAR emptied the device's message. The digest boxes still
    // show the earlier match, so only a digest really read may decide the verdict.
    Scenario stale = AuthButtonScenario(
        QStringLiteral("AUTH after CLEAR, old digest shown"), "cmdAuth",
        [](SweepRig& rig) {
            // The chip now holds no message and no digest, while the boxes show the digest of the
            // earlier match.
            rig.chip().message.fill(0);
            rig.chip().digest.fill(0);
            const auto earlier = DigestOf(kKeyText, kMessage);
            for (int n = 0; n < 20; ++n) {
                DigestBox(rig, n)->setText(HexByte(earlier[static_cast<std::size_t>(n)]));
            }
        },
        [](SweepRig& rig) {
            Judgement j = JudgeAuth(rig);
            j.done = j.reportedOnPage && NoMessage(rig);  // the right answer here is "Failed"
            return j;
        });
    out.push_back(stale);
    // The chip starts with a message, its digest and control 0x06. done requires both arrays to be
    // all zero and bit 0x02 of control to be clear.
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH CLEAR"), "cmdClear",
        [](SweepRig& rig) {
            rig.chip().message = kMessage;
            rig.chip().digest = DigestOf(kKeyText, kMessage);
            rig.chip().control = 0x06;
        },
        [](SweepRig& rig) {
            Judgement j;
            j.done = rig.chip().message == Message{} && rig.chip().digest == Message{} &&
                     (rig.chip().control & 0x02) == 0;
            return j;
        }));
    // The CONTROL byte comes without a CRC: a byte from a device that has just left (the idle
    // 0xFF) cannot be told from a real one. Counted, not blamed.
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH Refresh"), "cmdRefresh",
        [](SweepRig& rig) { rig.chip().control = 0x04; },
        [](SweepRig& rig) {
            // With control set to 0x04, done requires chkPor checked and chkDone unchecked.
            Judgement j;
            j.done = rig.find<QPushButton>(QStringLiteral("chkPor"))->isChecked() &&
                     !rig.find<QPushButton>(QStringLiteral("chkDone"))->isChecked();
            return j;
        },
        /*silentFailureAllowed=*/true));
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH Read Digest"), "Command14",
        [](SweepRig& rig) {
            rig.chip().digest = DigestOf(kKeyText, kMessage);
            for (int n = 0; n < 20; ++n) {
                // "QQ" is not hex, so any box the read did not reach can never match a digest
                // byte.
                DigestBox(rig, n)->setText(QStringLiteral("QQ"));
            }
        },
        [](SweepRig& rig) {
            Judgement j;
            j.claimed = NoMessage(rig);
            j.done = true;
            for (int n = 0; n < 20; ++n) {
                j.done = j.done && DigestBox(rig, n)->text() ==
                                       HexByte(rig.chip().digest[static_cast<std::size_t>(n)]);
            }
            j.claimHolds = j.done;
            return j;
        }));
    // The key half cannot be read back and PROGK0 shows nothing: a pulse that never reached the
    // device cannot be seen. Counted, never shown as a success.
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH PROGK0"), "cmdProgk0",
        [](SweepRig& rig) {
            // k0 starts at 0xFF, and done requires it to equal the oracle's key half for kMessage.
            rig.chip().message = kMessage;
            rig.chip().k0.fill(0xFF);
        },
        [](SweepRig& rig) {
            Judgement j;
            j.done = rig.chip().k0 == KeyHalfOf(kMessage);
            return j;
        },
        /*silentFailureAllowed=*/true));
    out.push_back(AuthButtonScenario(
        QStringLiteral("AUTH POR toggle"), "chkPor",
        [](SweepRig& rig) { rig.chip().control = 0x06; },
        [](SweepRig& rig) {
            Judgement j;
            // Starting from control 0x06, done requires both of those bits to be cleared.
            j.done = (rig.chip().control & 0x06) == 0;
            return j;
        }));
    return out;
}

// ---- KEY PGM page ----

const std::array<Message, 2> kKeyMessages = {MakeMessage(0x11, 13), MakeMessage(0xA0, 3)};
// Exact label texts that mark each half as programmed. Index 0 is the lower half (k0) and index 1
// is the higher half (k1).
const std::array<const char*, 2> kProgrammed = {"Lower 64 bits of key programmed.",
                                                "Higher 64 bits of key programmed."};

Scenario GenerateKeyScenario() {
    Scenario s;
    s.command = QStringLiteral("KEY PGM Generate Key");
    s.prepare = [](SweepRig& rig) {
        rig.keyPgm();
        // Typed messages keep the runs reproducible; random ones take the same path.
        rig.find<QRadioButton>(QStringLiteral("optMessageSelection(1)"))->click();
        // Half 0 fills txtRandomMsg with kKeyMessages[0] and half 1 fills txtRandomMsg2 with
        // kKeyMessages[1], 20 hex bytes each.
        for (int half = 0; half < 2; ++half) {
            const QString name = half == 0 ? QStringLiteral("txtRandomMsg(%1)")
                                           : QStringLiteral("txtRandomMsg2(%1)");
            for (int n = 0; n < 20; ++n) {
                rig.find<QLineEdit>(name.arg(n))
                    ->setText(HexByte(
                        kKeyMessages[static_cast<std::size_t>(half)][static_cast<std::size_t>(n)]));
            }
        }
    };
    s.act = [](SweepRig& rig) { Click(rig, "cmdGenerateKey"); };
    s.judge = [](SweepRig& rig) {
        Judgement j;
        const QString shownKey = rig.find<QLabel>(QStringLiteral("lblKey"))->text();
        // Half 0 is k0, locked by bit 0x40 of status byte 0, and half 1 is k1, locked by bit 0x80.
        // In both cases a clear bit means locked.
        const std::array<std::array<std::uint8_t, 8>, 2> deviceHalves = {rig.chip().k0,
                                                                         rig.chip().k1};
        j.done = true;
        for (int half = 0; half < 2; ++half) {
            const auto h = static_cast<std::size_t>(half);
            const bool labelled =
                rig.find<QLabel>(QStringLiteral("lblKeyStatus(%1)").arg(half))->text() ==
                QLatin1String(kProgrammed[h]);
            const bool programmed = deviceHalves[h] == KeyHalfOf(kKeyMessages[h]);
            const bool locked = (rig.chip().status[0] & (half == 0 ? 0x40 : 0x80)) == 0;
            // The key text is K1's digits, then K0's; it is shown at the end of a run that was
            // not stopped.
            const bool shown = shownKey.mid(half == 0 ? 16 : 0, 16) == HexOf(deviceHalves[h]);
            // Only a half whose label claims programming narrows claimHolds. An empty lblKey text
            // does not count against the claim.
            if (labelled) {
                j.claimed = true;
                j.claimHolds = j.claimHolds && programmed && (shownKey.isEmpty() || shown);
            }
            // Full success needs, for both halves, the label, the right key bytes, the lock bit,
            // and the key text showing that half.
            j.done = j.done && labelled && programmed && locked && shown;
        }
        return j;
    };
    return s;
}

// ---- ROM CMD page ----

const QString kRomIdText = QStringLiteral("DE AB CD EF 12 34 56 09 ");

std::vector<Scenario> RomScenarios() {
    std::vector<Scenario> out;
    Scenario read;
    read.command = QStringLiteral("ROM CMD Read ID");
    // "stale" marks the label before the read. Any change to it counts as the page claiming an ID
    // was read.
    read.prepare = [](SweepRig& rig) {
        rig.romCmd();
        rig.find<QLabel>(QStringLiteral("lblRomId"))->setText(QStringLiteral("stale"));
    };
    read.act = [](SweepRig& rig) { Click(rig, "Command11"); };
    read.judge = [](SweepRig& rig) {
        Judgement j;
        const QString shown = rig.find<QLabel>(QStringLiteral("lblRomId"))->text();
        j.claimed = shown != QLatin1String("stale");
        // The expected text is exact, spaces included, down to the trailing space.
        j.done = shown == kRomIdText;
        j.claimHolds = j.done;
        return j;
    };
    out.push_back(read);

    // The search lists what answered; it does not check the IDs' CRC bytes.
    Scenario search;
    search.command = QStringLiteral("ROM CMD Search ID");
    search.silentFailureAllowed = true;
    search.prepare = [](SweepRig& rig) { rig.romCmd(); };
    search.act = [](SweepRig& rig) { Click(rig, "cmdSearchIdRom"); };
    // done is exactly one search entry, for the ID that kRomIdText parses to. "No device found."
    // counts as a failure reported on the page.
    search.judge = [](SweepRig& rig) {
        Judgement j;
        const QString text = rig.find<QPlainTextEdit>(QStringLiteral("Text5"))->toPlainText();
        j.done = text == SearchEntry(0, ParseRomIdText(CompactRomIdText(kRomIdText)));
        j.reportedOnPage = text == QLatin1String("No device found.");
        if (!rig.find<QPushButton>(QStringLiteral("cmdSearchIdRom"))->isEnabled()) {
            j.problems << QStringLiteral("Search ID left disabled");
        }
        return j;
    };
    out.push_back(search);

    // Nothing is read back; the run must only end.
    Scenario select;
    select.command = QStringLiteral("ROM CMD Select Device");
    select.silentFailureAllowed = true;
    // Option1(1) and Text6 choose selection by the typed ID. done checks which ID the link
    // recorded as selected.
    select.prepare = [](SweepRig& rig) {
        rig.romCmd();
        rig.find<QRadioButton>(QStringLiteral("Option1(1)"))->click();
        rig.find<QLineEdit>(QStringLiteral("Text6"))->setText(kRomIdText);
    };
    select.act = [](SweepRig& rig) { Click(rig, "Command10"); };
    select.judge = [](SweepRig& rig) {
        Judgement j;
        j.done = rig.link.SelectedRomId() == ParseRomIdText(CompactRomIdText(kRomIdText));
        return j;
    };
    out.push_back(select);
    return out;
}

std::vector<Scenario> BuildAll() {
    // Every OTP byte starts erased at 0xFF before the Write OTP scenarios.
    auto fresh = [](MemoryArea, int) { return 0xFF; };
    std::vector<Scenario> all = {
        ReadScenario(QStringLiteral("DATA Read OTP"), {MemoryArea::Otp, MemoryArea::Page4},
                     "cmdReadMemory"),
        ReadScenario(QStringLiteral("DATA Read EEPROM"), {MemoryArea::Eeprom}, "cmdReadEeprom"),
        WriteScenario(QStringLiteral("DATA Write OTP"), {MemoryArea::Otp, MemoryArea::Page4},
                      "cmdWriteMemory", fresh),
        // The table asks for FF where the device has programmed bits: no write can give it.
        WriteScenario(QStringLiteral("DATA Write OTP onto a programmed last byte"),
                      {MemoryArea::Otp, MemoryArea::Page4}, "cmdWriteMemory", fresh,
                      std::pair<int, QString>{0x00, QStringLiteral("FF")}),
        WriteScenario(QStringLiteral("DATA Write EEPROM"), {MemoryArea::Eeprom}, "cmdEepromWrite",
                      [](MemoryArea, int a) { return (a * 7 + 1) & 0xFF; }),
        // Erasing: every later byte's answer is taken without a check, and the idle bus reads FF.
        WriteScenario(
            QStringLiteral("DATA Write EEPROM of all FF"), {MemoryArea::Eeprom}, "cmdEepromWrite",
            [](MemoryArea, int a) { return (a * 7 + 1) & 0xFF; }, std::nullopt,
            [](MemoryArea, int) { return 0xFF; }),
        EditScenario(QStringLiteral("DATA edit OTP cell"), MemoryArea::Otp, 0x11, 0x5F,
                     QStringLiteral("a")),
        EditScenario(QStringLiteral("DATA edit OTP cell to FF over programmed bits"),
                     MemoryArea::Otp, 0x11, 0x5F, QStringLiteral("FF")),
        EditScenario(QStringLiteral("DATA edit page-4 cell"), MemoryArea::Page4, 0x1F, 0x3F,
                     QStringLiteral("1F")),
        EditScenario(QStringLiteral("DATA edit EEPROM cell"), MemoryArea::Eeprom, 0x0F, 0x3C,
                     QStringLiteral("ff")),
        ReadStatusScenario(),
        StatusCellScenario(),
        ProtectionScenario(),
    };
    // Only the DATA and STATUS scenarios exist at this point. Names are matched exactly, except
    // for the "DATA Write OTP onto" prefix.
    for (Scenario& s : all) {
        // Their last read-back is of 0xFF.
        s.leavingUnseen =
            s.command == QLatin1String("DATA Write OTP") ||
            s.command.startsWith(QLatin1String("DATA Write OTP onto")) ||
            s.command == QLatin1String("DATA Write EEPROM of all FF") ||
            s.command == QLatin1String("DATA edit OTP cell to FF over programmed bits");
    }
    // The AUTH, KEY PGM and ROM scenarios are added after the loop above, so that loop never sets
    // their flag.
    for (Scenario& s : AuthScenarios()) {
        all.push_back(std::move(s));
    }
    all.push_back(GenerateKeyScenario());
    // The key half's pulse and the lock's pulse have no read-back that says they arrived.
    all.back().leavingUnseen = true;
    for (Scenario& s : RomScenarios()) {
        all.push_back(std::move(s));
    }
    return all;
}

}  // namespace

const std::vector<Scenario>& AllScenarios() {
    // A function-local static is built on the first call only, and C++ makes that first build
    // thread-safe. Every caller gets the same vector.
    static const std::vector<Scenario> all = BuildAll();
    return all;
}

}  // namespace zv::robust
