#pragma once

#include "cli/Record.h"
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

class QTextStream;

namespace zv::cli {

// Exit statuses.
inline constexpr int kDone = 0;          // done and verified
inline constexpr int kDeviceSaidNo = 1;  // CRC, read-back, authentication, compare, locked half
inline constexpr int kUsage = 2;         // usage or input error; nothing was written
inline constexpr int kAdapterFault = 3;  // adapter error
inline constexpr int kNotRecorded = 4;   // a key was programmed but --keys-out could not take it

// What the command line reads besides its arguments (secrets never come from arguments).
struct Inputs {
    QString keyVariable;                               // ZV3840_KEY
    std::function<std::optional<QString>()> readLine;  // the next line of standard input
};

// A command's words and options as typed after its name.
struct CommandArgs {
    QStringList words;
    QMap<QString, QString> values;  // --name VALUE
    QStringList flags;              // --name
    bool yes = false;               // --yes: questions are answered Yes
    bool allDevices = false;        // --all-devices
    const Inputs* inputs = nullptr;
};

// What one run of a command gave on one device (or on the bus). lines: standard output without
// --json. fields: the command's own record fields reached. records: a command that reports
// several devices at once (search) gives one object each, with its "rom_id"; otherwise empty and
// the device's record is made of fields.
struct Result {
    int status = kDone;
    QStringList lines;
    QJsonObject fields;
    QList<QJsonObject> records;
    std::optional<Failure> error;

    // Sets the status and the failure (the first failure counts; a later one only raises the
    // status).
    void Fail(int failedStatus, const Failure& failure);
};

// What a job runs on. target is null for a command that needs no bus.
struct JobContext {
    JobContext(OpTarget* onTarget, OpObserver& bar, Messages& boxes, bool yesGiven)
        : target(onTarget), progress(bar), messages(boxes), yes(yesGiven) {}

    OpTarget* target = nullptr;
    OpObserver& progress;  // the progress bar on a terminal, else nothing
    Messages& messages;
    bool yes = false;
    std::optional<RomId> romId;  // the device's ROM ID when known
    // What the job has reached so far, for a run that may stop halfway (a signal, an adapter
    // fault): the runner reports it when Run does not return. Never null on the bus.
    Result* partial = nullptr;
    // The message boxes shown during this device's run so far, in order.
    std::function<QStringList()> shown;
    // Prints a line (text) or a record (--json, the given kind and fields; a failure when that
    // step failed) at once and flushes it, before the run goes on: a key half the moment it is
    // programmed.
    std::function<void(const QString& line, const QString& record, const QJsonObject& fields,
                       const std::optional<Failure>& failure)>
        report;

    // The last message box shown during this device's run; empty when none.
    QString LastMessage() const {
        const QStringList texts = shown ? shown() : QStringList();
        return texts.isEmpty() ? QString() : texts.last();
    }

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
    // The own fields the arguments give (area, file): in every record of the run, refusals and
    // devices not reached included.
    virtual QJsonObject Fields() const { return {}; }
    // Once the run is confirmed, before the adapter is opened: opens what the job writes to.
    // Nothing when ready, else why not (exit 2).
    virtual std::optional<QString> Ready() { return std::nullopt; }
    // Whether the job needs each device's ROM ID ({rom_id} in a file, a master secret).
    virtual bool NeedsRomId() const { return false; }
    // Readies the job for one device, before any device is touched: its own data file. Nothing
    // when ready, else what is wrong (exit 2 for every device: nothing is written to any).
    virtual std::optional<Failure> ForDevice(const RomId&) { return std::nullopt; }
    // Runs on one device (context.romId when known).
    virtual Result Run(JobContext& context) = 0;
    // After each device, whatever happened (a stop and an adapter error too), before its record
    // is printed and before the next device is touched: program-key's --keys-out. Nothing when
    // done, else what went wrong; the run then stops (kNotRecorded).
    virtual std::optional<QString> Finish(const std::optional<RomId>&, const Result&) {
        return std::nullopt;
    }
};

// How far a command reaches on the bus.
enum class Reach {
    Device,  // the single device, --device ROMID, or every device with --all-devices
    Bus,     // the whole bus at once (search); no addressing options
    Single,  // the single device only (Read ROM answers for one device)
    None,    // no bus at all
};

using Prepare = std::function<std::unique_ptr<Job>(const CommandArgs&, Failure* failure)>;

// One entry of the command table. Adding a command is adding one entry; every member has a
// default, so an entry names only what it sets.
struct CommandEntry {
    QString name{};
    // The arguments as the help lays them out (a line break and indent where a long one
    // wraps); the usage error quotes them on one line, the manual page and the completion read
    // them.
    QString usage{};
    int words = 0;  // the words after the name (options aside); any other number is the usage error
    QString summary{};
    Reach reach = Reach::Device;
    // Writes to the device: without --device or --all-devices it runs only when exactly one
    // device answers a search.
    bool writes = false;
    QStringList valueOptions{};  // --name VALUE accepted after the command
    QStringList flagOptions{};   // --name accepted after the command
    QStringList fields{};        // the record's own fields, null when not reached
    // Checks the arguments (their number already checked); nullptr with *failure set (exit 2)
    // when they are wrong: its code is "usage" unless the prepare function names another, and a
    // refusal without a message is the command's usage.
    Prepare prepare{};
};

// The command table, in the help's order: the families below, one after the other.
const std::vector<CommandEntry>& Commands();
// The table's entry of that name; nullptr when there is none.
const CommandEntry* FindCommand(const QString& name);

// The families, each in its file: search and read-id (BusCommands.cpp); read, save, write,
// program and compare (MemoryCommands.cpp); status-write and protect (StatusCommands.cpp); auth,
// program-key and derive-key (KeyCommands.cpp); decode (TraceCommands.cpp).
std::vector<CommandEntry> BusCommands();
std::vector<CommandEntry> MemoryCommands();
std::vector<CommandEntry> StatusCommands();
std::vector<CommandEntry> KeyCommands();
std::vector<CommandEntry> TraceCommands();

// "name usage" as the help prints it, and on one line as a usage error quotes it.
QString UsageText(const CommandEntry& entry);
QString UsageLine(const CommandEntry& entry);

// Shared by the command files.

// A prepare function's refusal with a message (its code stays as set): nullptr.
std::unique_ptr<Job> Refuse(Failure* failure, const QString& message);
// The refusal to replace a file that exists without --yes.
QString OverwriteRefusal(const QString& file);
// A prepare function's refusal that quotes the command's usage: nullptr.
inline std::unique_ptr<Job> RefuseUsage(Failure* failure) {
    failure->message.clear();
    return nullptr;
}
template <typename J, typename... A>
std::unique_ptr<Job> Make(A&&... a) {
    return std::make_unique<J>(std::forward<A>(a)...);
}

// A failure on the device, with the message box its run showed last.
inline Failure DeviceFailure(const QString& code, const JobContext& context,
                             const QString& area = {}, std::optional<int> address = std::nullopt) {
    return {code, context.LastMessage(), area, address};
}

// The records' word for the status bytes (error.area, a status command's "area").
inline const QString kStatusArea = QStringLiteral("status");

}  // namespace zv::cli
