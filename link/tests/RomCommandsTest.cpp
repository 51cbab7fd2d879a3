/*
 * Tests Link's ROM commands by comparing every adapter operation and wait, as recorded by a
 * Recorder, with a list built by Ops. Addressing cases set the mode and selected ID on a fresh
 * recorder, then run one Link member. Read tests script the bytes the adapter returns and check
 * both the result and the operations. Search tests script the pair of bits read in each slot.
 * Because whole lists are compared, one extra or missing wait fails a case.
 */
#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "link/tests/Recorder.h"

#include <gtest/gtest.h>

#include <functional>

namespace zv {
namespace {

using testing::Ops;
using testing::Recorder;

// Screen order; on the bus these bytes go out reversed, 0x09 first, as MatchRomOps shows.
const RomId kDefaultId{0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x09};  // screen order

// ---- Addressing ----

struct AddressingCase {
    const char* what;
    AddressingMode mode;
    // A Link member pointer wrapped so that each case can be called with the recorder's link.
    std::function<void(Link&)> run;
    Ops expected;
};

// After the 0x55 command and after each of the eight ID bytes comes a 0.07 s wait, nine in all,
// unlike ResetMatchRom, which sends the bytes back to back.
Ops MatchRomOps() {
    Ops ops;
    ops.W({0x55}).Wait(0.07);
    for (int b : {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}) {
        ops.W({b}).Wait(0.07);
    }
    return ops;
}

TEST(Addressing, StepsAndWaits) {
    const auto single = AddressingMode::SingleDevice;
    const auto multiple = AddressingMode::MultipleDevices;
    // Cases differ only in waits: AddressForWrite single has none after the reset, and
    // AddressForStatusRead multiple waits 0.1 s instead of 0.07 s.
    const std::vector<AddressingCase> cases = {
        {"SkipRom", single, &Link::SkipRom, Ops().W({0xCC})},
        {"ResetSkipRom", single, &Link::ResetSkipRom,
         Ops().Reset().Wait(0.07).W({0xCC}).Wait(0.07)},
        {"MatchRom, family code first", multiple, &Link::MatchRom, MatchRomOps()},
        {"ResetMatchRom, no waits between the ID bytes", multiple, &Link::ResetMatchRom,
         Ops()
             .Reset()
             .Wait(0.07)
             .W({0x55, 0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE})
             .Wait(0.07)},
        {"AddressDevice single", single, &Link::AddressDevice,
         Ops().Reset().Wait(0.07).W({0xCC}).Wait(0.07)},
        {"AddressDevice multiple", multiple, &Link::AddressDevice,
         Ops().Reset().Wait(0.07).Then(MatchRomOps())},
        {"AddressForWrite single", single, &Link::AddressForWrite, Ops().Reset().W({0xCC})},
        {"AddressForWrite multiple", multiple, &Link::AddressForWrite,
         Ops().Reset().Wait(0.07).Then(MatchRomOps())},
        {"AddressForStatusRead single", single, &Link::AddressForStatusRead,
         Ops().Reset().Wait(0.07).W({0xCC})},
        {"AddressForStatusRead multiple", multiple, &Link::AddressForStatusRead,
         Ops().Reset().Wait(0.1).Then(MatchRomOps())},
    };
    for (const AddressingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder per case, so no case sees another's operations or scripted reads.
        Recorder r;
        r.link.SetMode(c.mode);
        r.link.SetSelectedRomId(kDefaultId);
        c.run(r.link);
        EXPECT_EQ(r.ops(), c.expected.lines());
    }
}

// ---- Read ROM ----

TEST(ReadRomId, ShowsTheIdInScreenOrder) {
    Recorder r;
    // Answered in the order the eight reads after the 0x33 command consume them.
    r.Answer({0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE});
    const std::optional<QString> text = r.link.ReadRomId();
    ASSERT_TRUE(text.has_value());
    // The text reverses the read order and puts a space after every byte, the last included.
    EXPECT_EQ(*text, QStringLiteral("DE AB CD EF 12 34 56 09 "));
    EXPECT_EQ(r.ops(), Ops()
                           .Reset()
                           .Wait(0.07)
                           .W({0x33})
                           .R({0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE})
                           .lines());
    EXPECT_TRUE(r.messages.shown.empty());
}

TEST(ReadRomId, CrcMismatchShowsTheMessageAndNoText) {
    // Last byte changed, first byte changed, and all 0xFF: each is expected to fail the CRC check.
    for (const std::vector<int>& bytes :
         {std::vector<int>{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDF},
          std::vector<int>{0x08, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE},
          std::vector<int>(8, 0xFF)}) {  // silent bus
        Recorder r;
        r.adapter.reads.assign(bytes.begin(), bytes.end());
        EXPECT_FALSE(r.link.ReadRomId().has_value());
        EXPECT_EQ(r.messages.texts(), QStringList{"CRC did not match for ROM ID."});
    }
}

// ---- Select Device text ----

TEST(RomIdText, SelectedIdGoesOnTheBusFamilyCodeFirst) {
    Recorder r;
    // Lower-case spaced text goes through CompactRomIdText, then ParseRomIdText; the parsed ID
    // must reach the bus reversed, as in the addressing cases.
    r.link.SetSelectedRomId(
        ParseRomIdText(CompactRomIdText(QStringLiteral("de ab cd ef 12 34 56 09"))));
    r.link.ResetMatchRom();
    EXPECT_EQ(r.ops(), Ops()
                           .Reset()
                           .Wait(0.07)
                           .W({0x55, 0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE})
                           .Wait(0.07)
                           .lines());
}

TEST(SearchEntry, SeparatorNarrowsAsTheNumberWidens) {
    // After the equals sign come four spaces for a one-digit number, two for two digits and one
    // for three.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "Device (0) =    "}, {9, "Device (9) =    "},  {10, "Device (10) =  "},
        {99, "Device (99) =  "}, {100, "Device (100) = "}, {999, "Device (999) = "},
    };
    for (const auto& [n, head] : cases) {
        EXPECT_EQ(SearchEntry(n, kDefaultId),
                  QString::fromLatin1(head) + QStringLiteral("DE AB CD EF 12 34 56 09 "));
    }
}

// ---- Search ----

// The search against devices on a bus is tested on the simulated bus (device/tests/
// SimulationTest.cpp); here the slots of a pass, scripted.

TEST(SearchRom, SlotOrderOfOnePass) {
    Recorder r;
    // One device whose ID has a single 1 bit, at bit 1 (family code 0x01).
    for (int n = 1; n <= 64; ++n) {
        // Each slot answers a bit and then its complement: slot 1 answers 1 then 0, and every
        // other slot answers 0 then 1.
        const int bit = n == 1 ? 1 : 0;
        r.Answer({bit, 1 - bit});
    }
    SearchState state;
    ASSERT_TRUE(r.link.SearchRom(state));
    // RESET and W F0, then three operations per slot: two RBIT and one WBIT.
    ASSERT_EQ(r.ops().size(), 2 + 64 * 3);
    // The bit written in each slot is the first bit read: 1 in slot 1 and 0 in slot 2.
    EXPECT_EQ(r.ops().mid(0, 5), (QStringList{"RESET", "W F0", "RBIT 1", "RBIT 0", "WBIT 1"}));
    EXPECT_EQ(r.ops().mid(5, 3), (QStringList{"RBIT 0", "RBIT 1", "WBIT 0"}));
    EXPECT_EQ(state.buffer[5], 0x01);
    EXPECT_EQ(state.doneFlag, 1);
}

TEST(SearchBus, ADeviceLeavingMidSearchEndsIt) {
    Recorder r;
    // Pass 1: two devices disagree at bit 1; the zero branch is taken. Pass 2 gets no answer.
    r.Answer({0, 0});
    for (int n = 2; n <= 64; ++n) {
        r.Answer({0, 1});
    }
    // Pass 2's first slot reads 1 and 1: no device answers.
    r.Answer({1, 1});
    const std::vector<RomId> found = SearchBus(r.link);
    // Only pass 1's ID is kept, with every bit answered 0; the two RESETs show that exactly two
    // passes began.
    EXPECT_EQ(found, (std::vector<RomId>{RomId{}}));
    EXPECT_EQ(r.ops().count(QStringLiteral("RESET")), 2);
}

}  // namespace
}  // namespace zv
