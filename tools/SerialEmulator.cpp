#include "tools/SerialEmulator.h"

#include "link/serial/SlotCodec.h"
#include "sim/VirtualBus.h"
#include "tools/PseudoTerminal.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace zv::tools {

namespace {
// Rates below this are taken as the reset rate (the bus master uses 9600), above as the slot
// rate (115200).
constexpr int kSlotRateFloor = 50000;
// Bits 1 and 3 up, bits 0 and 2 down: a wire held low at the start of a slot cannot rise and
// fall again, and the reset's low nibble must stay 0, so every check refuses this echo.
constexpr char kGarbledEcho = 0x5A;
}  // namespace

QByteArray SerialEmulator::Answer(const QByteArray& chars, int baud) {
    QByteArray echo;
    echo.reserve(chars.size());
    for (const char c : chars) {
        if (ended_ || (options_.muteAfter >= 0 && answered_ >= options_.muteAfter)) {
            break;
        }
        const auto sent = static_cast<std::uint8_t>(c);
        std::uint8_t answer = 0;
        if (baud != 0 && baud < kSlotRateFloor) {
            answer = serial::ResetAnswer(sent, bus_.Reset());
        } else {
            answer = serial::SlotAnswer(sent, bus_.Slot(serial::HostLevel(sent)));
        }
        ++answered_;
        echo.append(answered_ == options_.garbleAt ? kGarbledEcho : static_cast<char>(answer));
        if (options_.exitAfter >= 0 && answered_ >= options_.exitAfter) {
            ended_ = true;
        }
    }
    return echo;
}

bool SerialEmulator::Release(bool all) {
    while (!held_.empty()) {
        const Moment due = held_.front().due;
        if (due > std::chrono::steady_clock::now()) {
            if (!all) {
                return true;
            }
            std::this_thread::sleep_until(due);
        }
        if (!pty_.WriteAll(held_.front().echo)) {
            return false;
        }
        held_.pop_front();
    }
    return true;
}

bool SerialEmulator::ServeOnce(int timeoutMs) {
    if (ended_) {
        return false;
    }
    // A held answer falls due while waiting for input: wake for it.
    int waitMs = timeoutMs;
    if (!held_.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            held_.front().due - std::chrono::steady_clock::now());
        const int dueMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        waitMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
    }
    bool hungUp = false;
    const QByteArray chars = pty_.ReadSome(waitMs, 4096, &hungUp);
    if (hungUp) {
        ended_ = true;
        return false;
    }
    if (!chars.isEmpty()) {
        // The bus master changes the rate only after all echoes of a round trip are back, so one
        // reading of the rate holds for the whole batch.
        const QByteArray echo = Answer(chars, pty_.BaudRate());
        if (!echo.isEmpty()) {
            held_.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.latencyMs),
                 echo});
        }
        if (options_.autoPulse) {
            bus_.Switch(1);
            bus_.Switch(0);
        }
    }
    if (!Release(ended_)) {
        ended_ = true;
        return false;
    }
    if (ended_) {
        pty_.Close();
        return false;
    }
    return true;
}

void SerialEmulator::Run() {
    while (ServeOnce(-1)) {
    }
}

}  // namespace zv::tools
