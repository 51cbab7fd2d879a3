#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zv::testing {

// The serial device emulator program (tools/zv3840-serial-emu) on a pseudo-terminal of its own;
// port() is the slave path it printed, empty when it did not start.
class EmulatorProcess {
public:
    EmulatorProcess(const QString& program, const QStringList& arguments) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return;
        }
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        port_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~EmulatorProcess() { Kill(); }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    QString port() const { return port_; }
    bool ok() const { return !port_.isEmpty(); }
    // The --adapter setting for it: a pseudo-terminal carries no modem lines, so no pulse line.
    QString adapter() const { return QStringLiteral("serial:%1,pulse=none").arg(port_); }

    void Kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // The emulator ends by itself after --exit-after.
    bool WaitForExit() { return process_.waitForFinished(10000); }

private:
    QProcess process_;
    QString port_;
};

}  // namespace zv::testing
