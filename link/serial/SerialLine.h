#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <memory>

namespace zv::serial {

// The transport under the serial bus master: a serial port with its modem lines. It knows
// nothing of the bus; SerialAdapter puts the slot encoding on top.
//
// Contract (every call blocks for a bounded time; all failures throw AdapterError with a text
// that names the port and the fault; the line stays open after a failure, so a later call may
// succeed again):
// - SetBaudRate: takes effect for the next character sent.
// - Write: all bytes are handed to the port, or AdapterError.
// - Read(count, timeoutMs): exactly count bytes, or AdapterError when they have not all arrived
//   within timeoutMs or the port has gone.
// - DiscardInput: drops whatever has been received and not read (late or stray characters).
// - SetRts / SetDtr: assert (true) or release (false) the modem line; AdapterError when the port
//   has no such line.
// - Gone: true when the port has gone (adapter unplugged, descriptor hung up). Such a line never
//   works again; the port has to be opened anew.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    virtual QString portName() const = 0;
    virtual void SetBaudRate(int baud) = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    virtual QByteArray Read(int count, int timeoutMs) = 0;
    virtual void DiscardInput() = 0;
    virtual void SetRts(bool asserted) = 0;
    virtual void SetDtr(bool asserted) = 0;
    virtual bool Gone() const { return false; }
};

// Where serial lines come from: the system's ports, or a test's recording line.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // True when a port of that name (a device path or a bare name such as ttyUSB0) exists.
    virtual bool Exists(const QString& name) = 0;
    // The open line, or nullptr with *why saying what went wrong (missing, busy, permissions).
    virtual std::unique_ptr<SerialLine> Open(const QString& name, QString* why) = 0;
};

// Who may use a port's device file: what a user who may not open it needs to be told.
struct PortAccess {
    bool denied = false;       // this user may not read and write it (as opposed to busy)
    QString group;             // the group that owns the file ("dialout"); empty when unknown
    QString user;              // this user's login name; empty when unknown
    bool groupListed = false;  // the group database lists the user in that group
};

// Looks the file up (access, owner group, the user's groups). Root is never denied.
PortAccess AccessOf(const QString& location);

// Why a port did not open, from QSerialPort's error and text; for a permission error, the access
// tells a denied user how to get in (on Debian the serial ports belong to the dialout group).
QString OpenFailure(QSerialPort::SerialPortError error, const QString& errorText,
                    const QString& location, const PortAccess& access);

// Asks the driver of the open port fd for low-latency mode, in which USB serial drivers hand
// every answer on at once instead of after their latency timer (16 ms by default on the most
// common chips). True when the port is in that mode now; false where the port has no such
// setting (a pseudo-terminal, another system), which only costs speed.
bool RequestLowLatency(int fd);

// The system's serial ports through QtSerialPort; each opened in low-latency mode where the
// port allows it.
class SystemSerialPorts final : public SerialPorts {
public:
    bool Exists(const QString& name) override;
    std::unique_ptr<SerialLine> Open(const QString& name, QString* why) override;
};

}  // namespace zv::serial
