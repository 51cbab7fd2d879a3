#pragma once

#include "link/Link.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zv::cli {

// error.code of the JSON records: stable words a job runner can match. The README and the
// schema (zv3840-records.schema.json) list them with their exit statuses.
namespace code {
inline const QString kUsage = QStringLiteral("usage");
inline const QString kNotConfirmed = QStringLiteral("not confirmed");
inline const QString kBadInput = QStringLiteral("bad input file");
inline const QString kInvalidRomId = QStringLiteral("invalid rom id");
inline const QString kNoAdapter = QStringLiteral("no adapter");
inline const QString kAdapterError = QStringLiteral("adapter error");
inline const QString kInterrupted = QStringLiteral("interrupted");
inline const QString kNotReached = QStringLiteral("not reached");
inline const QString kNoDevice = QStringLiteral("no device");
inline const QString kSeveralDevices = QStringLiteral("several devices");
inline const QString kUnexpectedCount = QStringLiteral("unexpected device count");
inline const QString kUnexpectedIds = QStringLiteral("unexpected device ids");
inline const QString kRomIdUnknown = QStringLiteral("rom id unknown");
inline const QString kDeviceSaidNo = QStringLiteral("device said no");
inline const QString kCrcMismatch = QStringLiteral("crc mismatch");
inline const QString kNotWritten = QStringLiteral("not written");
inline const QString kDiffers = QStringLiteral("compare differs");
inline const QString kAuthFailed = QStringLiteral("authentication failed");
inline const QString kKeyLocked = QStringLiteral("key locked");
inline const QString kNotLocked = QStringLiteral("key half not locked");
inline const QString kKeyUnverified = QStringLiteral("key unverified");
inline const QString kFileError = QStringLiteral("file error");
inline const QString kNotRecorded = QStringLiteral("key not recorded");
}  // namespace code

// What went wrong for one device (or the run): the code, the message the window would show (or
// the command line's own where the window has none), and the byte it happened at.
struct Failure {
    QString code;
    QString message;
    QString area;  // "otp", "page4", "eeprom", "status"; empty where no address applies
    std::optional<int> address;
};

// The fields every record has, whatever the command.
struct RecordCore {
    QString record = QStringLiteral("result");  // "result", or "key_half" for a half's report
    QString command;                            // empty: not known (null)
    QString adapter;                            // empty: not known (null)
    std::optional<RomId> romId;
    int status = 0;
    std::optional<Failure> error;
};

// One record: the core fields, the command's own fields as given, and every name of ownFields
// that is missing as null. The time is now, in UTC with milliseconds.
QJsonObject MakeRecord(const RecordCore& core, const QJsonObject& fields,
                       const QStringList& ownFields);

// ISO 8601 in UTC with milliseconds: 2024-05-01T12:00:00.123Z.
QString RecordTime();

}  // namespace zv::cli
