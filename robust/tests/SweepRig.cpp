/*
 * Builds a fresh test rig for each run: the simulation's adapter is wrapped in a device-side log,
 * optionally in a fault adapter, then in a host-side log with an operation budget, and a BusStack
 * over that chain feeds the pages. Comparing the two logs operation by operation shows what the
 * fault changed in transit. Pages are created on first use as children of one hidden window. After
 * a run, StillUsable points the bus straight at the simulation to check the device.
 */
#include "robust/tests/SweepRig.h"

#include "pages/AuthPage.h"
#include "pages/DataPage.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "testing/Simulated.h"

#include <QTableWidget>

#include <gtest/gtest.h>

namespace zv::robust {

// The seed is always copied, but only the field for the chosen mode is set; None keeps every
// default.
sim::FaultOptions FaultSetting::Options() const {
    sim::FaultOptions options;
    options.seed = seed;
    switch (mode) {
        case FaultMode::None:
            break;
        case FaultMode::Silent:
            options.silentBus = true;
            break;
        case FaultMode::BitErrors:
            options.bitErrorRate = rate;
            break;
        case FaultMode::DeviceLeaves:
            options.leaveAfterOps = after;
            break;
        case FaultMode::AdapterFails:
            options.failAfterOps = after;
            break;
    }
    return options;
}

QString FaultSetting::Describe() const {
    switch (mode) {
        case FaultMode::None:
            return QStringLiteral("no fault");
        case FaultMode::Silent:
            return QStringLiteral("silent bus");
        case FaultMode::BitErrors:
            // The rate is printed in exponent form with no decimals, so 0.001 becomes "1e-03".
            return QStringLiteral("bit errors %1 seed %2")
                .arg(rate, 0, 'e', 0)
                .arg(static_cast<qulonglong>(seed));
        case FaultMode::DeviceLeaves:
            return QStringLiteral("device leaves after %1 ops").arg(after);
        case FaultMode::AdapterFails:
            return QStringLiteral("adapter fails after %1 ops").arg(after);
    }
    // Reached only if mode holds a value outside the enumerators.
    return {};
}

// Members are initialized in declaration order, and each adapter wraps the one before it:
// deviceSide_, then faulty_, then hostSide_. With FaultMode::None there is no wrapper, and the
// host-side log sits directly on the device-side log.
SweepRig::SweepRig(const FaultSetting& fault, long opBudget, long waitBudget)
    : simulation_(testing::MakeSimulation()),
      fault_(fault),
      deviceSide_(std::make_unique<LoggingAdapter>(simulation_->adapter())),
      faulty_(fault.mode == FaultMode::None ? nullptr
                                            : sim::MakeFaultAdapter(*deviceSide_, fault.Options())),
      hostSide_(std::make_unique<LoggingAdapter>(faulty_ ? *faulty_ : *deviceSide_, opBudget)),
      waitBudget_(waitBudget),
      stack_(clock, messages, *hostSide_),
      bus(stack_.bus()),
      link(stack_.link()),
      session(stack_.session()),
      context(PageContextOf(stack_, report)) {
    QString problem;
    // A failed open is recorded as a test failure, but construction goes on.
    EXPECT_TRUE(stack_.OpenAdapter(&problem)) << problem.toStdString();
    // Every virtual wait is counted. With waitBudget 3, the fourth wait sets the flag behind
    // Hung() and throws WaitAborted out of the waiting code. A negative budget never throws.
    clock.onWait = [this] {
        ++waits_;
        if (waitBudget_ >= 0 && waits_ > waitBudget_) {
            waitsExhausted_ = true;
            throw WaitAborted();
        }
    };
}

SweepRig::~SweepRig() = default;

// Logs of unequal length count as corrupted. A ReadBit pair matches when both values are zero or
// both nonzero; every other kind must match exactly.
bool SweepRig::Corrupted() const {
    const auto& host = hostSide_->ops();
    const auto& dev = deviceSide_->ops();
    if (host.size() != dev.size()) {
        return true;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const AdapterOp& h = host[i];
        const AdapterOp& d = dev[i];
        const bool same = h.kind == AdapterOp::ReadBit ? (h.value != 0) == (d.value != 0) : h == d;
        if (!same) {
            return true;
        }
    }
    return false;
}

// Only the common prefix of the two logs is compared, so a length mismatch alone returns false.
// Read operations are ignored.
bool SweepRig::WriteCorrupted() const {
    const auto& host = hostSide_->ops();
    const auto& dev = deviceSide_->ops();
    for (std::size_t i = 0; i < std::min(host.size(), dev.size()); ++i) {
        const bool write =
            host[i].kind == AdapterOp::WriteByte || host[i].kind == AdapterOp::WriteBit;
        if (write && !(host[i] == dev[i])) {
            return true;
        }
    }
    return false;
}

// Uses the same match rule as Corrupted over the common prefix. The device op's text loses its
// first space-separated field, so the host's op and the device's value share one token.
QString SweepRig::Differences() const {
    const auto& host = hostSide_->ops();
    const auto& dev = deviceSide_->ops();
    QStringList out;
    for (std::size_t i = 0; i < std::min(host.size(), dev.size()); ++i) {
        if (!(host[i] == dev[i]) &&
            !(host[i].kind == AdapterOp::ReadBit && (host[i].value != 0) == (dev[i].value != 0))) {
            const bool write =
                host[i].kind == AdapterOp::WriteByte || host[i].kind == AdapterOp::WriteBit;
            out << QStringLiteral("#%1 %2%3%4")
                       .arg(i + 1)
                       .arg(OpText(host[i]))
                       .arg(write ? QStringLiteral(">") : QStringLiteral("<"))
                       .arg(OpText(dev[i]).section(QLatin1Char(' '), 1));
        }
    }
    return out.join(QLatin1Char(' '));
}

DataPage& SweepRig::data() {
    if (data_ == nullptr) {
        data_ = new DataPage(context, &window_);
    }
    return *data_;
}

StatusPage& SweepRig::status() {
    if (status_ == nullptr) {
        status_ = new StatusPage(context, &window_);
    }
    return *status_;
}

AuthPage& SweepRig::auth() {
    if (auth_ == nullptr) {
        auth_ = new AuthPage(context, &window_);
    }
    return *auth_;
}

// The AuthPage is built first because KeyPgmPage is constructed with it.
KeyPgmPage& SweepRig::keyPgm() {
    if (keyPgm_ == nullptr) {
        keyPgm_ = new KeyPgmPage(context, auth(), &window_);
    }
    return *keyPgm_;
}

RomCmdPage& SweepRig::romCmd() {
    if (romCmd_ == nullptr) {
        romCmd_ = new RomCmdPage(context, &window_);
        // Single-device selection is applied once, when the page is created.
        romCmd_->SelectSingleDevice();
    }
    return *romCmd_;
}

// The bus bypasses both logs and the fault wrapper, and the wait hook is cleared so no budget can
// abort the check. The result is true only if the session ran, the status read succeeded and no
// new message was shown.
bool SweepRig::StillUsable() {
    bus.SetAdapter(simulation_->adapter());
    clock.onWait = nullptr;
    const std::size_t shown = messages.shown.size();
    bool read = false;
    const bool ran = session.Run([&] { read = stack_.device().ReadStatus({}); });
    return ran && read && messages.shown.size() == shown;
}

}  // namespace zv::robust
