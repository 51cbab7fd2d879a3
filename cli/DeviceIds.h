#pragma once

#include "link/Link.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zv::cli {

// 16 hexadecimal digits in screen order, spaces allowed; nothing for anything else.
std::optional<RomId> ParseRomIdDigits(const QString& text);

// True when the ID's CRC byte (screen position 0) is the CRC-8 of the other seven bytes in bus
// order, as every device's is.
bool HasValidCrc(const RomId& id);

// A ROM ID the user typed (--device, derive-key, a line of --expect-ids): 16 digits whose CRC
// holds. Nothing with *error saying which of the two it is not.
std::optional<RomId> RomIdArgument(const QString& text, QString* error);

// "{rom_id}" in a file argument stands for each device's 16 digits.
inline const QString kRomIdPlaceholder = QStringLiteral("{rom_id}");
bool HasRomIdPlaceholder(const QString& pattern);
QString WithRomId(const QString& pattern, const RomId& id);

// --expect-ids FILE: one ROM ID a line; blank lines and lines starting with '#' are skipped.
// Nothing with *error naming the file and the first line that is not an ID.
std::optional<std::vector<RomId>> LoadExpectedIds(const QString& path, QString* error);

// What the bus holds against what the fixture should: IDs expected but not found, and found
// but not expected, each in the order of its list.
struct IdSetDifference {
    std::vector<RomId> missing;
    std::vector<RomId> extra;
    bool empty() const { return missing.empty() && extra.empty(); }
};
IdSetDifference CompareIdSets(const std::vector<RomId>& expected, const std::vector<RomId>& found);

// "DEAB..., 81BD..." for a message.
QString IdList(const std::vector<RomId>& ids);

}  // namespace zv::cli
