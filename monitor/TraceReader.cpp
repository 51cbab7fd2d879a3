#include "monitor/TraceReader.h"

#include "digest/HexDigest.h"

#include "io/ReadFile.h"
#include "io/SystemNames.h"

#include <QFile>
#include <QIODevice>

#include <cmath>

namespace zv::monitor {

namespace {

// A line longer than any the trace writes is not read further.
constexpr qint64 kMaxLine = 4096;
// Problems listed by line; the rest are only counted.
constexpr int kMaxListedProblems = 20;

// Exactly two hex digits: no sign, no prefix, as the trace writes bytes.
std::optional<int> HexValue(QStringView text) {
    if (text.size() != 2 || HexDigitValue(text[0]) < 0 || HexDigitValue(text[1]) < 0) {
        return std::nullopt;
    }
    return HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]);
}

std::optional<int> BitValue(QStringView text) {
    if (text == QLatin1String("0")) {
        return 0;
    }
    if (text == QLatin1String("1")) {
        return 1;
    }
    return std::nullopt;
}

std::optional<double> Number(QStringView text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<BusEvent> ParseTraceLine(QStringView line) {
    const QList<QStringView> parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    const std::optional<double> ms = Number(parts[0]);
    if (!ms) {
        return std::nullopt;
    }
    BusEvent event;
    event.ms = *ms;
    const QStringView op = parts[1];
    const QStringView arg = parts.size() == 3 ? parts[2] : QStringView();
    std::optional<int> value;
    if (op == QLatin1String("RESET")) {
        if (parts.size() != 2) {
            return std::nullopt;
        }
        event.op = BusOp::Reset;
        event.value = -1;  // the trace does not say whether a device answered
        return event;
    }
    if (parts.size() != 3) {
        return std::nullopt;
    }
    if (op == QLatin1String("W") || op == QLatin1String("R")) {
        event.op = op == QLatin1String("W") ? BusOp::Write : BusOp::Read;
        value = HexValue(arg);
    } else if (op == QLatin1String("WBIT") || op == QLatin1String("RBIT") ||
               op == QLatin1String("SWITCH")) {
        event.op = op == QLatin1String("WBIT")   ? BusOp::WriteBit
                   : op == QLatin1String("RBIT") ? BusOp::ReadBit
                                                 : BusOp::Switch;
        value = BitValue(arg);
    } else if (op == QLatin1String("WAIT")) {
        const std::optional<double> seconds = Number(arg);
        if (!seconds) {
            return std::nullopt;
        }
        event.op = BusOp::Wait;
        event.seconds = *seconds;
        return event;
    }
    if (!value) {
        return std::nullopt;
    }
    event.value = *value;
    return event;
}

TraceContents ReadTrace(QIODevice& in) {
    TraceContents contents;
    int lineNumber = 0;
    int unread = 0;
    while (!in.atEnd()) {
        QByteArray bytes = in.readLine(kMaxLine);
        ++lineNumber;
        const bool cut = !bytes.endsWith('\n') && !in.atEnd();
        if (cut) {
            // Skip the rest of an overlong line; it is one problem, not many.
            while (!in.atEnd() && !in.readLine(kMaxLine).endsWith('\n')) {
            }
        }
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        std::optional<BusEvent> event = cut ? std::nullopt : ParseTraceLine(line);
        if (event) {
            contents.events.push_back(*event);
            continue;
        }
        if (++unread <= kMaxListedProblems) {
            contents.problems << QStringLiteral("line %1: not a trace line").arg(lineNumber);
        }
    }
    if (unread > kMaxListedProblems) {
        contents.problems << QStringLiteral("%1 more lines that are not trace lines")
                                 .arg(unread - kMaxListedProblems);
    }
    return contents;
}

bool ReadTraceFile(const QString& path, TraceContents* contents, QString* error) {
    using Problem = io::FileContents::Problem;
    const QString shown = io::ShownName(path);
    QFile file;
    const io::FileContents read = io::OpenRegularFile(path, kMaxTraceFileBytes, &file);
    switch (read.problem) {
        case Problem::None:
            break;
        case Problem::Missing:
            *error = QStringLiteral("cannot read %1: no such file").arg(shown);
            return false;
        case Problem::Folder:
        case Problem::NotRegular:
            *error = QStringLiteral("cannot read %1: it is not a regular file").arg(shown);
            return false;
        case Problem::TooLarge:
        case Problem::Grew:
            *error = QStringLiteral("cannot read %1: it is larger than %2 MB")
                         .arg(shown)
                         .arg(kMaxTraceFileBytes / (1024 * 1024));
            return false;
        case Problem::Unreadable:
            *error = QStringLiteral("cannot read %1: %2").arg(shown, read.reason);
            return false;
    }
    *contents = ReadTrace(file);
    return true;
}

}  // namespace zv::monitor
