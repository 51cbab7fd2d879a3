/*
 * Drives the GUI's data, status, authentication and key pages against a simulated device and
 * checks each result. Each command fills the device or the page's table with a known pattern,
 * clicks one button through a PageRig, and compares what the other side then holds. RunOnce builds
 * a fresh rig for each repetition and turns problems and exceptions into report failures.
 * RunPageFigures repeats the commands through RepeatAndReport, RunTimerFigures times a 5 ms QTimer
 * across one click, and RunPulseFigures measures programming-pulse on-times while a modal dialog
 * opens mid-write.
 */
#include "bench/PageFigures.h"

#include "app/BusMonitorModel.h"
#include "app/BusMonitorWindow.h"
#include "link/Protocol.h"
#include "monitor/Transaction.h"

#include "bench/Meter.h"
#include "bench/PageRig.h"
#include "bench/Report.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/Trace.h"
#include "pages/AuthPage.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "pages/KeyPgmPage.h"
#include "pages/StatusPage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace zv::bench {

namespace {

// Distinct bytes, so a shifted or dropped byte shows.
int Pattern(int address, int salt) {
    // Address 7 with salt 11: (259 + 11) & 0xFF = 14; each memory area gets its own salt so the
    // areas hold different bytes.
    return (address * 37 + salt) & 0xFF;
}

template <std::size_t N>
void FillChip(std::array<std::uint8_t, N>& memory, int salt) {
    for (std::size_t a = 0; a < N; ++a) {
        memory[a] = static_cast<std::uint8_t>(Pattern(static_cast<int>(a), salt));
    }
}

// Finds a table on the data page by object name; the result is null when no such child exists.
DataTable* Table(PageRig& rig, const char* name) {
    return rig.data->findChild<DataTable*>(QString::fromLatin1(name));
}

void FillTable(DataTable* table, int salt) {
    // Every cell gets its pattern byte as HexByte text, as if typed, in the same form CompareTable
    // expects back.
    for (int a = 0; a < table->bytes(); ++a) {
        table->SetText(a, HexByte(Pattern(a, salt)));
    }
}

// The first cell that does not show the byte the device holds.
template <std::size_t N>
std::optional<QString> CompareTable(DataTable* table, const std::array<std::uint8_t, N>& memory) {
    // Only the device's N bytes are checked, and the first mismatch is returned as the problem.
    for (std::size_t a = 0; a < N; ++a) {
        const QString shown = table->Text(static_cast<int>(a));
        if (shown != HexByte(memory[a])) {
            return QStringLiteral("%1 address %2 shows \"%3\", the device holds %4")
                .arg(table->objectName())
                .arg(a)
                .arg(shown, HexByte(memory[a]));
        }
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<QString> CompareChip(const char* area, const std::array<std::uint8_t, N>& memory,
                                   int salt) {
    for (std::size_t a = 0; a < N; ++a) {
        const int expected = Pattern(static_cast<int>(a), salt);
        // Checks device memory against the pattern the table was filled with, not against the
        // table's text.
        if (memory[a] != expected) {
            return QStringLiteral("%1 address %2 holds %3 after the write, not %4")
                .arg(QLatin1String(area))
                .arg(a)
                .arg(HexByte(memory[a]), HexByte(expected));
        }
    }
    return std::nullopt;
}

std::optional<QString> First(std::initializer_list<std::optional<QString>> problems) {
    // Every candidate has already been computed when the list is built; the first present one
    // wins, so a rig problem takes priority over any mismatch.
    for (const auto& p : problems) {
        if (p) {
            return p;
        }
    }
    return std::nullopt;
}

QString KeyText(const sim::Zv3840State& chip) {
    QString key;
    // k1's bytes come before k0's, matching Auth, which copies the key's first eight bytes into
    // k1.
    for (std::uint8_t b : chip.k1) {
        key += HexByte(b);
    }
    for (std::uint8_t b : chip.k0) {
        key += HexByte(b);
    }
    return key;
}

std::optional<QString> ReadOtp(PageRig& rig, Span& measured) {
    // Salts 11 and 5 match WriteOtp's, and salt 3 is shared by both EEPROM commands.
    FillChip(rig.chip().otp, 11);
    FillChip(rig.chip().page4, 5);
    // One click fills both the OTP table and the page-4 table.
    measured = rig.Click(rig.data, "cmdReadMemory");
    return First({rig.Problem(), CompareTable(Table(rig, "gEprom"), rig.chip().otp),
                  CompareTable(Table(rig, "gEprom2"), rig.chip().page4)});
}

std::optional<QString> ReadEeprom(PageRig& rig, Span& measured) {
    FillChip(rig.chip().eeprom, 3);
    measured = rig.Click(rig.data, "cmdReadEeprom");
    return First({rig.Problem(), CompareTable(Table(rig, "gEeprom"), rig.chip().eeprom)});
}

std::optional<QString> WriteOtp(PageRig& rig, Span& measured) {
    FillTable(Table(rig, "gEprom"), 11);
    FillTable(Table(rig, "gEprom2"), 5);
    measured = rig.Click(rig.data, "cmdWriteMemory");
    return First({rig.Problem(), CompareChip("OTP", rig.chip().otp, 11),
                  CompareChip("page 4", rig.chip().page4, 5)});
}

// Write OTP again with the bus monitor open beside the page, decoding every frame as it runs.
std::optional<QString> WriteOtpWithMonitor(PageRig& rig, Span& measured) {
    BusMonitorWindow monitor(rig.bus, rig.messages);
    monitor.show();
    QCoreApplication::processEvents();
    // A failed write returns before the monitor is checked.
    if (auto problem = WriteOtp(rig, measured)) {
        return problem;
    }
    // Flushed before counting rows so the model holds every transaction.
    monitor.model().Flush();
    // A reset before the block, then the OTP block and the page-4 block.
    const int rows = monitor.model().rowCount();
    if (rows < 2) {
        return QStringLiteral("the monitor shows %1 rows").arg(rows);
    }
    const QString expected[] = {QStringLiteral("WriteMemoryBlock Otp (0x0F) ok x128"),
                                QStringLiteral("WriteMemoryBlock Page4 (0xAF) ok x32")};
    // The last two rows are compared as command name plus CRC text, and neither may be marked
    // failed.
    for (int k = 0; k < 2; ++k) {
        const monitor::Transaction& row = monitor.model().Row(rows - 2 + k);
        const QString shown = row.command + QLatin1Char(' ') + row.crc;
        if (shown != expected[k] || row.failed()) {
            return QStringLiteral("the monitor shows \"%1\" (%2), not \"%3\"")
                .arg(shown, row.result(), expected[k]);
        }
    }
    return std::nullopt;
}

std::optional<QString> WriteEeprom(PageRig& rig, Span& measured) {
    FillTable(Table(rig, "gEeprom"), 3);
    measured = rig.Click(rig.data, "cmdEepromWrite");
    return First({rig.Problem(), CompareChip("EEPROM", rig.chip().eeprom, 3)});
}

std::optional<QString> ReadStatus(PageRig& rig, Span& measured) {
    // Fixed bytes that the page must show one for one.
    rig.chip().status = {0xBE, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67};
    measured = rig.Click(rig.status, "cmdReadStatus");
    if (auto problem = rig.Problem()) {
        return problem;
    }
    auto* table = rig.status->findChild<QTableWidget*>(QStringLiteral("gStatus"));
    for (int a = 0; a < 8; ++a) {
        // Status byte a sits in row a+1, column 1 of the page's table.
        const QString shown = table->item(a + 1, 1)->text();
        if (shown != HexByte(rig.chip().status[a])) {
            return QStringLiteral("status %1 shows \"%2\"").arg(a).arg(shown);
        }
    }
    return std::nullopt;
}

// Key and message typed, the message sent; then "AUTH" alone is measured.
std::optional<QString> Auth(PageRig& rig, Span& measured) {
    const QByteArray key = QByteArray::fromHex("0123456789ABCDEFFEDCBA9876543210");
    // The first eight key bytes go to k1 and the rest to k0; KeyText then gives back the same hex
    // text to type into txtKey.
    std::copy(key.begin(), key.begin() + 8, rig.chip().k1.begin());
    std::copy(key.begin() + 8, key.end(), rig.chip().k0.begin());
    rig.Show(rig.auth);
    rig.auth->findChild<QLineEdit*>(QStringLiteral("txtKey"))->setText(KeyText(rig.chip()));
    // A random message is generated and written first, so the measured click is the AUTH round
    // alone.
    rig.Button(rig.auth, "cmdGenerateRandom")->click();
    rig.Button(rig.auth, "cmdWriteMessage")->click();
    measured = rig.Click(rig.auth, "cmdAuth");
    if (auto problem = rig.Problem()) {
        return problem;
    }
    const QString verdict = rig.auth->findChild<QLabel*>(QStringLiteral("lblAuthStatus"))->text();
    // Success is judged from the label's text only.
    if (verdict != QStringLiteral("Authentication Successful")) {
        return QStringLiteral("verdict \"%1\"").arg(verdict);
    }
    return std::nullopt;
}

// Random messages, both halves: the device programs and locks K0 and K1.
std::optional<QString> GenerateKey(PageRig& rig, Span& measured) {
    measured = rig.Click(rig.keys, "cmdGenerateKey");
    if (auto problem = rig.Problem()) {
        return problem;
    }
    const QString shown = rig.keys->findChild<QLabel*>(QStringLiteral("lblKey"))->text();
    // The page's key label must equal the device's keys in k1-then-k0 order.
    if (shown != KeyText(rig.chip())) {
        return QStringLiteral("the page shows key %1, the device holds %2")
            .arg(shown, KeyText(rig.chip()));
    }
    // Either of the top two bits of status byte 0 being set counts as a half left unlocked.
    if ((rig.chip().status[0] & 0xC0) != 0) {
        return QStringLiteral("the key halves were not locked (status 0x00 = %1)")
            .arg(HexByte(rig.chip().status[0]));
    }
    return std::nullopt;
}

// Runs one repetition on a fresh device; false when it failed (reported).
bool RunOnce(Clock& clock, const PageCommand& command, Report& report, Span& measured,
             const std::function<void(PageRig&)>& around = {}) {
    try {
        // Each repetition gets its own rig, so one run's device state cannot carry into the next.
        PageRig rig(clock);
        if (around) {
            // `around` runs on the new rig before the command, to attach listeners or click hooks.
            around(rig);
        }
        if (const std::optional<QString> problem = command.run(rig, measured)) {
            report.Failure(command.name, *problem);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        report.Failure(command.name, QString::fromUtf8(e.what()));
        return false;
    }
}

// Hears the bus as the trace does: the on-time of each programming pulse (from the SWITCH 1 event
// to the SWITCH 0 event, each stamped just before its adapter call) and, right after a chosen
// pulse is switched on, queues a modal dialog, as a click on Help > About would.
class PulseMeter final : public BusListener {
public:
    PulseMeter(int dialogAtPulse, std::function<void()> openDialog)
        : dialogAtPulse_(dialogAtPulse), openDialog_(std::move(openDialog)) {}

    int pulses() const { return pulses_; }
    double maxOnMs() const { return maxOnMs_; }
    double minOnMs() const { return minOnMs_; }

    void OnBusEvent(const BusEvent& event) override {
        // Only Switch events matter: value 1 starts a pulse, any other value ends one.
        if (event.op != BusOp::Switch) {
            return;
        }
        if (event.value == 1) {
            onAt_ = event.ms;
            if (++pulses_ == dialogAtPulse_) {
                // Queued with a zero delay, so the dialog opens from the event loop after this
                // callback returns, while the pulse just switched on is still running.
                QTimer::singleShot(0, openDialog_);
            }
        } else if (onAt_ >= 0.0) {
            maxOnMs_ = std::max(maxOnMs_, event.ms - onAt_);
            // minOnMs_ starts at -1 so the first completed pulse sets it outright.
            minOnMs_ = minOnMs_ < 0.0 ? event.ms - onAt_ : std::min(minOnMs_, event.ms - onAt_);
            onAt_ = -1.0;
        }
    }

private:
    int dialogAtPulse_;
    std::function<void()> openDialog_;
    int pulses_ = 0;
    double onAt_ = -1.0;
    double maxOnMs_ = 0.0;
    // -1 until a pulse has completed.
    double minOnMs_ = -1.0;
};

}  // namespace

void RunPulseFigures(Clock& clock, Report& report) {
    const QString name = QStringLiteral("pulse_with_dialog");
    constexpr int kDialogMs = 500;
    double dialogOpenMs = 0.0;
    // The 20th pulse opens a modal dialog that accepts itself after 500 ms; exec runs a nested
    // event loop for that time, and its measured length is kept.
    PulseMeter meter(20, [&] {
        QDialog box;
        box.setModal(true);
        QTimer::singleShot(kDialogMs, &box, &QDialog::accept);
        const double opened = WallSeconds();
        box.exec();
        dialogOpenMs = (WallSeconds() - opened) * 1e3;
    });
    const PageCommand* writeOtp = nullptr;
    // write_otp is in PageCommands, so the pointer is set before it is used.
    for (const PageCommand& command : PageCommands()) {
        if (command.name == QLatin1String("write_otp")) {
            writeOtp = &command;
        }
    }
    Span measured;
    const bool ok = RunOnce(clock, *writeOtp, report, measured, [&](PageRig& rig) {
        rig.bus.SetOrigin(rig.clock.Now());
        rig.bus.AddListener(&meter);
    });
    if (!ok) {
        return;
    }
    // A dialog that never opened leaves 0 ms, which fails here just like one that closed early.
    if (dialogOpenMs < kDialogMs) {
        report.Failure(name, QStringLiteral("the dialog was not open for %1 ms").arg(kDialogMs));
        return;
    }
    report.Figure(name + QStringLiteral(".pulses"), meter.pulses(), QStringLiteral("count"), 0);
    report.Figure(name + QStringLiteral(".dialog_open"), dialogOpenMs, QStringLiteral("ms"), 1);
    report.Figure(name + QStringLiteral(".on_time_min"), meter.minOnMs(), QStringLiteral("ms"), 3);
    // 70 ms asked for; what a loaded machine adds to a plain sleep, never the dialog's time.
    report.Figure(name + QStringLiteral(".on_time_max"), meter.maxOnMs(), QStringLiteral("ms"), 3,
                  Below(80.0));
}

// Built once on first call and shared by all three runners; the names here must match those
// RunPulseFigures and RunTimerFigures look up.
const std::vector<PageCommand>& PageCommands() {
    // Write OTP asks for about 23 s of waits; --quick leaves it out unless it is asked for.
    static const std::vector<PageCommand> commands = {
        {QStringLiteral("read_otp"), 3, 1, ReadOtp},
        {QStringLiteral("read_eeprom"), 10, 2, ReadEeprom},
        {QStringLiteral("write_otp"), 1, 0, WriteOtp},
        {QStringLiteral("write_otp_monitor"), 1, 0, WriteOtpWithMonitor},
        {QStringLiteral("write_eeprom"), 3, 1, WriteEeprom},
        {QStringLiteral("read_status"), 10, 2, ReadStatus},
        {QStringLiteral("auth"), 10, 2, Auth},
        {QStringLiteral("generate_key"), 3, 1, GenerateKey},
    };
    return commands;
}

void RunPageFigures(Clock& clock, bool quick, const std::function<bool(const QString&)>& selected,
                    Report& report) {
    for (const PageCommand& command : PageCommands()) {
        if (!selected(command.name)) {
            continue;
        }
        // A count of 0 makes RepeatAndReport note the command as left out instead of running it.
        RepeatAndReport(command.name, quick ? command.quickRepeats : command.repeats, report,
                        [&](Span& one) { return RunOnce(clock, command, report, one); });
    }
}

void RunTimerFigures(Clock& clock, bool quick, Report& report) {
    // Write OTP runs the same block-write code as Write EEPROM, for 25 s; it is left out here.
    const QStringList names =
        quick ? QStringList{QStringLiteral("read_otp"), QStringLiteral("generate_key")}
              : QStringList{QStringLiteral("read_otp"),     QStringLiteral("read_eeprom"),
                            QStringLiteral("write_eeprom"), QStringLiteral("read_status"),
                            QStringLiteral("auth"),         QStringLiteral("generate_key")};
    constexpr int kPeriodMs = 5;
    // A programming pulse holds the window for its 70 ms on purpose (no event may lengthen it):
    // commands that program are held to that plus the usual 10 ms, and stay out of the overall
    // figure.
    const QStringList programs = {QStringLiteral("generate_key")};
    // Worst delay over the non-programming commands only.
    double worst = 0.0;
    long ticksTotal = 0;
    for (const PageCommand& command : PageCommands()) {
        if (!names.contains(command.name)) {
            continue;
        }
        // Ticks are timed over the measured click only, not while the rig is built.
        double last = 0.0;
        double end = 0.0;
        double maxGap = 0.0;
        long ticks = 0;
        QTimer timer;
        timer.setInterval(kPeriodMs);
        // Each tick records the gap since the previous tick, or since the click started.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const double now = WallSeconds();
            maxGap = std::max(maxGap, now - last);
            last = now;
            ++ticks;
        });
        Span measured;
        const bool ok = RunOnce(clock, command, report, measured, [&](PageRig& rig) {
            // The hooks start the timer when the measured click begins and stop it when it ends,
            // so building the rig never counts.
            rig.onClickStart = [&] {
                last = WallSeconds();
                timer.start();
            };
            rig.onClickEnd = [&] {
                end = WallSeconds();
                timer.stop();
            };
        });
        if (!ok) {
            continue;
        }
        // The stretch from the last tick to the click's end counts as a gap too, so a stall at the
        // end of the click is not missed.
        maxGap = std::max(maxGap, end - last);
        // Lateness beyond the 5 ms period: a longest gap of 12.4 ms gives 7.4 ms, and any gap
        // under 5 ms gives 0.
        const double delayMs = std::max(0.0, maxGap * 1e3 - kPeriodMs);
        const bool pulses = programs.contains(command.name);
        if (!pulses) {
            worst = std::max(worst, delayMs);
        }
        ticksTotal += ticks;
        // Programming commands may also lose the pulse length, converted from seconds by 1e3, on
        // top of the usual 10 ms.
        report.Figure(QStringLiteral("timer_5ms.") + command.name + QStringLiteral(".max_delay"),
                      delayMs, QStringLiteral("ms"), 3,
                      Below(pulses ? 10.0 + kPulseLength * 1e3 : 10.0));
    }
    report.Figure(QStringLiteral("timer_5ms.ticks"), static_cast<double>(ticksTotal),
                  QStringLiteral("count"), 0);
    report.Figure(QStringLiteral("timer_5ms.max_delay"), worst, QStringLiteral("ms"), 3,
                  Below(10.0));
}

}  // namespace zv::bench
