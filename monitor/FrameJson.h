#pragma once

#include "monitor/FrameDecoder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <span>
#include <vector>

namespace zv::monitor {

// A decoded frame as data for `zv3840 decode --json`: its ROM layer and command layer as objects,
// bytes as two hex digits, addresses, times and counts as numbers, each CRC with the byte
// received and the one expected, failures with a stable code word and the monitor's text.
// cli/README.md lists the fields.
QJsonObject FrameJson(const Frame& frame);

// The frame's events as data, each with what it meant: {"time_ms", "op", "value" or "seconds",
// "note" (null where there is nothing to say), "failed"}.
QJsonArray StepsJson(std::span<const BusEvent> events, const std::vector<StepNote>& notes,
                     const Frame& frame);

// The code word of a failure: "frame crc", "read-back", "adapter error", ...
QString FailureCode(FailureKind kind);

}  // namespace zv::monitor
