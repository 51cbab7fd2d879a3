#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace zv::tools {

// The master side of a pseudo-terminal in raw mode. Its slave side is what a program opens as
// a serial port; the termios that program sets on the slave (its baud rate) is visible here.
// The pseudo-terminal keeps a slave descriptor of its own open, so that a program closing the
// port (and opening it again later) does not hang up the master.
class PseudoTerminal {
public:
    // nullptr and *error set when the system gives no pseudo-terminal.
    static std::unique_ptr<PseudoTerminal> Open(QString* error);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    QString slavePath() const { return slavePath_; }

    // The baud rate set on the slave side, in bits per second; 0 when it cannot be told.
    int BaudRate() const;
    // Waits up to timeoutMs (-1: no limit) for input and returns what is there, at most
    // maxBytes; empty on timeout. *hungUp is set when the master can no longer be read.
    QByteArray ReadSome(int timeoutMs, int maxBytes, bool* hungUp);
    // True when every byte was written.
    bool WriteAll(const QByteArray& bytes);
    // Closes both sides: for whoever has the slave open, the port has gone.
    void Close();

private:
    PseudoTerminal() = default;
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

}  // namespace zv::tools
