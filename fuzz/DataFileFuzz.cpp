// The .otp and .eep loaders on any file content. Loading from disk and parsing the same bytes
// in memory must agree (the file checks come before the parse); a refused file loads as empty
// tables and is never overwritten by a save; an accepted one saves what the tables hold, keeps
// the rest of the file, and loads back the same.
#include "files/DataFiles.h"
#include "files/IniDocument.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace {

using zv::IniDocument;
using zv::fuzz::Shown;

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        zv::fuzz::Fail(QStringLiteral("cannot write the input to %1").arg(path));
    }
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zv::fuzz::Fail(QStringLiteral("cannot read back %1").arg(path));
    }
    return file.readAll();
}

template <std::size_t N>
void CheckCells(const std::array<QString, N>& cells, bool empty) {
    for (const QString& cell : cells) {
        ZV_FUZZ_CHECK(cell.size() <= zv::kMaxIniValueLength && !cell.contains(u';'), Shown(cell));
        ZV_FUZZ_CHECK(!empty || cell.isEmpty(), Shown(cell));
    }
}

// A cell as it reads back once saved: line breaks are written as blanks, and a value cut at 60
// characters may have ended on blanks that reading then trims.
template <std::size_t N>
std::array<QString, N> AsSaved(std::array<QString, N> cells) {
    for (QString& cell : cells) {
        cell.replace(u'\r', u' ');
        while (!cell.isEmpty() && (cell.back() == u' ' || cell.back() == u'\t' ||
                                   cell.back() == u'\v' || cell.back() == u'\f')) {
            cell.chop(1);
        }
    }
    return cells;
}

// Cells the input changes, so a save writes new values as well as the ones read.
template <std::size_t N>
void ChangeSomeCells(std::array<QString, N>& cells, const QByteArray& bytes) {
    for (qsizetype i = 0; i + 1 < bytes.size() && i < 16; i += 2) {
        const auto address = static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) % N;
        cells[address] = QStringLiteral("%1")
                             .arg(static_cast<unsigned char>(bytes[i + 1]), 2, 16, QLatin1Char('0'))
                             .toUpper();
    }
}

// Loading from disk against parsing in memory.
zv::IniLoad CheckLoadMatchesParse(const QString& path, const QByteArray& bytes) {
    zv::IniLoad parsed = IniDocument::Parse(bytes, QDir::toNativeSeparators(path));
    const zv::IniLoad loaded = IniDocument::Load(path);
    ZV_FUZZ_CHECK(loaded.error == parsed.error,
                  QStringLiteral("load: %1 / parse: %2")
                      .arg(loaded.error.value_or(QStringLiteral("accepted")),
                           parsed.error.value_or(QStringLiteral("accepted"))));
    ZV_FUZZ_CHECK(loaded.document.Lines() == parsed.document.Lines(),
                  QStringLiteral("load and parse give different lines"));
    return parsed;
}

// Saving the tables: a refused file is never written into; an accepted one becomes the parsed
// document with the tables written, and loads back. Returns the tables loaded back, or nothing
// when the file was refused.
template <typename Data, typename Save, typename WriteInto, typename Load>
auto CheckSave(const QString& path, const QByteArray& bytes, const zv::IniLoad& parsed,
               const Data& data, Save save, WriteInto writeInto, Load load) -> std::optional<Data> {
    const auto saved = save(path, data);
    if (parsed.error) {
        ZV_FUZZ_CHECK(saved.has_value(), QStringLiteral("a refused file was saved into"));
        ZV_FUZZ_CHECK(ReadFile(path) == bytes, QStringLiteral("a refused file was changed"));
        return std::nullopt;
    }
    ZV_FUZZ_CHECK(!saved, saved.value_or(QString()));
    IniDocument expected = parsed.document;
    writeInto(expected, data);
    ZV_FUZZ_CHECK(ReadFile(path) == expected.ToBytes(),
                  QStringLiteral("the saved file is not the document with the tables written"));
    const auto again = load(path);
    ZV_FUZZ_CHECK(!again.error, again.error.value_or(QString()));
    return again.data;
}

void CheckOtp(const QString& path, const QByteArray& bytes, const zv::IniLoad& parsed) {
    const zv::OtpFileLoad load = zv::LoadOtpFile(path);
    ZV_FUZZ_CHECK(load.error == parsed.error, load.error.value_or(QStringLiteral("accepted")));
    CheckCells(load.data.page0_3, load.error.has_value());
    CheckCells(load.data.page4, load.error.has_value());
    if (!load.error) {
        const zv::OtpFileData expected = zv::ReadOtpData(parsed.document);
        ZV_FUZZ_CHECK(load.data.page0_3 == expected.page0_3 && load.data.page4 == expected.page4,
                      QStringLiteral("loaded cells differ from the document's"));
        ZV_FUZZ_CHECK(
            zv::ReadIniValue(path, zv::kPage4Section, QStringLiteral("1F")) == expected.page4[0x1F],
            QStringLiteral("ReadIniValue from the file"));
    }

    zv::OtpFileData data = load.data;
    ChangeSomeCells(data.page0_3, bytes);
    ChangeSomeCells(data.page4, bytes.mid(1));
    const auto again =
        CheckSave(path, bytes, parsed, data, zv::SaveOtpFile, zv::WriteOtpData, zv::LoadOtpFile);
    if (again) {
        ZV_FUZZ_CHECK(
            again->page0_3 == AsSaved(data.page0_3) && again->page4 == AsSaved(data.page4),
            QStringLiteral("saved cells do not load back"));
    }
}

void CheckEeprom(const QString& path, const QByteArray& bytes, const zv::IniLoad& parsed) {
    const zv::EepromFileLoad load = zv::LoadEepromFile(path);
    ZV_FUZZ_CHECK(load.error == parsed.error, load.error.value_or(QStringLiteral("accepted")));
    CheckCells(load.data.eeprom, load.error.has_value());
    if (!load.error) {
        ZV_FUZZ_CHECK(load.data.eeprom == zv::ReadEepromData(parsed.document).eeprom,
                      QStringLiteral("loaded cells differ from the document's"));
    }

    zv::EepromFileData data = load.data;
    ChangeSomeCells(data.eeprom, bytes);
    const auto again = CheckSave(path, bytes, parsed, data, zv::SaveEepromFile, zv::WriteEepromData,
                                 zv::LoadEepromFile);
    if (again) {
        ZV_FUZZ_CHECK(again->eeprom == AsSaved(data.eeprom),
                      QStringLiteral("saved cells do not load back"));
    }
}

// Every input is written, loaded and saved twice, and a save syncs the file to disk: on a RAM
// disk that costs nothing, on a real one it would set the pace of the whole run.
QString TemporaryTemplate() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/zv-fuzz-XXXXXX");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zv::fuzz::Bytes(data, size);
    const QTemporaryDir dir(TemporaryTemplate());
    if (!dir.isValid()) {
        zv::fuzz::Fail(QStringLiteral("no temporary folder: %1").arg(dir.errorString()));
    }
    // The comparison of loading with parsing is made once, and both kinds then start from the same
    // text under another name.
    const QString otp = WriteFile(dir, QStringLiteral("fuzz.otp"), bytes);
    const QString eeprom = WriteFile(dir, QStringLiteral("fuzz.eep"), bytes);
    const zv::IniLoad parsed = CheckLoadMatchesParse(otp, bytes);
    CheckOtp(otp, bytes, parsed);
    CheckEeprom(eeprom, bytes, IniDocument::Parse(bytes, QDir::toNativeSeparators(eeprom)));
    return 0;
}
