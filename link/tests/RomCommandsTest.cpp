#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "link/tests/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace zv {
namespace {

using testing::Ops;
using testing::Recorder;

const RomId kDefaultId{0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x09};  // screen order

// ---- Addressing ----

struct AddressingCase {
    const char* what;
    AddressingMode mode;
    std::function<void(Link&)> run;
    Ops expected;
};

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
    r.Answer({0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE});
    const std::optional<QString> text = r.link.ReadRomId();
    ASSERT_TRUE(text.has_value());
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

TEST(RomIdText, CompactAndParse) {
    EXPECT_EQ(CompactRomIdText(QStringLiteral("de ab cd ef 12 34 56 09")),
              QStringLiteral("deabcdef12345609"));
    EXPECT_EQ(CompactRomIdText(QStringLiteral("  DE AB  ")), QStringLiteral("DEAB"));

    struct Case {
        const char* compacted;
        RomId expected;
    };
    const std::vector<Case> cases = {
        {"deabcdef12345609", kDefaultId},
        {"DEABCDEF12345609", kDefaultId},
        {"deabcdef12", {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0, 0, 0}},  // 10 digits
        {"deabcdef123", {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x03, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1gab", {0x01, 0xAB, 0, 0, 0, 0, 0, 0}},  // stops at the first non-hex character
        {"g1ab", {0x00, 0xAB, 0, 0, 0, 0, 0, 0}},  // a pair that starts with one gives 0
        {"deabcdef1234560911", kDefaultId},        // beyond eight pairs is ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRomIdText(QString::fromLatin1(c.compacted)), c.expected) << c.compacted;
    }
    EXPECT_EQ(RomIdText(kDefaultId), QStringLiteral("DE AB CD EF 12 34 56 09 "));
}

TEST(RomIdText, SelectedIdGoesOnTheBusFamilyCodeFirst) {
    Recorder r;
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

// Bus-order bytes of an ID as a 64-bit number whose bit k is search bit k + 1.
std::uint64_t SearchBits(const RomId& screenOrder) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= static_cast<std::uint64_t>(screenOrder[static_cast<std::size_t>(7 - i)]) << (8 * i);
    }
    return bits;
}

RomId FromSearchBits(std::uint64_t bits) {
    RomId id{};
    for (int i = 0; i < 8; ++i) {
        id[static_cast<std::size_t>(7 - i)] = static_cast<int>((bits >> (8 * i)) & 0xFF);
    }
    return id;
}

// Zero-first order: at the first bit where two IDs differ, the one with 0 comes first.
bool ZeroFirst(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t diff = a ^ b;
    return diff != 0 && (b & (diff & (~diff + 1))) != 0;  // lowest differing bit set in b
}

// Devices on a wired-AND bus answering the search, kept in zero-first order so that the devices
// still taking part after any prefix form one range; each slot costs a binary search, so
// thousands of devices stay cheap.
class SearchBusModel final : public Adapter {
public:
    explicit SearchBusModel(std::vector<std::uint64_t> ids) : ids_(std::move(ids)) {
        std::sort(ids_.begin(), ids_.end(), ZeroFirst);
    }
    const std::vector<std::uint64_t>& ids() const { return ids_; }
    long operations = 0;

    QStringList ListFree() override { return {QStringLiteral("MODEL")}; }
    int Open(const QString&) override { return 0; }
    void Switch(int) override {}
    int Read(int, int subOp) override {
        ++operations;
        if (subOp == kSubReset) {
            searching_ = false;
            return 0;
        }
        if (subOp != kSubBit || !searching_ || lo_ == hi_) {
            return subOp == kSubBit ? 128 : 0xFF;
        }
        // Within the range the devices with 0 at this bit come first.
        const bool firstHasOne = Bit(ids_[lo_]) == 1;
        const bool lastHasZero = Bit(ids_[hi_ - 1]) == 0;
        return (phase_++ == 0 ? firstHasOne : lastHasZero) ? 128 : 0;
    }
    void Write(int, int subOp, int value) override {
        ++operations;
        if (subOp == kSubByte) {
            searching_ = value == 0xF0;
            lo_ = 0;
            hi_ = ids_.size();
            bit_ = 0;
            phase_ = 0;
            return;
        }
        const auto begin = ids_.begin() + static_cast<std::ptrdiff_t>(lo_);
        const auto end = ids_.begin() + static_cast<std::ptrdiff_t>(hi_);
        const auto split = static_cast<std::size_t>(
            std::partition_point(begin, end, [this](std::uint64_t id) { return Bit(id) == 0; }) -
            ids_.begin());
        (value != 0 ? lo_ : hi_) = split;
        ++bit_;
        phase_ = 0;
    }

private:
    int Bit(std::uint64_t id) const { return static_cast<int>((id >> bit_) & 1u); }

    std::vector<std::uint64_t> ids_;
    bool searching_ = false;
    std::size_t lo_ = 0;
    std::size_t hi_ = 0;
    int bit_ = 0;
    int phase_ = 0;
};

std::vector<std::uint64_t> RandomIds(int count, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::set<std::uint64_t> ids;
    while (static_cast<int>(ids.size()) < count) {
        std::uint64_t bits = random() & 0x00FFFFFFFFFFFF00ull;
        bits |= 0x09;  // family code
        RomId id = FromSearchBits(bits);
        id[0] = Crc8Of({id[7], id[6], id[5], id[4], id[3], id[2], id[1]});
        ids.insert(SearchBits(id));
    }
    return {ids.begin(), ids.end()};
}

struct SearchFixture {
    explicit SearchFixture(std::vector<std::uint64_t> ids) : model(std::move(ids)) {}
    SearchBusModel model;
    VirtualClock clock;
    Bus bus{model, clock};
    testing::RecordingMessages messages;
    Link link{bus, messages};
};

TEST(SearchRom, OneDeviceEndsAfterTheFirstPass) {
    SearchFixture f({SearchBits(kDefaultId)});
    SearchState state;
    ASSERT_TRUE(f.link.SearchRom(state));
    EXPECT_EQ(state.doneFlag, 1);
    EXPECT_EQ(state.lastDiscrepancy, 0);
    EXPECT_EQ((std::vector<int>(state.buffer.begin() + 5, state.buffer.begin() + 13)),
              (std::vector<int>{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}));
    EXPECT_TRUE(f.clock.waits().empty());  // the search makes no waits
    // With the done flag set the next pass only resets and restarts the search.
    const long before = f.model.operations;
    EXPECT_FALSE(f.link.SearchRom(state));
    EXPECT_EQ(f.model.operations - before, 1);
    EXPECT_EQ(state.doneFlag, 0);
    EXPECT_EQ(state.lastDiscrepancy, 0);
}

TEST(SearchRom, SlotOrderOfOnePass) {
    Recorder r;
    // One device whose ID has a single 1 bit, at bit 1 (family code 0x01).
    for (int n = 1; n <= 64; ++n) {
        const int bit = n == 1 ? 1 : 0;
        r.Answer({bit, 1 - bit});
    }
    SearchState state;
    ASSERT_TRUE(r.link.SearchRom(state));
    ASSERT_EQ(r.ops().size(), 2 + 64 * 3);
    EXPECT_EQ(r.ops().mid(0, 5), (QStringList{"RESET", "W F0", "RBIT 1", "RBIT 0", "WBIT 1"}));
    EXPECT_EQ(r.ops().mid(5, 3), (QStringList{"RBIT 0", "RBIT 1", "WBIT 0"}));
    EXPECT_EQ(state.buffer[5], 0x01);
    EXPECT_EQ(state.doneFlag, 1);
}

TEST(SearchRom, NoDeviceEndsThePassAtOnceAndKeepsTheDoneFlag) {
    SearchFixture f({});
    SearchState state;
    state.lastDiscrepancy = 17;
    EXPECT_FALSE(f.link.SearchRom(state));
    EXPECT_EQ(state.lastDiscrepancy, 0);
    EXPECT_EQ(state.doneFlag, 0);
    EXPECT_EQ(f.model.operations, 4);  // reset, F0, two bits
    EXPECT_TRUE(SearchBus(f.link).empty());
}

TEST(SearchRom, TwoDevicesFirstDifferingAtBit20) {
    const std::uint64_t zeroAt20 = SearchBits(kDefaultId) & ~(1ull << 19);
    const std::uint64_t oneAt20 = zeroAt20 | (1ull << 19);
    SearchFixture f({oneAt20, zeroAt20});
    SearchState state;
    ASSERT_TRUE(f.link.SearchRom(state));
    EXPECT_EQ(state.lastDiscrepancy, 20);
    EXPECT_EQ(state.doneFlag, 0);
    EXPECT_EQ((state.buffer[5 + 2] >> 3) & 1, 0);  // bit 20 is bit 3 of the third byte
    ASSERT_TRUE(f.link.SearchRom(state));
    EXPECT_EQ((state.buffer[5 + 2] >> 3) & 1, 1);
    EXPECT_EQ(state.doneFlag, 1);
    EXPECT_EQ(SearchBus(f.link),
              (std::vector<RomId>{FromSearchBits(zeroAt20), FromSearchBits(oneAt20)}));
}

TEST(SearchBus, ListsEveryDeviceOnceInZeroFirstOrder) {
    for (int count : {3, 50, 1200, 10000}) {
        SCOPED_TRACE(count);
        SearchFixture f(RandomIds(count, static_cast<std::uint32_t>(count)));
        const std::vector<RomId> found = SearchBus(f.link);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(SearchBits(found[i]), f.model.ids()[i]) << i;
        }
        // One pass per device: reset, F0, and 64 rounds of two reads and a write.
        EXPECT_EQ(f.model.operations, 194L * count);
    }
}

TEST(SearchBus, StopsAtThePassLimit) {
    SearchFixture f(RandomIds(20, 7));
    EXPECT_EQ(SearchBus(f.link, 5).size(), 5u);
}

TEST(SearchBus, ADeviceLeavingMidSearchEndsIt) {
    Recorder r;
    // Pass 1: two devices disagree at bit 1; the zero branch is taken. Pass 2 gets no answer.
    r.Answer({0, 0});
    for (int n = 2; n <= 64; ++n) {
        r.Answer({0, 1});
    }
    r.Answer({1, 1});
    const std::vector<RomId> found = SearchBus(r.link);
    EXPECT_EQ(found, (std::vector<RomId>{RomId{}}));
    EXPECT_EQ(r.ops().count(QStringLiteral("RESET")), 2);
}

}  // namespace
}  // namespace zv
