/*
 * Writes a run's results to one stream, either as text lines or, with --json, as one compact JSON
 * record per line. Record builds each record from state set beforehand (the command entry, the
 * adapter and the job's fields) together with the call's own fields, then hands them to
 * MakeRecord. Every line is flushed as soon as it is written.
 */
#include "cli/Output.h"

#include <QJsonDocument>
#include <QTextStream>

namespace zv::cli {

namespace {

// The job's fields under the result's: what the run reached wins over what the arguments said.
QJsonObject Merged(const QJsonObject& base, const QJsonObject& fields) {
    // Later fields overwrite earlier ones. For example, a base file of "x{rom_id}.otp" with a
    // field file of "x0123.otp" keeps the second.
    QJsonObject merged = base;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        merged[it.key()] = it.value();
    }
    return merged;
}

}  // namespace

QJsonObject Output::Record(const QString& kind, const QJsonObject& fields,
                           const std::optional<RomId>& id, int status,
                           const std::optional<Failure>& error) const {
    RecordCore core;
    core.record = kind;
    core.command = entry_ != nullptr ? entry_->name : QString();
    core.adapter = adapter_;
    core.romId = id;
    core.status = status;
    core.error = error;
    // A report carries its own fields only; a result every field of its command.
    const bool result = kind == QLatin1String("result");
    // Only result records get the command's full field list, so MakeRecord can fill the missing
    // fields with null; reports pass an empty list.
    return MakeRecord(core, result ? Merged(jobFields_, fields) : fields,
                      result && entry_ != nullptr ? entry_->fields : QStringList());
}

void Output::Emit(const QJsonObject& record) {
    out_ << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) << '\n';
    out_.flush();
}

void Output::Line(const QString& line, const std::optional<RomId>& id) {
    // The ROM ID prefix appears only when the prefix is enabled and the device is known.
    out_ << (prefix_ && id ? RomIdDigits(*id) + QLatin1Char(' ') : QString()) << line << '\n';
    out_.flush();
}

void Output::Print(const Result& result, const std::optional<RomId>& id) {
    if (!json_) {
        QStringList lines = result.lines;
        // Every device gets its line, a failing one too.
        if (lines.isEmpty() && result.status != kDone) {
            lines << QStringLiteral("failed");
        }
        for (const QString& line : lines) {
            Line(line, id);
        }
        return;
    }
    // A result holding several records gives one JSON line for each, and all of them share the
    // result's status and error.
    if (result.records.isEmpty()) {
        Emit(Record(QStringLiteral("result"), result.fields, id, result.status, result.error));
        return;
    }
    for (const QJsonObject& fields : result.records) {
        Emit(Record(QStringLiteral("result"), fields, id, result.status, result.error));
    }
}

// Text mode prints nothing here.
void Output::PrintFailure(int status, const Failure& failure, const std::optional<RomId>& id) {
    if (json_) {
        Emit(Record(QStringLiteral("result"), {}, id, status, failure));
    }
}

void Output::Report(const QString& line, const QString& record, const QJsonObject& fields,
                    const std::optional<Failure>& failure, const std::optional<RomId>& id) {
    if (json_) {
        // A report's status comes only from whether a failure is present.
        Emit(Record(record, fields, id, failure ? kDeviceSaidNo : kDone, failure));
    } else {
        Line(line, id);
    }
}

}  // namespace zv::cli
