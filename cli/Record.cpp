/*
 * Builds the JSON object for one output line. The job's fields come first, any field the command
 * lists but lacks is added as null, and then the core fields are written over them. rom_id is the
 * one core field a job's own value keeps. Every record also gets its own UTC time stamp.
 */
#include "cli/Record.h"

#include "hex/Hex.h"

#include <QDateTime>
#include <QJsonValue>

namespace zv::cli {

namespace {

// An empty string becomes a JSON null, so unset text fields look the same as missing ones.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue ErrorValue(const std::optional<Failure>& failure) {
    if (!failure) {
        return QJsonValue::Null;
    }
    QJsonObject error;
    error[QStringLiteral("code")] = failure->code;
    error[QStringLiteral("message")] = failure->message;
    error[QStringLiteral("area")] = TextOrNull(failure->area);
    // The address is written as hex text when present, and as null otherwise.
    error[QStringLiteral("address")] =
        failure->address ? QJsonValue(HexByte(*failure->address)) : QJsonValue(QJsonValue::Null);
    return error;
}

}  // namespace

QString RecordTime() {
    // The time is taken as each record is built: UTC in ISO form with milliseconds.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonObject MakeRecord(const RecordCore& core, const QJsonObject& fields,
                       const QStringList& ownFields) {
    QJsonObject record = fields;
    for (const QString& name : ownFields) {
        // Listed fields that are missing become null, so every result of a command carries the
        // same keys.
        if (!record.contains(name)) {
            record[name] = QJsonValue::Null;
        }
    }
    // The core fields are written after the job's fields, so a job field with the same name is
    // overwritten.
    record[QStringLiteral("record")] = core.record;
    record[QStringLiteral("command")] = TextOrNull(core.command);
    record[QStringLiteral("adapter")] = TextOrNull(core.adapter);
    // A rom_id supplied by the job's fields is kept; otherwise the core's ROM ID is used, or null.
    if (!record.contains(QStringLiteral("rom_id"))) {
        record[QStringLiteral("rom_id")] =
            core.romId ? QJsonValue(RomIdDigits(*core.romId)) : QJsonValue(QJsonValue::Null);
    }
    record[QStringLiteral("time")] = RecordTime();
    record[QStringLiteral("status")] = core.status;
    // ok is true exactly when the status is 0.
    record[QStringLiteral("ok")] = core.status == 0;
    record[QStringLiteral("error")] = ErrorValue(core.error);
    return record;
}

}  // namespace zv::cli
