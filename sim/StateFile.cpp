/*
 * Converts device states to and from a versioned JSON document and reads and writes that document
 * as a file. Each state field is stored as a hex string exactly twice its byte length, and the
 * control byte takes two digits. StateFromJson checks the format, version, device count, every
 * field, each ROM ID's CRC and that no ID repeats, and it replaces the output only when all of
 * these pass. ReadStateFile treats a missing file as success with no devices. WriteStateFile saves
 * through an atomic save with private access.
 */
#include "sim/StateFile.h"

#include "sim/RomIds.h"

#include "hex/Hex.h"
#include "io/AtomicSave.h"
#include "io/ReadFile.h"
#include "io/SystemNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace zv::sim {

namespace {

// Reading checks both the format name and the version. A file with another version is refused, not
// converted.
constexpr auto kFormat = "zv3840-sim-state";
constexpr int kVersion = 1;

template <std::size_t N>
QString Hex(const std::array<std::uint8_t, N>& bytes) {
    return HexText(QByteArrayView(bytes.data(), static_cast<qsizetype>(N)));
}

// Reads one field of exactly N bytes; *error names the device and the field.
template <std::size_t N>
bool ReadField(const QJsonObject& device, const char* name, int index,
               std::array<std::uint8_t, N>* out, QString* error) {
    // A missing key gives a value that is not a string, so it fails the same way as a field of the
    // wrong type.
    const QJsonValue value = device.value(QLatin1String(name));
    const QString text = value.toString();
    // The length is checked before any parsing. A romId needs 16 digits, as in 09563412EFCDABDE. A
    // parse that gives nothing counts as a failure.
    const std::optional<QByteArray> bytes =
        value.isString() && text.size() == static_cast<qsizetype>(2 * N) ? BytesOfHexText(text)
                                                                         : std::nullopt;
    if (!bytes) {
        *error = QStringLiteral("device %1: \"%2\" must be %3 hexadecimal digits")
                     .arg(index)
                     .arg(QLatin1String(name))
                     .arg(2 * N);
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), out->begin());
    return true;
}

bool ReadDevice(const QJsonValue& value, int index, Zv3840State* s, QString* error) {
    if (!value.isObject()) {
        *error = QStringLiteral("device %1 is not an object").arg(index);
        return false;
    }
    const QJsonObject d = value.toObject();
    // Control is one byte, read through a one-element array so that the two-digit rule of
    // ReadField applies to it as well.
    std::array<std::uint8_t, 1> control{};
    // Reading stops at the first bad field and leaves *s partly filled. The caller throws s away.
    if (!ReadField(d, "romId", index, &s->romId, error) ||
        !ReadField(d, "otp", index, &s->otp, error) ||
        !ReadField(d, "page4", index, &s->page4, error) ||
        !ReadField(d, "eeprom", index, &s->eeprom, error) ||
        !ReadField(d, "status", index, &s->status, error) ||
        !ReadField(d, "control", index, &control, error) ||
        !ReadField(d, "k0", index, &s->k0, error) || !ReadField(d, "k1", index, &s->k1, error) ||
        !ReadField(d, "message", index, &s->message, error) ||
        !ReadField(d, "digest", index, &s->digest, error)) {
        return false;
    }
    s->control = control[0];
    // The CRC is checked only after every field has read, so a malformed field is reported before
    // a bad CRC.
    if (!RomIdCrcValid(s->romId)) {
        *error = QStringLiteral("device %1: the ROM ID %2 has a wrong CRC byte")
                     .arg(index)
                     .arg(Hex(s->romId));
        return false;
    }
    return true;
}

}  // namespace

// Devices are written in list order, which is also the order in which StateFromJson reads them
// back.
QByteArray StateToJson(const std::vector<Zv3840State>& devices) {
    QJsonArray list;
    for (const Zv3840State& s : devices) {
        list.append(QJsonObject{
            {"romId", Hex(s.romId)},
            {"otp", Hex(s.otp)},
            {"page4", Hex(s.page4)},
            {"eeprom", Hex(s.eeprom)},
            {"status", Hex(s.status)},
            {"control", HexByte(s.control)},
            {"k0", Hex(s.k0)},
            {"k1", Hex(s.k1)},
            {"message", Hex(s.message)},
            {"digest", Hex(s.digest)},
        });
    }
    const QJsonObject root{
        {"format", QLatin1String(kFormat)}, {"version", kVersion}, {"devices", list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool StateFromJson(const QByteArray& json, std::vector<Zv3840State>* devices, QString* error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // On a parse error the document is null, and parse holds the message and the byte offset.
    if (doc.isNull()) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2)")
                     .arg(parse.errorString())
                     .arg(parse.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value("format").toString() != QLatin1String(kFormat)) {
        *error = QStringLiteral("not a zv3840 simulation state file");
        return false;
    }
    // toInt(-1) turns a missing or non-integer version into -1, which never equals kVersion.
    if (root.value("version").toInt(-1) != kVersion) {
        *error =
            QStringLiteral("unknown version %1").arg(root.value("version").toVariant().toString());
        return false;
    }
    const QJsonValue list = root.value("devices");
    if (!list.isArray()) {
        *error = QStringLiteral("\"devices\" must be a list");
        return false;
    }
    const QJsonArray array = list.toArray();
    // The count is checked before any device is read.
    if (array.size() > kMaxDevices) {
        *error = QStringLiteral("it holds %1 devices, more than the %2 a simulated bus takes")
                     .arg(array.size())
                     .arg(kMaxDevices);
        return false;
    }
    std::vector<Zv3840State> read;
    // std::set compares arrays byte by byte, so two equal IDs are caught.
    std::set<RomId> ids;
    for (qsizetype i = 0; i < array.size(); ++i) {
        Zv3840State s;
        if (!ReadDevice(array.at(i), static_cast<int>(i), &s, error)) {
            return false;
        }
        // The error names the index of the second device that uses the ID.
        if (!ids.insert(s.romId).second) {
            *error =
                QStringLiteral("device %1: the ROM ID %2 is used twice").arg(i).arg(Hex(s.romId));
            return false;
        }
        read.push_back(s);
    }
    *devices = std::move(read);
    return true;
}

bool ReadStateFile(const QString& path, std::vector<Zv3840State>* devices, bool* exists,
                   QString* error) {
    using Problem = io::FileContents::Problem;
    // The vector is cleared first, so it is empty after a missing file and after every failure.
    devices->clear();
    const QString shown = io::ShownName(path);
    const auto refuse = [&](const QString& why) {
        *error = QStringLiteral("The simulation state file %1 cannot be read: %2").arg(shown, why);
        return false;
    };
    const io::FileContents read = io::ReadRegularFile(path, kMaxStateFileBytes);
    *exists = read.problem != Problem::Missing;
    switch (read.problem) {
        case Problem::None:
            break;
        case Problem::Missing:
            // A missing file is a success with no devices. The caller then adds fresh ones.
            return true;
        case Problem::Folder:
        case Problem::NotRegular:
            // Devices and pipes have no size to check, and reading one may never end.
            return refuse(QStringLiteral("it is not a regular file"));
        case Problem::TooLarge:
            return refuse(QStringLiteral("it is %1 bytes long, more than the %2 a state file takes")
                              .arg(read.size)
                              .arg(kMaxStateFileBytes));
        case Problem::Grew:
            return refuse(QStringLiteral("it grew beyond %1 bytes while it was read")
                              .arg(kMaxStateFileBytes));
        case Problem::Unreadable:
            // The reader's own reason is passed on as the text of the error.
            return refuse(read.reason);
    }
    QString why;
    // Content errors start with "is not valid", while file errors start with "cannot be read", so
    // the two cases can be told apart.
    if (!StateFromJson(read.bytes, devices, &why)) {
        *error = QStringLiteral("The simulation state file %1 is not valid: %2").arg(shown, why);
        return false;
    }
    return true;
}

// Returns false and sets *error only when SaveAtomically gives back a message.
bool WriteStateFile(const QString& path, const std::vector<Zv3840State>& devices, QString* error) {
    // Private: it holds the devices' secret keys.
    if (const std::optional<QString> failed =
            io::SaveAtomically(path, StateToJson(devices), io::Access::Private)) {
        *error = QStringLiteral("The simulation state file %1 cannot be written: %2")
                     .arg(io::ShownName(path), *failed);
        return false;
    }
    return true;
}

}  // namespace zv::sim
