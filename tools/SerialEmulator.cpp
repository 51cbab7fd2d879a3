#include "tools/SerialEmulator.h"

#include "link/serial/SlotCodec.h"
#include "sim/VirtualBus.h"
#include "tools/PseudoTerminal.h"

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

bool SerialEmulator::ServeOnce(int timeoutMs) {
    if (ended_) {
        return false;
    }
    bool hungUp = false;
    const QByteArray chars = pty_.ReadSome(timeoutMs, 4096, &hungUp);
    if (hungUp) {
        ended_ = true;
        return false;
    }
    if (chars.isEmpty()) {
        return true;
    }
    // The bus master changes the rate only after all echoes of a round trip are back, so one
    // reading of the rate holds for the whole batch.
    const QByteArray echo = Answer(chars, pty_.BaudRate());
    if (!echo.isEmpty() && !pty_.WriteAll(echo)) {
        ended_ = true;
        return false;
    }
    if (options_.autoPulse) {
        bus_.Switch(1);
        bus_.Switch(0);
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
