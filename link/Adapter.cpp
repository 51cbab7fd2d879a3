#include "link/Adapter.h"

namespace zv {

int NullAdapter::Read(int mode, int subOp) {
    if (mode != kModeSingleWire) {
        return 0;
    }
    switch (subOp) {
        case kSubBit:
            return 128;
        case kSubByte:
            return 0xFF;
        default:
            return 0;
    }
}

bool OpenFirstFreeDevice(Adapter& adapter) {
    const QStringList free = adapter.ListFree();
    if (free.isEmpty()) {
        return false;
    }
    return adapter.Open(free.first()) == 0;
}

}  // namespace zv
