#include "link/Link.h"

#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/BusRun.h"
#include "link/Crc8.h"
#include "link/Protocol.h"
#include "messages/Messages.h"

namespace zv {

namespace {

constexpr int kIdBits = 64;

// Bit n (1..64, bus order) of the ID found by the previous pass.
int PreviousPassBit(const SearchState& state, int n) {
    const int slot = SearchState::kFirstIdSlot + (n - 1) / 8;
    return (state.buffer[static_cast<std::size_t>(slot)] >> ((n - 1) % 8)) & 1;
}

// Where the devices disagree (both bits read 0): the branch this pass takes.
int ChooseBranch(const SearchState& state, int n, int& lastZero) {
    int direction = 0;
    if (n == state.lastDiscrepancy) {
        direction = 1;
    } else if (n > state.lastDiscrepancy) {
        direction = 0;
    } else {
        direction = PreviousPassBit(state, n);
    }
    if (direction == 0) {
        lastZero = n;
    }
    return direction;
}

}  // namespace

void Link::SkipRom() {
    bus_.WriteByte(kSkipRom);
}

void Link::ResetSkipRom() {
    bus_.BusReset();
    bus_.SettleDelay(kStepWait);
    SkipRom();
    bus_.SettleDelay(kStepWait);
}

void Link::MatchRom() {
    bus_.WriteByte(kMatchRom);
    bus_.SettleDelay(kStepWait);
    // Family code first on the bus: the reverse of the screen order.
    for (int i = 7; i >= 0; --i) {
        bus_.WriteByte(selected_[static_cast<std::size_t>(i)]);
        bus_.SettleDelay(kStepWait);
    }
}

void Link::ResetMatchRom() {
    bus_.BusReset();
    bus_.SettleDelay(kStepWait);
    BusRun run;
    run.Write({kMatchRom});
    for (int i = 7; i >= 0; --i) {
        run.Write({selected_[static_cast<std::size_t>(i)]});
    }
    bus_.Run(run);
    bus_.SettleDelay(kStepWait);
}

void Link::AddressDevice() {
    if (mode_ == AddressingMode::SingleDevice) {
        ResetSkipRom();
        return;
    }
    bus_.BusReset();
    bus_.SettleDelay(kStepWait);
    MatchRom();
}

void Link::AddressForWrite() {
    if (mode_ == AddressingMode::SingleDevice) {
        BusRun run;
        run.Reset().Write({kSkipRom});
        bus_.Run(run);
        return;
    }
    bus_.BusReset();
    bus_.SettleDelay(kStepWait);
    MatchRom();
}

void Link::AddressForStatusRead() {
    bus_.BusReset();
    if (mode_ == AddressingMode::SingleDevice) {
        bus_.SettleDelay(kStepWait);
        SkipRom();
        return;
    }
    bus_.SettleDelay(kStatusMatchWait);
    MatchRom();
}

std::optional<QString> Link::ReadRomId() {
    bus_.BusReset();
    bus_.SettleDelay(kStepWait);
    BusRun run;
    run.Write({kReadRom}).Read(8);
    bus_.Run(run);
    if (bus_.LastByte() != Crc8Of(std::span(run.reads()).first(7))) {
        messages_.Inform(QStringLiteral("CRC did not match for ROM ID."));
        return std::nullopt;
    }
    return RomIdText(RomIdFromBus(run.reads()));
}

bool Link::SearchRom(SearchState& state) {
    if (state.doneFlag == 1) {
        bus_.BusReset();
        state.lastDiscrepancy = 0;
        state.doneFlag = 0;
        return false;
    }
    // The direction chosen at one bit travels with the two reads of the next, so a pass costs
    // one round trip per bit; the steps and their order are those of a bit at a time.
    BusRun& run = searchRun_;
    run.Clear();
    run.Reset().Write({kSearchRom});
    int lastZero = 0;
    int accumulator = 0;
    int bitInByte = 0;
    int slot = SearchState::kFirstIdSlot;
    for (int n = 1; n <= kIdBits; ++n) {
        run.ReadBit().ReadBit();
        bus_.Run(run);
        const std::size_t reads = run.reads().size();
        const int idBit = run.reads()[reads - 2];
        const int complementBit = run.reads()[reads - 1];
        if (idBit == 1 && complementBit == 1) {
            state.lastDiscrepancy = 0;  // nobody answered
            return false;
        }
        const int direction = idBit != complementBit ? idBit : ChooseBranch(state, n, lastZero);
        run.Clear();
        run.WriteBit(direction);
        accumulator |= direction << bitInByte;
        if (++bitInByte == 8) {
            state.buffer[static_cast<std::size_t>(slot++)] = accumulator;
            accumulator = 0;
            bitInByte = 0;
        }
    }
    bus_.Run(run);  // the last bit's direction
    state.lastDiscrepancy = lastZero;
    if (lastZero == 0) {
        state.doneFlag = 1;
    }
    return true;
}

}  // namespace zv
