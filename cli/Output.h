#pragma once

#include "cli/Command.h"

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

namespace zv::cli {

// Standard output of a run: text lines, or with --json one record per line. Every line is
// flushed as it is printed, so a job runner (or a Ctrl-C) never loses what was done.
class Output {
public:
    Output(QTextStream& out, bool json) : out_(out), json_(json) {}

    bool json() const { return json_; }
    // The core fields known so far; unset ones are null.
    void SetCommand(const CommandEntry* entry) { entry_ = entry; }
    void SetAdapter(const QString& adapter) { adapter_ = adapter; }
    // The own fields the job's arguments give, in every record.
    void SetJobFields(const QJsonObject& fields) { jobFields_ = fields; }
    // Lines start with the device's ROM ID (--all-devices).
    void SetPrefix(bool prefix) { prefix_ = prefix; }

    // A device's result (or the run's, id unknown): its lines, or its record(s).
    void Print(const Result& result, const std::optional<RomId>& id);
    // A result with nothing but its status and failure: refusals, devices not reached. Text
    // output prints nothing for it (standard error has said why); --json prints its record.
    void PrintFailure(int status, const Failure& failure, const std::optional<RomId>& id);
    // A report during a device's run (a key half): a line, or a record of the given kind whose
    // status is 1 with a failure (that step failed), else 0. The result record still follows.
    void Report(const QString& line, const QString& record, const QJsonObject& fields,
                const std::optional<Failure>& failure, const std::optional<RomId>& id);

private:
    void Emit(const QJsonObject& record);
    QJsonObject Record(const QString& kind, const QJsonObject& fields,
                       const std::optional<RomId>& id, int status,
                       const std::optional<Failure>& error) const;
    void Line(const QString& line, const std::optional<RomId>& id);

    QTextStream& out_;
    bool json_;
    const CommandEntry* entry_ = nullptr;
    QString adapter_;
    QJsonObject jobFields_;
    bool prefix_ = false;
};

}  // namespace zv::cli
