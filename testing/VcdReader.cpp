/*
 * Reads a VCD by flattening it into space-separated tokens and walking them once. Keyword tokens
 * open sections that are read up to $end, '#' tokens set the current time, and any other token is
 * a one-bit value change. Each $var maps its identifier code to a signal name and creates an empty
 * wire, so a declared signal with no changes still appears. The first token it refuses ends the
 * reading, with its message in *error.
 */
#include "testing/VcdReader.h"

#include <QList>

namespace zv::testing {

std::optional<VcdDump> ReadVcd(const QByteArray& text, QString* error) {
    // simplified() turns every run of whitespace, line ends included, into one space, so no token
    // holds a blank.
    const QList<QByteArray> tokens = text.simplified().split(' ');
    VcdDump dump;
    std::map<QByteArray, QString> names;  // identifier -> signal name
    long long now = -1;
    auto fail = [&](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    // Everything up to the next $end.
    auto section = [&](qsizetype& i) {
        QList<QByteArray> words;
        // This leaves i on the $end, which the main loop's ++i steps over; with no $end, i runs to
        // the last token.
        for (++i; i < tokens.size() && tokens[i] != "$end"; ++i) {
            words << tokens[i];
        }
        return words;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray& token = tokens[i];
        if (token.isEmpty()) {
            continue;
        }
        if (token == "$timescale") {
            dump.timescale = QString::fromLatin1(section(i).join());
        } else if (token == "$var") {
            const QList<QByteArray> var = section(i);
            // A $var reads as type, width, identifier code and name; for example "wire 1 ! clk"
            // maps "!" to "clk".
            if (var.size() < 4 || var[1] != "1") {
                return fail(QStringLiteral("only one-bit variables are read: %1")
                                .arg(QString::fromLatin1(var.join(' '))));
            }
            names[var[2]] = QString::fromLatin1(var[3]);
            dump.wires[QString::fromLatin1(var[3])];
        } else if (token == "$dumpvars" || token == "$end" || token == "$enddefinitions") {
            // Value changes follow (or the section is closed); read them as they come.
        } else if (token.startsWith('$')) {
            section(i);  // $date, $version, $comment, $scope, $upscope ...
        } else if (token.startsWith('#')) {
            bool ok = false;
            const long long time = token.mid(1).toLongLong(&ok);
            if (!ok || time < now) {
                return fail(
                    QStringLiteral("bad or backward time %1").arg(QString::fromLatin1(token)));
            }
            now = time;
            dump.end = time;
        } else {
            const char value = static_cast<char>(QChar::fromLatin1(token[0]).toLower().toLatin1());
            const auto name = names.find(token.mid(1));
            // Refuses a change seen before any time stamp (now is still -1), an unknown
            // identifier, or a value other than 0, 1, x or z; upper-case X and Z pass through
            // toLower.
            if (QByteArray("01xz").indexOf(value) < 0 || name == names.end() || now < 0) {
                return fail(
                    QStringLiteral("not a scalar change: %1").arg(QString::fromLatin1(token)));
            }
            dump.wires[name->second].push_back({now, value});
        }
    }
    return dump;
}

}  // namespace zv::testing
