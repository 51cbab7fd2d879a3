#pragma once

#include "link/RomCommands.h"
#include "ops/Observer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv::cli {

// Exit statuses.
inline constexpr int kDone = 0;          // done and verified
inline constexpr int kDeviceSaidNo = 1;  // CRC, read-back, authentication, compare, locked half
inline constexpr int kUsage = 2;         // usage or input error; nothing was sent
inline constexpr int kAdapterFault = 3;  // adapter error

// A command's words and options as typed after its name.
struct CommandArgs {
    QStringList words;
    QMap<QString, QString> values;  // --name VALUE
    QStringList flags;              // --name
    bool yes = false;               // --yes: questions are answered Yes
};

// What one run of a command gave on one device (or on the bus): text lines for standard output,
// JSON records (the runner adds "adapter" and "rom_id"), and the exit status.
struct Result {
    int status = kDone;
    QStringList lines;
    QList<QJsonObject> records;
};

// What a job runs on. target is null for a command that needs no bus.
struct JobContext {
    OpTarget* target = nullptr;
    OpObserver& progress;  // the progress bar on a terminal, else nothing
    Messages& messages;
    bool yes = false;
    // Standard output, for a command that prints as it goes (decode) rather than in its Result;
    // json: --json was given.
    QTextStream* out = nullptr;
    bool json = false;
    // Set once Ctrl-C (or SIGTERM) came; a command that takes long without waits looks at it.
    const volatile std::sig_atomic_t* stop = nullptr;
};

// A command whose arguments have been checked: nothing was sent yet.
class Job {
public:
    virtual ~Job() = default;
    // What the command would program, for the refusal without --yes; empty when it programs
    // nothing irreversible.
    virtual QString Programs() const { return {}; }
    virtual Result Run(JobContext& context) = 0;
};

// How far a command reaches on the bus.
enum class Reach {
    Device,     // the single device, --device ROMID, or every device with --all-devices
    OneDevice,  // the single device or --device ROMID (one file per run)
    Bus,        // the whole bus at once (search); no addressing options
    Single,     // the single device only (Read ROM answers for one device)
    None,       // no bus at all
};

// One entry of the command table. Adding a command is adding one entry.
struct CommandEntry {
    QString name;
    QString usage;  // arguments, for the help
    QString summary;
    Reach reach = Reach::Device;
    QStringList valueOptions;  // --name VALUE accepted after the command
    QStringList flagOptions;   // --name accepted after the command
    // Checks the arguments; nullptr with *error set (exit 2) when they are wrong.
    std::function<std::unique_ptr<Job>(const CommandArgs&, QString* error)> prepare;
};

const std::vector<CommandEntry>& Commands();

// A ROM ID as the command line prints and takes it: 16 digits in screen order.
QString RomIdDigits(const RomId& id);
// 16 hexadecimal digits, spaces allowed; nothing for anything else.
std::optional<RomId> ParseRomIdDigits(const QString& text);

}  // namespace zv::cli
