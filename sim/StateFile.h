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

// The most devices a simulated bus holds, from the command line or from a state file: enough for
// any bus an engineer builds and for the large-bus tests, small enough that a typo cannot eat the
// machine's memory.
inline constexpr int kMaxDevices = 100000;
// A device takes under 1 KB of JSON; a file beyond this for the largest bus is not ours, and is
// refused before it is read.
inline constexpr qint64 kMaxStateFileBytes = qint64{kMaxDevices} * 1024 + 4096;

QByteArray StateToJson(const std::vector<Zv3840State>& devices);

// false and *error set when the text is not a valid state file: bad JSON, a missing or
// mis-sized field, a ROM ID whose CRC byte is wrong, two devices with one ID, or more than
// kMaxDevices devices.
bool StateFromJson(const QByteArray& json, std::vector<Zv3840State>* devices, QString* error);

// A missing file is not an error: *exists is set to false and devices is left empty. Anything
// but a regular file (a device, a pipe, a folder) is refused without being opened, and so is a
// file over kMaxStateFileBytes.
bool ReadStateFile(const QString& path, std::vector<Zv3840State>* devices, bool* exists,
                   QString* error);

// Atomic (io::SaveAtomically): the file holds either its old content or the complete new one, on
// the disk. A new file is created 0600: it holds the devices' keys.
bool WriteStateFile(const QString& path, const std::vector<Zv3840State>& devices, QString* error);

}  // namespace zv::sim
