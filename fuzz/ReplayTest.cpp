// Runs a fuzz target's LLVMFuzzerTestOneInput as an ordinary test, without libFuzzer: over its
// seed corpus (and any crash inputs kept beside it), then over inputs generated from a fixed
// seed, so every run tries the same inputs and a failure names the one to look at.
//
// Built once per target with ZV_FUZZ_SUITE (the test suite's name), ZV_FUZZ_INPUT_DIRS (folders
// of inputs, separated by '|') and ZV_FUZZ_GENERATED (how many inputs to generate).
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

struct Input {
    QString name;
    QByteArray bytes;
};

std::vector<Input> StoredInputs() {
    std::vector<Input> inputs;
    const QStringList dirs = QStringLiteral(ZV_FUZZ_INPUT_DIRS).split(u'|', Qt::SkipEmptyParts);
    for (const QString& path : dirs) {
        const QDir dir(path);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
                continue;
            }
            inputs.push_back({file.fileName(), file.readAll()});
        }
    }
    return inputs;
}

// Bytes that decide how the inputs are read: line and section structure, key and value
// separators, NUL, the ends of UTF-8 and UTF-16 ranges, digits at the edges of hex.
constexpr std::array<char, 24> kSpecialBytes{
    '\0',   '\r',   '\n',   '[', ']', '=', ';', ' ', '\t', '\x7f', '\x80', '\xc3',
    '\xd8', '\xdc', '\xff', '0', '9', 'a', 'f', 'F', 'G',  'x',    '-',    '\v'};

// Deterministic everywhere: only the engine's raw output is used (the standard fixes
// mt19937's sequence, not the distributions').
class Generator {
public:
    explicit Generator(std::uint32_t seed) : engine_(seed) {}

    std::uint32_t Below(std::uint32_t bound) { return bound == 0 ? 0 : engine_() % bound; }
    char Byte() { return static_cast<char>(engine_() & 0xFF); }

    QByteArray RandomBytes(std::uint32_t maxLength) {
        QByteArray bytes(Below(maxLength + 1), '\0');
        for (char& b : bytes) {
            b = Byte();
        }
        return bytes;
    }

    // Lines far longer than a data file allows, made of what a text line holds.
    QByteArray LongLines() {
        QByteArray bytes = "[Page0_3]\r\n0=";
        const std::uint32_t length = 4000 + Below(6000);
        for (std::uint32_t i = 0; i < length; ++i) {
            bytes += Below(64) == 0 ? kSpecialBytes[Below(kSpecialBytes.size())]
                                    : static_cast<char>(0x20 + Below(0x5F));
        }
        return bytes;
    }

    QByteArray Mutated(const std::vector<Input>& seeds) {
        QByteArray bytes = seeds[Below(seeds.size())].bytes;
        const std::uint32_t edits = 1 + Below(8);
        for (std::uint32_t e = 0; e < edits; ++e) {
            const auto at = static_cast<qsizetype>(Below(bytes.size() + 1));
            const auto span = static_cast<qsizetype>(1 + Below(16));
            switch (Below(6)) {
                case 0:
                    if (at < bytes.size()) {
                        bytes[at] = Byte();
                    }
                    break;
                case 1:
                    bytes.insert(at, kSpecialBytes[Below(kSpecialBytes.size())]);
                    break;
                case 2:
                    bytes.remove(at, span);
                    break;
                case 3:
                    bytes.insert(at, bytes.mid(at, span));
                    break;
                case 4: {
                    const QByteArray& other = seeds[Below(seeds.size())].bytes;
                    bytes.insert(at, other.mid(Below(other.size() + 1), span * 4));
                    break;
                }
                default:
                    if (!bytes.isEmpty()) {
                        bytes.insert(at, bytes[Below(bytes.size())]);
                    }
                    break;
            }
        }
        return bytes;
    }

private:
    std::mt19937 engine_;
};

std::vector<Input> GeneratedInputs(const std::vector<Input>& seeds, int count) {
    constexpr std::uint32_t kSeed = 0x3840;
    Generator generator(kSeed);
    std::vector<Input> inputs;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes;
        if (i % 97 == 0) {
            bytes = generator.LongLines();
        } else if (i % 3 == 0 || seeds.empty()) {
            bytes = generator.RandomBytes(300);
        } else {
            bytes = generator.Mutated(seeds);
        }
        inputs.push_back({QStringLiteral("generated input %1 (seed %2)").arg(i).arg(kSeed), bytes});
    }
    return inputs;
}

void Replay(const std::vector<Input>& inputs) {
    constexpr int kMaxReported = 10;
    int failures = 0;
    for (const Input& input : inputs) {
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.constData()),
                                   static_cast<std::size_t>(input.bytes.size()));
        } catch (const zv::fuzz::FuzzCheckFailure& failure) {
            ADD_FAILURE() << input.name.toStdString() << ": " << failure.what()
                          << "\n  input (hex, first 256 bytes): "
                          << input.bytes.first(std::min<qsizetype>(input.bytes.size(), 256))
                                 .toHex()
                                 .toStdString();
            if (++failures == kMaxReported) {
                FAIL() << "stopped after " << kMaxReported << " failing inputs";
            }
        }
    }
}

TEST(ZV_FUZZ_SUITE, StoredInputs) {
    const std::vector<Input> inputs = StoredInputs();
    ASSERT_FALSE(inputs.empty()) << "no seed inputs in " << ZV_FUZZ_INPUT_DIRS;
    Replay(inputs);
}

TEST(ZV_FUZZ_SUITE, GeneratedInputs) {
    Replay(GeneratedInputs(StoredInputs(), ZV_FUZZ_GENERATED));
}

}  // namespace
