// The command table: each family's entries, in the order the help lists them.
#include "cli/Command.h"

#include "files/DataFiles.h"

#include <algorithm>

namespace zv::cli {

// Keeps the highest status and the first failure: a status 1 failure followed by a status 3
// failure leaves status 3 but still reports the first failure.
void Result::Fail(int failedStatus, const Failure& failure) {
    status = std::max(status, failedStatus);
    if (!error) {
        error = failure;
    }
}

std::unique_ptr<Job> Refuse(Failure* failure, const QString& message) {
    failure->message = message;
    return nullptr;
}

QString OverwriteRefusal(const QString& file) {
    return QStringLiteral("%1 %2 (add --yes to overwrite it)").arg(kOverwriteQuestion, file);
}

QString UsageText(const CommandEntry& entry) {
    // trimmed() removes the trailing space when usage is empty, so search gives just "search".
    return (entry.name + QLatin1Char(' ') + entry.usage).trimmed();
}

QString UsageLine(const CommandEntry& entry) {
    // simplified() folds the help's line breaks and indents into single spaces.
    return UsageText(entry).simplified();
}

const std::vector<CommandEntry>& Commands() {
    // Built once on the first call and never changed after, so the entry pointers FindCommand
    // returns stay valid for the whole run.
    static const std::vector<CommandEntry> kCommands = [] {
        std::vector<CommandEntry> all;
        for (auto family :
             {BusCommands, MemoryCommands, StatusCommands, KeyCommands, TraceCommands}) {
            std::vector<CommandEntry> entries = family();
            std::move(entries.begin(), entries.end(), std::back_inserter(all));
        }
        return all;
    }();
    return kCommands;
}

// A linear search in table order; if two entries shared a name, the first would be found.
const CommandEntry* FindCommand(const QString& name) {
    for (const CommandEntry& entry : Commands()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace zv::cli
