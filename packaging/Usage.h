#pragma once

// What the programs' own tables and --help say about their command lines, read for the bash
// completion and the manual page that are made from them at build time.

#include <QString>
#include <QStringList>

#include <vector>

namespace zv::docs {

// What may follow an option or stand in a command's place, as the help writes it.
struct Value {
    enum class Kind { None, Free, File, Words, Adapter };
    Kind kind = Kind::None;
    QString extension;  // File: only names with it (and folders)
    QStringList words;  // Words
};

struct Option {
    QString name;         // "--trace"
    QString placeholder;  // "FILE", as the help writes it; empty for a flag
    Value value;
};

// A placeholder of the help: FILE, TRACE, FILE.eep and OUT.vcd name files; other capitals (N,
// ROMID, HEX32) are free text; lower case are the words themselves ("otp|eeprom|status",
// "page0..page4" for page0 to page4).
Value ValueOf(const QString& placeholder);

// "--name PLACEHOLDER" and "--name" in a usage text, in order.
std::vector<Option> UsageOptions(const QString& usage);

// The options of a program whose --help QCommandLineParser wrote ("  -h, --help",
// "  --state <FILE>  ...").
std::vector<Option> QtOptions(const QString& help);

// The usage in a --help text: from "Usage:" to the first empty line, on one line.
QString UsageLine(const QString& help);

// program --help as it prints it; empty, with a message on stderr, when it fails.
QString HelpOf(const QString& program);

}  // namespace zv::docs
