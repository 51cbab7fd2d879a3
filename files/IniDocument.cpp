/*
 * Holds an INI file as a list of Latin-1 lines and answers lookups by scanning those lines. Edits
 * change only the lines they touch. Load maps each problem io::ReadRegularFile reports to a
 * description, then hands the bytes to Parse, which splits and checks them. FindSection and
 * FindKey find a section's line range and a key's line within it; both Value and SetValue rely on
 * them, so both follow the same first-match, case-blind rules. ToBytes and Save put the lines back
 * together with the byte-order flag, the only other state.
 */
#include "files/IniDocument.h"

#include "io/AtomicSave.h"
#include "io/ReadFile.h"
#include "io/SystemNames.h"

namespace zv {
namespace {

bool IsBlank(QChar c) {
    // Only these five count as blanks; other Unicode spaces are kept as part of names and values.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView TrimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    // The second loop stops at begin, so an all-blank text gives an empty view.
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// The section name of a header line "[name]", or nothing for any other line.
std::optional<QStringView> SectionName(QStringView line) {
    const QStringView trimmed = TrimBlanks(line);
    // Blanks before '[' are allowed, since the line is trimmed first.
    if (!trimmed.startsWith(u'[')) {
        return std::nullopt;
    }
    // The first ']' ends the name; anything after it is ignored, e.g. "[Page4] x" names "Page4".
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0) {
        return std::nullopt;
    }
    // Blanks inside the brackets are trimmed: "[ Page4 ]" names "Page4", and "[]" gives an empty
    // name.
    return TrimBlanks(trimmed.sliced(1, close - 1));
}

// The key of a key=value line (the whole line when it has no '=').
QStringView KeyName(QStringView line) {
    // The first '=' splits the line, so "A=B=C" has key "A".
    const qsizetype equals = line.indexOf(u'=');
    return TrimBlanks(equals < 0 ? line : line.first(equals));
}

bool SameName(QStringView a, QStringView b) {
    // Case-blind, so "eeprom data" matches the section "EEPROM Data".
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One key=value line; line breaks would split it, so they are written as blanks.
QString EntryLine(const QString& key, const QString& value) {
    QString line = key + u'=' + value;
    // Line breaks in the key or the value become blanks, so one entry always stays one line.
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

QString Shown(const QString& path) {
    return io::ShownName(path);
}

// Editors write it at the start of UTF-8 files; it is no part of the first line.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// number counts from 1, as Parse counts lines.
QString LineTooLong(const QString& name, qsizetype number) {
    return QStringLiteral("%1 is not a data file: line %2 is longer than %3 characters.")
        .arg(name)
        .arg(number)
        .arg(kMaxDataFileLineLength);
}

QString TooLarge(const QString& name, qint64 size) {
    return QStringLiteral("%1 is not a data file: it is %2 bytes long, a data file at most %3.")
        .arg(name)
        .arg(size)
        .arg(kMaxDataFileBytes);
}

// The document is left empty along with the error, as IniLoad promises.
IniLoad Refused(QString description) {
    return IniLoad{IniDocument{}, std::move(description)};
}

}  // namespace

IniLoad IniDocument::Load(const QString& path) {
    using Problem = io::FileContents::Problem;
    const QString name = Shown(path);
    // The size is checked before reading, so one bounded read holds the whole file.
    const io::FileContents read = io::ReadRegularFile(path, kMaxDataFileBytes);
    // Every problem returns a description; only None goes on to Parse.
    switch (read.problem) {
        case Problem::None:
            break;
        case Problem::Missing:
            return Refused(QStringLiteral("%1 does not exist.").arg(name));
        case Problem::Folder:
            return Refused(QStringLiteral("%1 is a folder, not a data file.").arg(name));
        case Problem::NotRegular:
            // Devices and pipes: their size says nothing and reading them may never end.
            return Refused(QStringLiteral("%1 is not a regular file.").arg(name));
        case Problem::TooLarge:
        // Grew is reported the same way as TooLarge, with the size the read reported.
        case Problem::Grew:
            return Refused(TooLarge(name, read.size));
        case Problem::Unreadable:
            return Refused(QStringLiteral("cannot read %1: %2").arg(name, read.reason));
    }
    return Parse(read.bytes, name);
}

IniLoad IniDocument::Parse(const QByteArray& bytes, const QString& name) {
    // Parse can be called directly with any bytes, so the size is checked here as well.
    if (bytes.size() > kMaxDataFileBytes) {
        return Refused(TooLarge(name, bytes.size()));
    }
    IniLoad result;
    qsizetype start = 0;
    if (bytes.startsWith(kUtf8Mark)) {
        // The mark is skipped and remembered so that ToBytes writes it back.
        start = 3;
        result.document.utf8Mark_ = true;
    }
    qsizetype number = 0;
    while (start < bytes.size()) {
        // A line ends at LF, CR LF or a lone CR (old Mac editors): a file with CR line ends is
        // read line by line, not as one line that holds every key.
        const qsizetype limit = std::min(bytes.size(), start + kMaxDataFileLineLength + 1);
        // The scan stops at limit, one past the longest allowed line. A 5000-character line is
        // therefore scanned only to 4097 characters before being refused, without looking for its
        // end.
        qsizetype end = start;
        while (end < limit && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        // Lines are counted from 1 for the descriptions.
        ++number;
        if (end - start > kMaxDataFileLineLength) {
            return Refused(LineTooLong(name, number));
        }
        const QByteArray line = bytes.sliced(start, end - start);
        if (line.contains('\0')) {
            return Refused(QStringLiteral("%1 is not a data file: it holds binary data (line %2).")
                               .arg(name)
                               .arg(number));
        }
        // Latin-1 maps each byte to one character, so toLatin1 gives back the same bytes for lines
        // that are not changed.
        result.document.lines_.append(QString::fromLatin1(line));
        // CR LF skips two bytes and a lone CR or LF one. A file ending in a line break gives no
        // empty last line: "a\n" is one line, "a\n\nb" three, and an empty file none.
        if (end < bytes.size()) {
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        }
        start = end;
    }
    return result;
}

IniDocument::Range IniDocument::FindSection(const QString& section) const {
    Range range;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (!name) {
            continue;
        }
        // Once the section is found, the next header of any name ends it. A later section with the
        // same name is never reached.
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (SameName(*name, section)) {
            range.header = i;
        }
    }
    // No later header: the section, if found, runs to the end of the file.
    range.end = lines_.size();
    return range;
}

qsizetype IniDocument::FindKey(const Range& range, const QString& key) const {
    // Called only with a found section, so the scan starts right after its header.
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        const QString& line = lines_[i];
        // Skipping blank lines keeps them from matching an empty key.
        if (TrimBlanks(line).isEmpty()) {
            continue;
        }
        // A line without '=' has the whole line as its key; if it matches, Value finds no '=' and
        // gives "".
        if (SameName(KeyName(line), key)) {
            return i;
        }
    }
    return -1;
}

QString IniDocument::Value(const QString& section, const QString& key) const {
    const Range range = FindSection(section);
    if (range.header < 0) {
        return {};
    }
    const qsizetype index = FindKey(range, key);
    if (index < 0) {
        return {};
    }
    const QStringView line = lines_[index];
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) {
        return {};
    }
    // Cut to 60 characters before the ';' is looked for, so "  7F ; note" gives "7F", and a ';'
    // after the 60th character does not count.
    QStringView value = TrimBlanks(line.sliced(equals + 1)).left(kMaxIniValueLength);
    const qsizetype semicolon = value.indexOf(u';');
    if (semicolon >= 0) {
        value = TrimBlanks(value.first(semicolon));
    }
    return value.toString();
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = EntryLine(key, value);
    const Range range = FindSection(section);
    if (range.header < 0) {
        // A new section is appended at the very end, with no blank line before it.
        lines_.append(u'[' + section + u']');
        lines_.append(entry);
        return;
    }
    const qsizetype index = FindKey(range, key);
    if (index >= 0) {
        // The whole line is replaced, so the key takes the given spelling and anything after the
        // value is lost.
        lines_[index] = entry;
        return;
    }
    // After the section's last non-blank line, so blank lines before the next section stay there.
    qsizetype insertAt = range.end;
    // With a header at 0, "A=1" at 1, a blank at 2 and the next header at 3, end is 3 and insertAt
    // steps back to 2. The new key goes after "A=1", before the blank. An empty section takes it
    // right after its header.
    while (insertAt > range.header + 1 && TrimBlanks(lines_[insertAt - 1]).isEmpty()) {
        --insertAt;
    }
    lines_.insert(insertAt, entry);
}

QByteArray IniDocument::ToBytes() const {
    QByteArray bytes;
    if (utf8Mark_) {
        bytes += kUtf8Mark;
    }
    for (const QString& line : lines_) {
        bytes += line.toLatin1();
        // Every line, the last one included, ends with CR LF, whatever the file used before.
        bytes += "\r\n";
    }
    return bytes;
}

std::optional<QString> IniDocument::Save(const QString& path) const {
    // The failure description from io::SaveAtomically is prefixed with the file's shown name.
    if (const std::optional<QString> failed = io::SaveAtomically(path, ToBytes())) {
        return QStringLiteral("cannot write %1: %2").arg(Shown(path), *failed);
    }
    return std::nullopt;
}

QString ReadIniValue(const IniDocument& file, const QString& section, const QString& key) {
    return file.Value(section, key);
}

// Loads and parses the whole file on each call.
QString ReadIniValue(const QString& fileName, const QString& section, const QString& key) {
    const IniLoad load = IniDocument::Load(fileName);
    if (load.error) {
        return {};
    }
    return load.document.Value(section, key);
}

}  // namespace zv
