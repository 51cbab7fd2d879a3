#include "packaging/ManPage.h"

#include "cli/Cli.h"
#include "cli/Command.h"
#include "packaging/Usage.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace zv::docs {

namespace {

// Text as roff reads it literally: backslashes and minus signs escaped, no control lines.
QString Escaped(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    out.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\''))) {
        out.prepend(QStringLiteral("\\&"));
    }
    return out;
}

// A usage as manual pages write one: what is typed as it stands in bold, placeholders in
// italics, brackets and bars plain.
QString Usage(const QString& usage) {
    static const QRegularExpression plain(QStringLiteral("[\\[\\]|\\s]+"));
    static const QRegularExpression placeholder(QStringLiteral("[A-Z][A-Z0-9_]*(\\.[a-z]+)?"));
    QString out;
    auto typed = [&out](const QString& text) {
        if (!text.isEmpty()) {
            out += QStringLiteral("\\fB%1\\fR").arg(Escaped(text));
        }
    };
    auto word = [&](const QString& text) {
        qsizetype at = 0;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            typed(text.mid(at, m.capturedStart() - at));
            out += QStringLiteral("\\fI%1\\fR").arg(Escaped(m.captured()));
            at = m.capturedEnd();
        }
        typed(text.mid(at));
    };
    qsizetype at = 0;
    for (auto it = plain.globalMatch(usage); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        word(usage.mid(at, m.capturedStart() - at));
        out += m.captured();
        at = m.capturedEnd();
    }
    word(usage.mid(at));
    return out;
}

// The help's paragraphs after the usage, up to its first heading ("Commands:").
QStringList Description(const QString& help) {
    QStringList paragraphs;
    const QStringList blocks = help.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        const QString block = blocks[i].trimmed();
        if (block.section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1Char(':'))) {
            break;
        }
        paragraphs << block.simplified();
    }
    return paragraphs;
}

}  // namespace

QString CliManPage(const QString& version, const QString& date) {
    const QString help = cli::HelpText();
    const QString usage = UsageLine(help);
    if (usage.isEmpty()) {
        return {};
    }
    QString page = QStringLiteral(
                       ".\\\" Generated at build time from zv3840's command table and --help; "
                       "do not edit.\n"
                       ".TH ZV3840 1 \"%1\" \"zv3840 %2\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "zv3840 \\- command line of the zv3840 evaluation tool\n"
                       ".SH SYNOPSIS\n"
                       ".B zv3840\n"
                       "%3\n"
                       ".SH DESCRIPTION\n")
                       .arg(QLocale::c().toString(QDate::fromString(date, Qt::ISODate),
                                                  QStringLiteral("MMMM yyyy")),
                            version, Usage(usage.section(QLatin1Char(' '), 1)));
    for (const QString& paragraph : Description(help)) {
        page += Escaped(paragraph) + QStringLiteral("\n.PP\n");
    }
    page += QStringLiteral(".SH COMMANDS\n");
    for (const cli::CommandEntry& entry : cli::Commands()) {
        page += QStringLiteral(".TP\n%1\n%2\n")
                    .arg(Usage(cli::UsageText(entry)), Escaped(entry.summary.simplified()));
    }
    page += QStringLiteral(
        ".SH SEE ALSO\n"
        ".BR zv3840\\-eval (1),\n"
        ".BR zv3840\\-serial\\-emu (1).\n"
        "The JSON records, exit statuses and a production flow are described in the tool's\n"
        "README.\n");
    return page;
}

}  // namespace zv::docs
