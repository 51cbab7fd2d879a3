#include "sim/Zv3840State.h"

namespace zv::sim {

Zv3840State Zv3840State::Fresh(const std::array<std::uint8_t, 8>& romId) {
    Zv3840State s;
    s.romId = romId;
    s.otp.fill(0xFF);
    s.page4.fill(0xFF);
    s.eeprom.fill(0xFF);
    s.status.fill(0xFF);
    s.control = 0x04;  // POR: the device has been powered up since CONTROL was last cleared
    s.k0.fill(0xFF);
    s.k1.fill(0xFF);
    s.message.fill(0x00);
    s.digest.fill(0x00);
    return s;
}

}  // namespace zv::sim
