#pragma once

// The command line in process on the simulated bus and the virtual clock: what the CLI tests
// share.
#include "cli/Cli.h"

#include "files/DataFiles.h"
#include "hex/Hex.h"
#include "link/Clock.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "testing/PrintTo.h"
#include "testing/TapAdapter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace zv::cli::testing {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
    QJsonObject record(int n = 0) const {
        return QJsonDocument::fromJson(lines().value(n).toUtf8()).object();
    }
    // The records of one kind ("result", "key_half"), in order.
    QList<QJsonObject> records(const QString& kind = QStringLiteral("result")) const {
        QList<QJsonObject> out;
        for (const QString& line : lines()) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            if (r.value(QStringLiteral("record")).toString() == kind) {
                out << r;
            }
        }
        return out;
    }
};

inline QString Hex(const std::array<std::uint8_t, 8>& bytes) {
    QString text;
    for (auto b : bytes) {
        text += HexByte(b);
    }
    return text;
}

// The screen-order ID of a simulated device.
inline QString ScreenId(const sim::Zv3840State& chip) {
    QString text;
    for (int i = 7; i >= 0; --i) {
        text += HexByte(chip.romId[static_cast<std::size_t>(i)]);
    }
    return text;
}

class CliRig : public ::testing::Test {
protected:
    explicit CliRig(int devices = 1) {
        sim::SimOptions options;
        options.devices = devices;
        QString error;
        simulation_ = sim::Simulation::Create(options, &error);
        tap_ = std::make_unique<zv::testing::TapAdapter>(simulation_->adapter());
    }

    // Runs zv3840 with the arguments on the tapped simulation (--adapter sim is added).
    Outcome Run(const QStringList& arguments, bool tapped = true) {
        Outcome outcome;
        QTextStream out(&outcome.out);
        QTextStream err(&outcome.err);
        QString input = stdinText;
        QTextStream in(&input);
        Environment env;
        env.out = &out;
        env.err = &err;
        env.in = &in;
        env.clock = &clock;
        env.errIsTerminal = terminal;
        env.adapterVariable = variable;
        env.keyVariable = keyVariable;
        env.stop = &stop;
        if (tapped) {
            env.adapters = [this](const Options&) {
                ++adaptersBuilt;
                return std::make_unique<AdapterChoice>(*tap_);
            };
        }
        QStringList all{QStringLiteral("zv3840")};
        if (tapped) {
            all << QStringLiteral("--adapter") << QStringLiteral("sim");
        }
        outcome.status = cli::Run(all + arguments, env);
        out.flush();
        err.flush();
        return outcome;
    }

    // A run without the adapter, its exit status and a part of what it says on stderr.
    struct Refusal {
        const char* what;
        QStringList args;
        int status;
        const char* says;
    };
    void ExpectRefusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            const Outcome o = Run(c.args, false);
            EXPECT_EQ(o.status, c.status);
            EXPECT_THAT(o.err.toStdString(), ::testing::HasSubstr(c.says));
        }
    }

    sim::Zv3840State& chip(int n = 0) { return simulation_->device(n); }
    int chips() const { return simulation_->deviceCount(); }
    zv::testing::TapAdapter& tap() { return *tap_; }
    QStringList ops() const { return tap_->ops; }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The device whose screen-order ID this is.
    sim::Zv3840State& ChipOf(const QString& id) {
        for (int n = 0; n < chips(); ++n) {
            if (ScreenId(chip(n)) == id) {
                return chip(n);
            }
        }
        ADD_FAILURE() << "no device " << id.toStdString();
        return chip(0);
    }

    // A data file of the OTP with (address + offset) in pages 0-3 and 0xA0 + address in page 4.
    QString OtpFile(const QString& name, int offset) {
        OtpFileData data;
        for (int a = 0; a < kOtpBlockCells; ++a) {
            data.page0_3[a] = HexByte((a + offset) & 0xFF);
        }
        for (int a = 0; a < kPage4Cells; ++a) {
            data.page4[a] = HexByte((0xA0 + a) & 0xFF);
        }
        EXPECT_FALSE(SaveOtpFile(Path(name), data));
        return Path(name);
    }
    // An EEPROM data file with value + address in every byte.
    QString EepromFile(const QString& name, int value) {
        EepromFileData data;
        for (int a = 0; a < kEepromCells; ++a) {
            data.eeprom[a] = HexByte((value + a) & 0xFF);
        }
        EXPECT_FALSE(SaveEepromFile(Path(name), data));
        return Path(name);
    }
    // A file holding the text with the given mode (the owner's only by default).
    QString PrivateFile(const QString& name, const QByteArray& text, mode_t mode = 0600) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(Path(name)).constData(), mode), 0);
        return Path(name);
    }

    VirtualClock clock;
    QTemporaryDir dir;
    bool terminal = false;
    QString variable;
    QString keyVariable;
    QString stdinText;
    int adaptersBuilt = 0;
    volatile std::sig_atomic_t stop = 0;

private:
    std::unique_ptr<sim::Simulation> simulation_;
    std::unique_ptr<zv::testing::TapAdapter> tap_;
};

// Three devices on the bus.
class CliThreeDevices : public CliRig {
protected:
    CliThreeDevices() : CliRig(3) {}
};

// Two devices on the bus.
class CliTwoDevices : public CliRig {
protected:
    CliTwoDevices() : CliRig(2) {}
};

}  // namespace zv::cli::testing
