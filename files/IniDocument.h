#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zv {

// What a data file may be. A real .otp file is about 2 KB and its longest line under 80
// characters; anything far beyond that is not one of ours, and refusing it early keeps a mistaken
// choice of file (a disk image, a log) from being read into memory.
inline constexpr qint64 kMaxDataFileBytes = 1024 * 1024;
inline constexpr int kMaxDataFileLineLength = 4096;

// At most this many characters of a value are read.
inline constexpr int kMaxIniValueLength = 60;

struct IniLoad;

// A private-profile (INI) text file held in memory as its lines, so that a save writes the file
// once and keeps every line it does not change.
//
// Reading: section and key names match without regard to case; the value is the text after the
// first '=', without leading and trailing blanks, at most its first 60 characters, and of those
// only the part before the first ';' (trimmed again). A missing section or key gives "". The first
// matching section and the first matching key in it count.
//
// Writing (SetValue): a key that exists in its section has its line replaced in place; a new key
// goes at the end of its section (after its last non-blank line); a new section goes at the end
// of the file, its name in brackets, then the key. Nothing else changes.
//
// Bytes are taken as Latin-1 both ways, so lines that are not touched are written back byte for
// byte; every line is written with CR LF. Lines may end in LF, CR LF or a lone CR. A UTF-8
// byte-order mark at the start is no part of the first line, and is written back on save.
class IniDocument {
public:
    // Reads a file line by line. Refuses, with a description, anything that cannot be a data
    // file: a missing file, a folder or other non-regular file, more than kMaxDataFileBytes, a
    // NUL byte, a line longer than kMaxDataFileLineLength. The size is checked before reading and
    // reading stops at the first problem, so a huge file is never held in memory.
    static IniLoad Load(const QString& path);

    // The same checks and parsing for text already in memory; name is used in descriptions.
    static IniLoad Parse(const QByteArray& bytes, const QString& name = QStringLiteral("the file"));

    QString Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);

    // The whole file: the byte-order mark if the file read had one, every line followed by CR LF.
    QByteArray ToBytes() const;

    // Writes ToBytes() atomically (io::SaveAtomically): afterwards the file is either the old one
    // or the complete new one, on the disk. Returns the failure's description, or nothing on
    // success.
    [[nodiscard]] std::optional<QString> Save(const QString& path) const;

    const QStringList& Lines() const { return lines_; }

private:
    struct Range {
        qsizetype header = -1;  // -1: no such section
        qsizetype end = 0;      // one past the section's last line
    };
    Range FindSection(const QString& section) const;
    qsizetype FindKey(const Range& range, const QString& key) const;

    QStringList lines_;
    bool utf8Mark_ = false;
};

// Result of IniDocument::Load and Parse: the document, or the reason it was refused (the
// document is then empty).
struct IniLoad {
    IniDocument document;
    std::optional<QString> error;
};

// The profile reader of the data files and the comparison.
QString ReadIniValue(const IniDocument& file, const QString& section, const QString& key);

// The same straight from a file. Never changes the file; a missing file, or one that is refused
// as not a data file, reads as empty texts. Callers that read many keys load the document once.
QString ReadIniValue(const QString& fileName, const QString& section, const QString& key);

}  // namespace zv
