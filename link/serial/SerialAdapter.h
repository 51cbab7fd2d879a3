#pragma once

#include "link/Adapter.h"
#include "link/serial/SerialLine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zv::serial {

// Which modem line switches the programming voltage.
enum class PulseLine {
    Default,  // RTS when the port has modem lines, none when it has not (a pseudo-terminal)
    Rts,
    Dtr,
    None,  // the rig supplies the programming voltage itself; Switch does nothing
};

struct SerialOptions {
    QString port;
    PulseLine pulse = PulseLine::Default;
    // How long a round trip may take before the line counts as silent. A byte's eight slots
    // take 0.7 ms on the wire and USB serial adapters add a few ms; the margin is for a loaded
    // machine, and costs time only when the line has already failed.
    int echoTimeoutMs = 500;
};

// "PORT[,pulse=rts|dtr|none]", with or without a leading "serial:". Nothing, and *error set,
// when it cannot be understood.
std::optional<SerialOptions> ParseSerialSetting(const QString& setting, QString* error);

// The single-wire bus master on a serial port (the UART technique; see SlotCodec.h).
// - ListFree: the configured port when it exists; otherwise empty, and OpenError() says why.
// - Open: 0 when the port is open and, for pulse=rts|dtr, its line can be driven (it is released
//   at once); otherwise non-zero with OpenError() naming the port and the reason.
// - Read / Write: one round trip per call (a byte is eight slot characters in one write and one
//   read). A silent line, a vanished port or an echo that no wire can produce raises
//   AdapterError naming the port; nothing is retried.
// - Read reset returns 1 when a device answered with presence, 0 when none did.
// - Block: all slots of a run in one write and one read, so a read command (frame, CRC, data,
//   data CRC) is one round trip however long. A new round trip starts only where the rate
//   changes (a reset) and at a write that follows a checked read: after a failed check no write
//   reaches the wire, only the read slots already sent with it, whose answers are dropped.
// - Switch: level 1 asserts the chosen line, 0 releases it; nothing for pulse=none.
// - A port that has gone (adapter unplugged) is opened again, by the same name, at the next call;
//   when it is not back that call raises AdapterError naming the port and the reason, and the
//   call after it tries again.
class SerialAdapter final : public Adapter {
public:
    SerialAdapter(SerialOptions options, std::unique_ptr<SerialPorts> ports);
    ~SerialAdapter() override;

    QStringList ListFree() override;
    int Open(const QString& name) override;
    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override;
    QString OpenError() const override { return openError_; }

    // The line that drives the programming switch after Open (Default resolved).
    PulseLine pulse() const { return pulse_; }

private:
    void RequireOpen(int mode);
    void UseBaud(int baud);
    QByteArray RoundTrip(const QByteArray& chars);
    // One round trip for steps that are all slots; false when a check ended the block.
    bool SlotRoundTrip(std::span<BusStep> steps);
    // The bits of the echoes of the given slot characters, least significant first.
    int DecodeSlots(const QByteArray& sent, const QByteArray& echo) const;
    void DriveLine(PulseLine line, bool asserted);
    [[noreturn]] void Fail(const QString& fault) const;

    SerialOptions options_;
    std::unique_ptr<SerialPorts> ports_;
    std::unique_ptr<SerialLine> line_;
    PulseLine pulse_ = PulseLine::None;
    int baud_ = 0;  // 0 until the first round trip sets one
    QString openError_;
    QString openedName_;  // of the last successful Open: what a port that has gone reopens
    bool lost_ = false;   // the port went away; reopen it before the next call
};

// The factory behind "--adapter serial:SETTING": nullptr and *error set when SETTING cannot be
// understood. The adapter is not opened yet (OpenFirstFreeDevice does that).
std::unique_ptr<Adapter> MakeSerialAdapter(const QString& setting, QString* error);

}  // namespace zv::serial
