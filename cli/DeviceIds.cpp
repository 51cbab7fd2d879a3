/*
 * Turns typed ROM ID text into checked RomId values, puts an ID into file-name patterns, loads a
 * file of expected IDs and compares the expected set against the found one. Text passes two checks
 * in order: ParseRomIdDigits checks the form, then HasValidCrc checks the CRC byte. RomIdArgument
 * runs both and words the failure, and LoadExpectedIds applies it to every line that is not blank
 * or a comment, so a listed ID must pass the same checks as one typed as an argument. Membership
 * tests are linear searches, so comparing two lists costs their sizes multiplied.
 */
#include "cli/DeviceIds.h"

#include "cli/Record.h"
#include "hex/Hex.h"
#include "link/Crc8.h"
#include "link/RomCommands.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zv::cli {

namespace {

// An ID list is a few hundred lines; anything far larger is not one.
constexpr qint64 kMaxIdFileBytes = 1024 * 1024;

bool Contains(const std::vector<RomId>& ids, const RomId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The CRC-8 of the seven bytes before the CRC byte, in bus order: screen order reversed.
std::uint8_t CrcOfId(const RomId& id) {
    // Reversing screen order puts the CRC byte, screen position 0, last in bus order, so the first
    // seven bus bytes are exactly the other seven. For screen bytes s0..s7 the CRC runs over s7,
    // s6, …, s1.
    const std::vector<int> bus(id.rbegin(), id.rend());
    return Crc8Of(std::span(bus).first(7));
}

}  // namespace

std::optional<RomId> ParseRomIdDigits(const QString& text) {
    const QString digits = CompactRomIdText(text);
    // Exactly 16 hex digits after compacting, or nothing: 15 or 17 digits, or one non-hex
    // character, never yields a partly parsed ID.
    if (digits.size() != 16 || !AllHexDigits(digits)) {
        return std::nullopt;
    }
    return ParseRomIdText(digits);
}

bool HasValidCrc(const RomId& id) {
    return CrcOfId(id) == id[0];
}

std::optional<RomId> RomIdArgument(const QString& text, QString* error) {
    const std::optional<RomId> id = ParseRomIdDigits(text);
    if (!id) {
        *error = QStringLiteral("\"%1\" is not a ROM ID: 16 hexadecimal digits in screen order")
                     .arg(text);
        return std::nullopt;
    }
    // Checked after the form so the message can tell a malformed ID from a well-formed one whose
    // CRC disagrees. The message shows the typed CRC byte beside the computed one.
    if (!HasValidCrc(*id)) {
        *error = QStringLiteral(
                     "%1 is not a valid ROM ID: its CRC byte is %2, the CRC-8 of the other "
                     "bytes is %3 (a digit mistyped?)")
                     .arg(RomIdDigits(*id), HexByte((*id)[0]), HexByte(CrcOfId(*id)));
        return std::nullopt;
    }
    return id;
}

bool HasRomIdPlaceholder(const QString& pattern) {
    return pattern.contains(kRomIdPlaceholder);
}

QString WithRomId(const QString& pattern, const RomId& id) {
    QString path = pattern;
    return path.replace(kRomIdPlaceholder, RomIdDigits(id));
}

std::optional<std::vector<RomId>> LoadExpectedIds(const QString& path, QString* error) {
    QFile file(path);
    // Tested before opening so that a folder gets its own message rather than a read error.
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("--expect-ids: %1 is a folder, not a list of ROM IDs").arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("--expect-ids: cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Reading one byte past the limit tells a file of exactly 1,048,576 bytes (accepted) from one
    // of 1,048,577 (refused) without reading all of a large file.
    const QByteArray bytes = file.read(kMaxIdFileBytes + 1);
    if (bytes.size() > kMaxIdFileBytes) {
        *error = QStringLiteral("--expect-ids: %1 is too large for a list of ROM IDs").arg(path);
        return std::nullopt;
    }
    std::vector<RomId> ids;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // n counts every physical line, blank and comment lines included, so n + 1 is the line number
    // the user sees in an editor.
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        QString problem;
        const std::optional<RomId> id = RomIdArgument(line, &problem);
        if (!id) {
            *error =
                QStringLiteral("--expect-ids: %1 line %2: %3").arg(path).arg(n + 1).arg(problem);
            return std::nullopt;
        }
        // A repeated ID is refused at its second occurrence, and the message names that later
        // line.
        if (Contains(ids, *id)) {
            *error = QStringLiteral("--expect-ids: %1 line %2: %3 is listed twice")
                         .arg(path)
                         .arg(n + 1)
                         .arg(RomIdDigits(*id));
            return std::nullopt;
        }
        ids.push_back(*id);
    }
    return ids;
}

// Both passes keep their list's order. A duplicate in found that is absent from expected appears
// twice in extra.
IdSetDifference CompareIdSets(const std::vector<RomId>& expected, const std::vector<RomId>& found) {
    IdSetDifference out;
    for (const RomId& id : expected) {
        if (!Contains(found, id)) {
            out.missing.push_back(id);
        }
    }
    for (const RomId& id : found) {
        if (!Contains(expected, id)) {
            out.extra.push_back(id);
        }
    }
    return out;
}

// An empty list gives an empty string.
QString IdList(const std::vector<RomId>& ids) {
    QStringList texts;
    for (const RomId& id : ids) {
        texts << RomIdDigits(id);
    }
    return texts.join(QStringLiteral(", "));
}

}  // namespace zv::cli
