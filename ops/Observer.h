#pragma once

#include "digest/Message.h"

#include <QString>

#include <optional>

namespace zv {

class Bus;
class Device;
class Link;
class Messages;

// What an operation works on. Message boxes go through `messages`, as every device command's do.
struct OpTarget {
    Bus& bus;
    Link& link;
    Device& device;
    Messages& messages;
};

// Where a byte an operation reports belongs.
enum class OpArea { Otp, Page4, Eeprom, Status, Control, Digest };

// What an operation tells its view while it runs; every event has an empty default, so a view
// takes only what it draws. The result is the operation's return value; message boxes go through
// Messages. Each Started/Ended pair is closed on every path, adapter errors included.
class OpObserver {
public:
    virtual ~OpObserver() = default;

    // A byte arrived from the device (or, for a written status byte, was verified).
    virtual void ByteArrived(OpArea area, int address, int value);
    // A byte is being shown or written: its mark is on from Started until Ended.
    virtual void ByteStarted(OpArea area, int address);
    virtual void ByteEnded(OpArea area, int address);
    // A page (0..3 of Otp, 4 of Page4) is being read.
    virtual void PageStarted(OpArea area, int page);
    virtual void PageEnded(OpArea area, int page);
    // An area (Control: the CONTROL and digest reads) is busy on the bus.
    virtual void AreaBusy(OpArea area, bool busy);
    // Bytes written and read back right, of total, during a bulk write; ProgressEnded when the
    // write ends, however.
    virtual void Progress(int done, int total);
    virtual void ProgressEnded();
    // Generate Key: a half's message was cleared (nothing) or chosen; a half was programmed;
    // its lock bit's programming ended (locked: the device's read-back has the bit programmed);
    // the resulting key; and whether a challenge-response round with it passed.
    virtual void KeyMessageChosen(int half, const std::optional<Message>& message);
    // A selected half's lock bit read programmed before anything was sent: the run stops there.
    virtual void KeyHalfFoundLocked(int half);
    virtual void KeyHalfProgrammed(int half);
    virtual void KeyHalfLocked(int half, bool locked);
    virtual void KeyMade(const QString& key);
    virtual void KeyChecked(bool verified);
};

}  // namespace zv
