#pragma once

#include "sim/Zv3840State.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zv::sim {

// The simulated devices kept between runs, as JSON:
//   {"format": "zv3840-sim-state", "version": 1,
//    "devices": [{"romId": "0956341212EFCDABDE", "otp": "FFFF...", "page4": ..., "eeprom": ...,
//                 "status": ..., "control": "04", "k0": ..., "k1": ..., "message": ...,
//                 "digest": ...}, ...]}
// Every field is a hexadecimal string of exactly its size, in the order of Zv3840State's arrays.

QByteArray StateToJson(const std::vector<Zv3840State>& devices);

// false and *error set when the text is not a valid state file: bad JSON, a missing or
// mis-sized field, a ROM ID whose CRC byte is wrong, or two devices with one ID.
bool StateFromJson(const QByteArray& json, std::vector<Zv3840State>* devices, QString* error);

// A missing file is not an error: *exists is set to false and devices is left empty.
bool ReadStateFile(const QString& path, std::vector<Zv3840State>* devices, bool* exists,
                   QString* error);

// Atomic: the file holds either its old content or the complete new one.
bool WriteStateFile(const QString& path, const std::vector<Zv3840State>& devices, QString* error);

}  // namespace zv::sim
