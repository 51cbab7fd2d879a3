/*
 * Turns a trace file's text into bus events. TraceReader keeps one buffer with a window
 * begin_..end_ of unread bytes; Next looks for each line end in that window, calls Fill to slide
 * the unread tail to the front and read more when none is there, and hands each whole line to
 * ParseTraceLine. Lines that fail to parse and are not blank go through LeftOut, which lists only
 * the first ones, and problems() adds a count of the rest. ReadTrace collects every event at once,
 * and OpenTraceFile opens a regular file or standard input for either reader.
 */
#include "monitor/TraceReader.h"

#include "hex/Hex.h"
#include "io/ReadFile.h"
#include "io/SystemNames.h"

#include <QFile>
#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zv::monitor {

namespace {

// A line longer than any the trace writes is not read further.
constexpr qsizetype kMaxLine = 4096;
// Problems listed by line; the rest are only counted.
constexpr int kMaxListedProblems = 20;
// How much of the trace is read at a time.
constexpr qsizetype kBlock = qsizetype{1} << 20;

// The same six characters the C locale counts as whitespace, without a locale lookup.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Exactly two hex digits: no sign, no prefix, as the trace writes bytes.
std::optional<int> HexValue(std::string_view text) {
    // One digit or three are refused; the high digit weighs 16, so "3F" is 3*16 + 15 = 63.
    if (text.size() != 2) {
        return std::nullopt;
    }
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    return high * 16 + low;
}

std::optional<int> BitValue(std::string_view text) {
    if (text == "0") {
        return 0;
    }
    if (text == "1") {
        return 1;
    }
    return std::nullopt;
}

// A decimal number as the trace writes times and waits: digits with an optional fraction; no
// sign, no exponent.
std::optional<double> Number(std::string_view text) {
    // The scan refuses signs, exponents, spaces and a second point before from_chars sees the
    // text, so "-2" and "1e3" never parse, and "." alone fails for having no digit.
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    double value = 0.0;
    // A value too large for a double makes from_chars report an error, and is refused with the
    // rest.
    if (!digit ||
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed)
                .ec != std::errc() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<BusEvent> ParseTraceLine(std::string_view line) {
    // Up to three words, single spaces or runs of them between.
    std::string_view parts[3];
    int count = 0;
    std::size_t i = 0;
    // Both ends are trimmed of any whitespace, but inside the line only spaces split words, so a
    // tab between words stays in a word and that word then fails to parse.
    while (i < line.size() && IsSpace(line[i])) {
        ++i;
    }
    std::size_t end = line.size();
    while (end > i && IsSpace(line[end - 1])) {
        --end;
    }
    while (i < end) {
        const std::size_t start = i;
        while (i < end && line[i] != ' ') {
            ++i;
        }
        // A fourth word makes the whole line no trace line.
        if (count == 3) {
            return std::nullopt;
        }
        parts[count++] = line.substr(start, i - start);
        while (i < end && line[i] == ' ') {
            ++i;
        }
    }
    // With only two words parts[2] stays empty; it is read only after three words are confirmed.
    if (count < 2) {
        return std::nullopt;
    }
    const std::optional<double> ms = Number(parts[0]);
    if (!ms) {
        return std::nullopt;
    }
    const std::optional<BusOp> op = BusOpFromName(parts[1]);
    if (!op) {
        return std::nullopt;
    }
    BusEvent event;
    event.ms = *ms;
    event.op = *op;
    const std::string_view arg = parts[2];
    // A reset line is exactly a time and the name; any argument refuses it.
    if (*op == BusOp::Reset) {
        if (count != 2) {
            return std::nullopt;
        }
        event.value = -1;  // the trace does not say whether a device answered
        return event;
    }
    if (count != 3) {
        return std::nullopt;
    }
    // A wait's argument is seconds, in the same digit form as the time.
    if (*op == BusOp::Wait) {
        const std::optional<double> seconds = Number(arg);
        if (!seconds) {
            return std::nullopt;
        }
        event.seconds = *seconds;
        return event;
    }
    // Byte operations take two hex digits; every other operation takes a single 0 or 1.
    const std::optional<int> value =
        *op == BusOp::Write || *op == BusOp::Read ? HexValue(arg) : BitValue(arg);
    if (!value) {
        return std::nullopt;
    }
    event.value = *value;
    return event;
}

std::optional<BusEvent> ParseTraceLine(QStringView line) {
    // A trace line is ASCII; anything else is not one.
    QByteArray bytes;
    // One byte per QChar, so a character above 0x7F is refused rather than narrowed into a
    // different byte.
    bytes.reserve(line.size());
    for (QChar c : line) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(c.unicode()));
    }
    return ParseTraceLine(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

TraceReader::TraceReader(QIODevice& in) : in_(in) {}

// Once atEnd_ is set, by a failure or by a read of nothing, every later call returns false at
// once.
bool TraceReader::Fill() {
    if (atEnd_) {
        return false;
    }
    // Keep the unread part (a line begun) at the front, then read on after it.
    const qsizetype kept = end_ - begin_;
    // Room for a block plus a kept partial line; Next only calls Fill with fewer than kMaxLine
    // bytes kept, so each read has room for more than a block.
    if (block_.size() < kBlock + kMaxLine) {
        block_.resize(kBlock + kMaxLine);
    }
    if (begin_ > 0 && kept > 0) {
        std::memmove(block_.data(), block_.constData() + begin_, static_cast<std::size_t>(kept));
    }
    begin_ = 0;
    end_ = kept;
    const qint64 got = in_.read(block_.data() + end_, block_.size() - end_);
    if (got < 0) {
        error_ = in_.errorString();
        atEnd_ = true;
        return false;
    }
    // Zero bytes ends the trace like a failure, but leaves error_ empty.
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    bytesRead_ += got;
    end_ += static_cast<qsizetype>(got);
    return true;
}

void TraceReader::LeftOut() {
    // Every left-out line is counted in unread_; only the first kMaxListedProblems get a line of
    // their own.
    if (++unread_ <= kMaxListedProblems) {
        listed_ << QStringLiteral("line %1: not a trace line").arg(lineNumber_);
    }
}

bool TraceReader::Next(BusEvent* event) {
    for (;;) {
        const char* data = block_.constData();
        const void* newline = begin_ < end_ ? std::memchr(data + begin_, '\n',
                                                          static_cast<std::size_t>(end_ - begin_))
                                            : nullptr;
        std::string_view line;
        if (newline != nullptr) {
            const qsizetype lineEnd = static_cast<const char*>(newline) - data;
            line = std::string_view(data + begin_, static_cast<std::size_t>(lineEnd - begin_));
            // begin_ moves past the line end; the view points into block_ and is parsed before any
            // Fill can move those bytes.
            begin_ = lineEnd + 1;
        } else if (end_ - begin_ >= kMaxLine) {
            // Too long to be a trace line: skipped to its end, and counted once.
            if (!skipping_) {
                // The overlong line gets its number and its count once, when skipping begins.
                ++lineNumber_;
                LeftOut();
                skipping_ = true;
            }
            // Its bytes are dropped rather than kept, so Fill always has room; the next line end,
            // or the end of the trace, ends the skip.
            begin_ = end_;
            Fill();
            continue;
        } else if (!atEnd_) {
            // No line end yet: read more and search again. After atEnd_ is set, the branches below
            // take what is left.
            Fill();
            continue;
        } else if (begin_ < end_) {
            // The last line, without its line end.
            line = std::string_view(data + begin_, static_cast<std::size_t>(end_ - begin_));
            begin_ = end_;
        } else {
            return false;
        }
        // This piece was already numbered and counted when skipping began.
        if (skipping_) {
            skipping_ = false;  // the rest of the overlong line
            continue;
        }
        ++lineNumber_;
        // A long line found whole in one block, such as 5000 bytes followed by a line end, comes
        // here instead of through the skip; either way it is counted once.
        if (line.size() > static_cast<std::size_t>(kMaxLine)) {
            LeftOut();
            continue;
        }
        if (std::optional<BusEvent> parsed = ParseTraceLine(line)) {
            *event = std::move(*parsed);
            return true;
        }
        // A line of nothing but whitespace is numbered but left out silently.
        bool blank = true;
        for (char c : line) {
            blank = blank && IsSpace(c);
        }
        if (!blank) {
            LeftOut();
        }
    }
}

QStringList TraceReader::problems() const {
    QStringList problems = listed_;
    // With 25 lines left out, the 20 listed lines are followed by "5 more lines that are not trace
    // lines".
    if (unread_ > kMaxListedProblems) {
        problems << QStringLiteral("%1 more lines that are not trace lines")
                        .arg(unread_ - kMaxListedProblems);
    }
    return problems;
}

// Memory grows with the trace here, unlike with TraceReader alone.
TraceContents ReadTrace(QIODevice& in) {
    TraceContents contents;
    TraceReader reader(in);
    BusEvent event;
    while (reader.Next(&event)) {
        contents.events.push_back(event);
    }
    contents.problems = reader.problems();
    return contents;
}

bool OpenTraceFile(const QString& path, QFile* file, QString* error) {
    // Standard input is wrapped in the QFile with no regular-file check, so a pipe can be read.
    if (path == QLatin1String("-")) {
        if (!file->open(stdin, QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read standard input: %1").arg(file->errorString());
            return false;
        }
        return true;
    }
    using Problem = io::FileContents::Problem;
    const QString shown = io::ShownName(path);
    // No size cap: the trace is read a block at a time.
    const io::FileContents opened =
        io::OpenRegularFile(path, std::numeric_limits<qint64>::max(), file);
    // Folder and NotRegular share one message; the other problems pass on the reason
    // OpenRegularFile gave.
    switch (opened.problem) {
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
        case Problem::Unreadable:
            *error = QStringLiteral("cannot read %1: %2").arg(shown, opened.reason);
            return false;
    }
    return true;
}

}  // namespace zv::monitor
