/*
 * Checks a decoded frame's JSON object against a nested table of allowed value kinds and collects
 * one text per problem rather than stopping at the first. A Shape maps each key to the kinds its
 * value may have, plus an optional deeper check. CheckShape reports keys the table lacks, keys the
 * object lacks and values of no allowed kind. It then hands each value that fits and is not null
 * to its deeper check, passing the dotted path so far. ObjectOf and ItemsOf wrap a Shape as such a
 * check for a nested object or an array of objects, and FrameSchemaProblems builds the whole frame
 * table, then drops the missing-field reports that an event or a failure may leave out.
 */
#pragma once

// The shape of a frame as `zv3840 decode --json` prints it (monitor/FrameJson.h, cli/README.md):
// every field present, each of its type, bytes as two upper-case hex digits, nothing else.

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <map>

namespace zv::monitor::testing {

// Byte and HexBytes are both JSON strings and are told apart only by their content.
enum class Kind { Number, Bool, Text, Byte, HexBytes, Object, Array, Null };

// Text must be a non-empty string. Byte must be exactly two upper-case hex digits, so "0a" and "A"
// fail. HexBytes is any even count of such digits: "DEAB" passes, "DEA" fails, and the empty
// string passes. Number is any JSON number, whole or not.
inline bool Is(const QJsonValue& v, Kind kind) {
    // Compiled once on first use and shared by every later call.
    static const QRegularExpression byte(QStringLiteral("^[0-9A-F]{2}$"));
    static const QRegularExpression bytes(QStringLiteral("^([0-9A-F]{2})*$"));
    switch (kind) {
        case Kind::Number:
            return v.isDouble();
        case Kind::Bool:
            return v.isBool();
        case Kind::Text:
            return v.isString() && !v.toString().isEmpty();
        case Kind::Byte:
            return v.isString() && byte.match(v.toString()).hasMatch();
        case Kind::HexBytes:
            return v.isString() && bytes.match(v.toString()).hasMatch();
        case Kind::Object:
            return v.isObject();
        case Kind::Array:
            return v.isArray();
        case Kind::Null:
            return v.isNull();
    }
    // Reached only for a value outside the enum's members.
    return false;
}

struct Field {
    // A value fits when any one of these kinds matches it; an empty list lets nothing fit.
    std::vector<Kind> kinds;  // any of these
    // Checks the value further (an object's own fields, an array's items).
    std::function<void(const QJsonValue&, const QString& at, QStringList& problems)> inner = {};
};
using Shape = std::map<QString, Field>;

// at is the path put before each key in a problem text: empty at the top, and ending in a dot
// below, as in "rom.id_crc.". Problems are only appended, so nested calls all add to the one list.
inline void CheckShape(const QJsonObject& o, const Shape& shape, const QString& at,
                       QStringList& problems) {
    // Keys outside the shape are reported first, in the object's own key order.
    for (const QString& key : o.keys()) {
        if (shape.find(key) == shape.end()) {
            problems << at + key + ": not in the schema";
        }
    }
    // std::map walks its keys in sorted order, so the remaining problems come out sorted by key.
    for (const auto& [key, field] : shape) {
        if (!o.contains(key)) {
            problems << at + key + ": missing";
            continue;
        }
        const QJsonValue v = o.value(key);
        bool fits = false;
        for (Kind kind : field.kinds) {
            // Once one kind has matched, the short-circuit skips calling Is for the others.
            fits = fits || Is(v, kind);
        }
        if (!fits) {
            problems << at + key + ": wrong type";
        } else if (field.inner && !v.isNull()) {
            field.inner(v, at + key + ".", problems);
        }
    }
}

// The shape is copied into the lambda, so the check outlives its argument. It runs only after
// CheckShape has matched the value's kind; a value that is not an object becomes an empty object,
// and all of its fields are then reported missing.
inline std::function<void(const QJsonValue&, const QString&, QStringList&)> ObjectOf(Shape shape) {
    return [shape](const QJsonValue& v, const QString& at, QStringList& problems) {
        CheckShape(v.toObject(), shape, at, problems);
    };
}

// Each element is checked with its index in the path, as in "failures.0.code: missing". An element
// that is not an object is reported once and not looked into, and an empty array gives no
// problems.
inline std::function<void(const QJsonValue&, const QString&, QStringList&)> ItemsOf(Shape shape) {
    return [shape](const QJsonValue& v, const QString& at, QStringList& problems) {
        const QJsonArray items = v.toArray();
        for (int i = 0; i < items.size(); ++i) {
            if (!items[i].isObject()) {
                problems << at + QString::number(i) + ": not an object";
                continue;
            }
            CheckShape(items[i].toObject(), shape, at + QString::number(i) + ".", problems);
        }
    };
}

// One CRC comparison: the received and expected bytes and two flags.
inline Shape CrcShape() {
    return {{"received", {{Kind::Byte}}},
            {"expected", {{Kind::Byte}}},
            {"ok", {{Kind::Bool}}},
            {"compared", {{Kind::Bool}}}};
}

// Every field but time_ms and op may be absent from an event (see the filter in
// FrameSchemaProblems); presence may also be null.
inline Shape EventShape() {
    return {{"time_ms", {{Kind::Number}}},
            {"op", {{Kind::Text}}},
            {"value", {{Kind::Byte, Kind::Number}}},
            {"seconds", {{Kind::Number}}},
            {"presence", {{Kind::Bool, Kind::Null}}},
            {"text", {{Kind::Text}}}};
}

// The problems of a frame record; empty when it has the schema's shape. Events may leave out the
// fields their operation does not have.
inline QStringList FrameSchemaProblems(const QJsonObject& frame, bool withSteps = false) {
    const Shape rom = {
        {"reset", {{Kind::Bool}}},
        {"presence", {{Kind::Bool, Kind::Null}}},
        {"command", {{Kind::Text, Kind::Null}}},
        {"code", {{Kind::Byte, Kind::Null}}},
        {"rom_id", {{Kind::HexBytes, Kind::Null}}},
        {"id_crc", {{Kind::Object, Kind::Null}, ObjectOf(CrcShape())}},
        {"branches",
         {{Kind::Array}, ItemsOf({{"bit", {{Kind::Number}}}, {"took", {{Kind::Number}}}})}},
        {"silent_bit", {{Kind::Number, Kind::Null}}}};
    const Shape command = {{"name", {{Kind::Text, Kind::Null}}},
                           {"code", {{Kind::Byte}}},
                           {"area", {{Kind::Text, Kind::Null}}},
                           {"form", {{Kind::Text}}},
                           {"address", {{Kind::Number, Kind::Null}}},
                           {"frame_crc", {{Kind::Object, Kind::Null}, ObjectOf(CrcShape())}},
                           {"blocks",
                            {{Kind::Array},
                             ItemsOf({{"address", {{Kind::Number}}},
                                      {"data", {{Kind::HexBytes}}},
                                      {"crc", {{Kind::Object, Kind::Null}, ObjectOf(CrcShape())}},
                                      {"complete", {{Kind::Bool}}}})}},
                           {"written",
                            {{Kind::Array},
                             ItemsOf({{"address", {{Kind::Number}}},
                                      {"value", {{Kind::Byte}}},
                                      {"crc", {{Kind::Object, Kind::Null}, ObjectOf(CrcShape())}},
                                      {"read_back", {{Kind::Byte, Kind::Null}}}})}},
                           {"answer", {{Kind::Byte, Kind::Null}}}};
    const Shape failure = {{"code", {{Kind::Text}}},
                           {"message", {{Kind::Text}}},
                           {"address", {{Kind::Number, Kind::Null}}},
                           {"expected", {{Kind::Byte}}},
                           {"bit", {{Kind::Number}}},
                           {"byte", {{Kind::Byte}}},
                           {"steps", {{Kind::Number}}}};
    // "steps" is added below only with withSteps, so a frame printed with its steps, checked
    // without it, reports "steps: not in the schema".
    Shape shape = {
        {"record", {{Kind::Text}}},
        {"frame", {{Kind::Number}}},
        {"time_ms", {{Kind::Number}}},
        {"duration_ms", {{Kind::Number}}},
        {"rom", {{Kind::Object}, ObjectOf(rom)}},
        {"command", {{Kind::Object, Kind::Null}, ObjectOf(command)}},
        {"unread", {{Kind::Array}, ItemsOf(EventShape())}},
        {"pulses_ms", {{Kind::Array}}},
        {"waits",
         {{Kind::Object}, ObjectOf({{"seconds", {{Kind::Number}}}, {"count", {{Kind::Number}}}})}},
        {"failures", {{Kind::Array}, ItemsOf(failure)}},
        {"failed", {{Kind::Bool}}},
        {"in_progress", {{Kind::Bool}}},
        {"began_unseen", {{Kind::Bool}}},
        {"waits_only", {{Kind::Bool}}}};
    if (withSteps) {
        // A step is an event plus its note and its own failed flag.
        Shape step = EventShape();
        step["note"] = {{Kind::Text, Kind::Null}};
        step["failed"] = {{Kind::Bool}};
        shape["steps"] = {{Kind::Array}, ItemsOf(step)};
    }
    QStringList problems;
    CheckShape(frame, shape, QString(), problems);
    // Optional fields: an event has only its operation's; a failure only its kind's.
    problems.removeIf([](const QString& p) {
        // The pattern matches only whole problem texts: a missing record, a missing value,
        // seconds, presence or text in any numbered unread or steps item, and a missing expected,
        // bit, byte or steps in any failure. "unread.3.text: missing" is dropped, while
        // "unread.3.text: wrong type" and a missing op or time_ms are kept.
        static const QRegularExpression optional(QStringLiteral(
            "^record: missing$|^(unread|steps)\\.\\d+\\.(value|seconds|presence|text): missing$|"
            "^failures\\.\\d+\\.(expected|bit|byte|steps): missing$"));
        return optional.match(p).hasMatch();
    });
    return problems;
}

}  // namespace zv::monitor::testing
