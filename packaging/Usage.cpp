/*
 * Reads what a program's usage text or --help says about its command line and turns each
 * placeholder into a Value that says what may be typed there. UsageLine pulls the one-line usage
 * out of a help text, UsageOptions walks that usage for "--" options, and QtOptions reads the
 * option lines that QCommandLineParser prints. Both pass an option's placeholder through
 * ValueAfter, which gives --adapter the Adapter kind and sends every other placeholder to ValueOf.
 * HelpOf gets such a help text by running the program with --help.
 */
#include "packaging/Usage.h"

#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace zv::docs {

namespace {

// "page0..page4" -> page0 page1 ... page4; anything else stays as it is.
QStringList Expanded(const QString& word) {
    // The backreference \1 makes both ends carry the same letters, so "page0..lock4" does not
    // match and stays a single word.
    static const QRegularExpression range(QStringLiteral("^([a-z]+)(\\d+)\\.\\.\\1(\\d+)$"));
    const QRegularExpressionMatch m = range.match(word);
    if (!m.hasMatch()) {
        return {word};
    }
    QStringList words;
    // "page0..page4" captures 0 and 4 and yields page0, page1, page2, page3, page4; when the first
    // number is larger than the second, the loop never runs and no word comes back.
    for (int i = m.captured(2).toInt(); i <= m.captured(3).toInt(); ++i) {
        words << m.captured(1) + QString::number(i);
    }
    return words;
}

// What follows the option: --adapter's forms come from the adapter table, not its placeholder.
Value ValueAfter(const QString& name, const QString& placeholder) {
    return name == QLatin1String("--adapter") ? Value{Value::Kind::Adapter, {}, {}}
                                              : ValueOf(placeholder);
}

}  // namespace

Value ValueOf(const QString& placeholder) {
    Value value;
    QString text = placeholder;
    // Dropping brackets and angle brackets lets "<FILE>" from QCommandLineParser and "[FILE]" from
    // a usage match the same way as a bare FILE.
    text.remove(QRegularExpression(QStringLiteral("[\\[\\]<>]")));
    // "TRACE|-": a file, or "-" for standard input.
    static const QRegularExpression file(QStringLiteral("^(FILE|TRACE|OUT)(\\.(\\w+))?(\\|-)?$"));
    // The match runs on upper case so that "FILE.eep" reads as "FILE.EEP"; group 3 is "EEP", which
    // is lowered to "eep". A placeholder without a dot, such as "TRACE|-", gets no extension.
    if (const QRegularExpressionMatch m = file.match(text.toUpper()); m.hasMatch()) {
        value.kind = Value::Kind::File;
        value.extension = placeholder.contains(QLatin1Char('.')) ? m.captured(3).toLower() : "";
        return value;
    }
    // All-capital text that names no file, such as "N" or "HEX32", is free text, and nothing is
    // completed for it.
    if (text == text.toUpper()) {
        value.kind = Value::Kind::Free;
        return value;
    }
    value.kind = Value::Kind::Words;
    // "otp|eeprom|status" becomes three words, and each piece may expand as a range; empty pieces
    // between bars are skipped.
    for (const QString& word : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        value.words << Expanded(word);
    }
    return value;
}

std::vector<Option> UsageOptions(const QString& usage) {
    std::vector<Option> options;
    const QStringList tokens =
        usage.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString token = tokens[i];
        // Group openers come off the front, so "[--trace" and "(--key-file" are read as options.
        while (token.startsWith(QLatin1Char('[')) || token.startsWith(QLatin1Char('('))) {
            token.remove(0, 1);
        }
        if (!token.startsWith(QLatin1String("--"))) {
            continue;
        }
        // "[--json]" closes with the option; "[--trace FILE]" and "--adapter sim|..." go on.
        const bool closed = token.endsWith(QLatin1Char(']'));
        while (token.endsWith(QLatin1Char(']'))) {
            token.chop(1);
        }
        Option option{token, {}, {}};
        // The next token is the placeholder unless it is a bar, another option or an optional
        // group, in which case this option is a flag.
        const QString next = i + 1 < tokens.size() ? tokens[i + 1] : QString();
        if (!closed && !next.isEmpty() && next != QLatin1String("|") &&
            !next.startsWith(QLatin1Char('-')) && !next.startsWith(QLatin1Char('['))) {
            option.placeholder = next;
            // A trailing closer is chopped only while closers outnumber openers, so closers that
            // end the enclosing group go and balanced ones stay. "FILE)]" becomes "FILE)" and then
            // "FILE", while "serial:PORT[,pulse=rts]" keeps its bracket.
            for (const auto& [open, close] : {std::pair{u'[', u']'}, std::pair{u'(', u')'}}) {
                while (option.placeholder.endsWith(QChar(close)) &&
                       option.placeholder.count(QChar(open)) <
                           option.placeholder.count(QChar(close))) {
                    option.placeholder.chop(1);
                }
            }
            option.value = ValueAfter(option.name, option.placeholder);
        }
        options.push_back(option);
    }
    return options;
}

std::vector<Option> QtOptions(const QString& help) {
    std::vector<Option> options;
    static const QRegularExpression line(
        QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)(?: (<[\\w-]+>))?"));
    for (const QString& text : help.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) {
            continue;
        }
        Option option{m.captured(1), m.captured(2), {}};
        // A flag has no "<...>" and keeps Kind::None, so the completion writes no value case for
        // it.
        if (!m.captured(2).isEmpty()) {
            option.value = ValueAfter(option.name, option.placeholder);
        }
        options.push_back(option);
    }
    return options;
}

QString HelpOf(const QString& program) {
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    // A start failure, a crash, a nonzero exit or running past 60 seconds all give an empty text,
    // with the program's stderr quoted in the message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "zv3840-completion: %s --help failed: %s\n", qPrintable(program),
                     qPrintable(process.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString UsageLine(const QString& help) {
    if (!help.startsWith(QLatin1String("Usage: "))) {
        return {};
    }
    // The usage runs up to the first blank line. mid(7) drops "Usage: ", and simplified joins the
    // usage's wrapped lines into one line with single spaces.
    return help.section(QStringLiteral("\n\n"), 0, 0).mid(7).simplified();
}

}  // namespace zv::docs
