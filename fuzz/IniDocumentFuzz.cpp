// The INI reader and writer on any file content: a refused text leaves an empty document, an
// accepted one holds the file's lines exactly; values read have their documented form; a value
// written reads back, changes nothing else, and survives serialising and parsing again.
#include "files/DataFiles.h"
#include "files/IniDocument.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <utility>

namespace {

using zv::IniDocument;
using zv::fuzz::Shown;

const QString kName = QStringLiteral("fuzz.otp");

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The file's lines as a plain split: a leading UTF-8 byte-order mark dropped, then at LF, CR LF
// or a lone CR, a last line without a line end kept.
QStringList SplitLines(const QByteArray& bytes) {
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QStringList lines;
    QList<QByteArray> parts = text.split('\n');
    if (parts.last().isEmpty()) {
        parts.removeLast();
    }
    for (const QByteArray& part : parts) {
        lines << QString::fromLatin1(part);
    }
    return lines;
}

// What makes a text not a data file: too large, a NUL byte, or a line too long.
bool IsRefusable(const QByteArray& bytes) {
    if (bytes.size() > zv::kMaxDataFileBytes || bytes.contains('\0')) {
        return true;
    }
    const QStringList lines = SplitLines(bytes);
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.size() > zv::kMaxDataFileLineLength;
    });
}

void CheckValueForm(const QString& section, const QString& key, const QString& value) {
    const auto where = [&] {
        return QStringLiteral("[%1] %2 = %3").arg(Shown(section), Shown(key), Shown(value));
    };
    ZV_FUZZ_CHECK(value.size() <= zv::kMaxIniValueLength, where());
    ZV_FUZZ_CHECK(!value.contains(u';') && !value.contains(u'\n'), where());
    ZV_FUZZ_CHECK(value.isEmpty() || !IsBlank(value.front()), where());
    // Cutting at 60 characters may end the value on a blank; nothing else does.
    ZV_FUZZ_CHECK(
        value.isEmpty() || !IsBlank(value.back()) || value.size() == zv::kMaxIniValueLength,
        where());
}

// Section and key names to read: the data files' own, and some that the document holds.
std::vector<std::pair<QString, QString>> NamesToRead(const IniDocument& doc) {
    std::vector<std::pair<QString, QString>> names{
        {zv::kDeviceSection, zv::kDeviceNameKey},  {zv::kOtpSection, QStringLiteral("0")},
        {zv::kOtpSection, QStringLiteral("7F")},   {zv::kPage4Section, QStringLiteral("1f")},
        {zv::kEepromSection, QStringLiteral("F")}, {QString(), QString()},
    };
    QString section;
    for (const QString& line : doc.Lines()) {
        if (names.size() >= 16) {
            break;
        }
        const QString trimmed = line.trimmed();
        const qsizetype close = trimmed.indexOf(u']');
        if (trimmed.startsWith(u'[') && close > 0) {
            section = trimmed.mid(1, close - 1).trimmed();
            names.emplace_back(section, QStringLiteral("0"));
        } else if (!trimmed.isEmpty()) {
            names.emplace_back(section, line.section(u'=', 0, 0).trimmed());
        }
    }
    return names;
}

// A value as the tables write them: printable, no ';', no outer blanks, within 60 characters.
QString CleanValue(const QByteArray& bytes) {
    QString value;
    for (const char b : bytes.first(std::min<qsizetype>(bytes.size(), 24))) {
        const char c = static_cast<char>(0x21 + static_cast<unsigned char>(b) % 0x5E);
        value += QLatin1Char(c == ';' ? ':' : c);
    }
    return value;
}

// After a write, the lines are the old ones with the key's line replaced, or with the entry
// inserted, or with a section header and the entry appended.
void CheckOnlyEntryChanged(const QStringList& before, const QStringList& after,
                           const QString& entry, const QString& header) {
    QStringList rest = after;
    const auto where = [&] { return QStringLiteral("entry %1").arg(Shown(entry)); };
    if (after.size() == before.size()) {
        qsizetype changed = -1;
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                ZV_FUZZ_CHECK(changed < 0, where());
                changed = i;
            }
        }
        ZV_FUZZ_CHECK(changed < 0 || after[changed] == entry, where());
        return;
    }
    if (after.size() == before.size() + 1) {
        qsizetype at = 0;
        while (at < before.size() && after[at] == before[at]) {
            ++at;
        }
        ZV_FUZZ_CHECK(after[at] == entry, where());
        rest.removeAt(at);
        ZV_FUZZ_CHECK(rest == before, where());
        return;
    }
    ZV_FUZZ_CHECK(after.size() == before.size() + 2, where());
    ZV_FUZZ_CHECK(after.last() == entry && after[after.size() - 2] == header, where());
    ZV_FUZZ_CHECK(after.first(before.size()) == before, where());
}

void CheckWrite(IniDocument doc, const QString& section, const QString& key, const QString& value) {
    const QStringList before = doc.Lines();
    doc.SetValue(section, key, value);
    const auto where = [&] {
        return QStringLiteral("[%1] %2 = %3").arg(Shown(section), Shown(key), Shown(value));
    };
    ZV_FUZZ_CHECK(zv::ReadIniValue(doc, section, key) == value, where());
    CheckOnlyEntryChanged(before, doc.Lines(), key + u'=' + value, u'[' + section + u']');

    const QByteArray bytes = doc.ToBytes();
    ZV_FUZZ_CHECK(bytes.endsWith("\r\n"), where());
    const zv::IniLoad again = IniDocument::Parse(bytes, kName);
    ZV_FUZZ_CHECK(!again.error, again.error.value_or(QString()));
    ZV_FUZZ_CHECK(again.document.Lines() == doc.Lines(), where());
    ZV_FUZZ_CHECK(zv::ReadIniValue(again.document, section, key) == value, where());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zv::fuzz::Bytes(data, size);
    const zv::IniLoad load = IniDocument::Parse(bytes, kName);
    ZV_FUZZ_CHECK(load.error.has_value() == IsRefusable(bytes),
                  load.error.value_or(QStringLiteral("accepted")));
    if (load.error) {
        ZV_FUZZ_CHECK(load.document.Lines().isEmpty(), *load.error);
        ZV_FUZZ_CHECK(load.error->startsWith(kName + QStringLiteral(" is not a data file: ")),
                      *load.error);
        return 0;
    }
    const IniDocument& doc = load.document;
    ZV_FUZZ_CHECK(doc.Lines() == SplitLines(bytes), QStringLiteral("lines differ from the file"));

    const auto names = NamesToRead(doc);
    for (const auto& [section, key] : names) {
        CheckValueForm(section, key, zv::ReadIniValue(doc, section, key));
    }

    // Write into a section and key the input picks: its own or the data files'.
    const std::size_t pick = size == 0 ? 0 : data[size - 1] % names.size();
    const auto& [section, key] = names[pick];
    // Names of the tool's own form: a key that opens with '[' could read as a header, and line
    // breaks in a key are written as blanks.
    const bool writable =
        !key.isEmpty() && !key.startsWith(u'[') && !key.contains(u'\r') && !section.isEmpty();
    if (writable) {
        CheckWrite(doc, section, key, CleanValue(bytes));
        CheckWrite(doc, section, key, QString());
    }
    CheckWrite(doc, zv::kOtpSection, QStringLiteral("7F"), CleanValue(bytes));
    return 0;
}
