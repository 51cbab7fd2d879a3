#include "packaging/Completion.h"

#include "cli/Cli.h"
#include "cli/Command.h"
#include "packaging/Usage.h"
#include "stack/AdapterTable.h"

#include <QMap>
#include <QRegularExpression>

namespace zv::docs {

namespace {

QString Quoted(const QStringList& words) {
    return QLatin1Char('"') + words.join(QLatin1Char(' ')) + QLatin1Char('"');
}

// Bash that fills COMPREPLY for the word in $cur.
QString Completes(const Value& value) {
    switch (value.kind) {
        case Value::Kind::File:
            return value.extension.isEmpty() ? QStringLiteral("_filedir")
                                             : QStringLiteral("_filedir %1").arg(value.extension);
        case Value::Kind::Words:
            return QStringLiteral("COMPREPLY=($(compgen -W %1 -- \"$cur\"))")
                .arg(Quoted(value.words));
        case Value::Kind::Adapter:
            return QStringLiteral("_zv3840_adapter");
        case Value::Kind::None:
        case Value::Kind::Free:
            break;
    }
    return QStringLiteral(":");
}

// The adapter table: "sim", and "NAME:" with its setting ("serial:PORT[,pulse=rts|dtr|none]":
// a port, then ",pulse=" and its choices).
QString AdapterFunction() {
    QStringList names;
    QString cases;
    for (const zv::AdapterRow& row : zv::AdapterTable()) {
        if (!row.takesSetting) {
            names << row.name;
            continue;
        }
        names << row.name + QLatin1Char(':');
        const QString setting = row.form.section(QLatin1Char(':'), 1);
        static const QRegularExpression choices(QStringLiteral("\\[,(\\w+)=([\\w|]+)\\]"));
        QStringList extra;
        for (auto it = choices.globalMatch(setting); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (const QString& choice : m.captured(2).split(QLatin1Char('|'))) {
                extra << m.captured(1) + QLatin1Char('=') + choice;
            }
        }
        if (!extra.isEmpty()) {
            cases +=
                QStringLiteral(
                    "        %1:*,*)\n"
                    "            COMPREPLY=($(compgen -P \"${cur%,*},\" -W %2 -- \"${cur##*,}\"))\n"
                    "            ;;\n")
                    .arg(row.name, Quoted(extra));
        }
        if (setting.startsWith(QLatin1String("PORT"))) {
            cases += QStringLiteral(
                         "        %1:*)\n"
                         "            _zv3840_port %1: \"${cur#%1:}\"\n"
                         "            ;;\n")
                         .arg(row.name);
        }
    }
    return QStringLiteral(
               "# --adapter: the adapter table's names; NAME: and its setting.\n"
               "_zv3840_adapter()\n"
               "{\n"
               "    case $cur in\n"
               "%1"
               "        *)\n"
               "            COMPREPLY=($(compgen -W %2 -- \"$cur\"))\n"
               "            [[ ${#COMPREPLY[@]} -eq 1 && $COMPREPLY == *: ]] && compopt -o "
               "nospace\n"
               "            ;;\n"
               "    esac\n"
               "    _zv3840_trim\n"
               "}\n")
        .arg(cases, Quoted(names));
}

const char* kHelpers = R"(# A serial port: the USB and ACM ports there are, else any path.
_zv3840_port()
{
    local prefix=$1 rest=$2 ports=()
    if [[ -z $rest ]]; then
        local port
        for port in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
            [[ -e $port ]] && ports+=("$port")
        done
        ((${#ports[@]})) || ports=(/dev/)
        COMPREPLY=($(compgen -P "$prefix" -W "${ports[*]}" -- ""))
    else
        COMPREPLY=($(compgen -P "$prefix" -f -- "$rest"))
    fi
    [[ ${#COMPREPLY[@]} -eq 1 && -d ${COMPREPLY#"$prefix"} ]] && compopt -o nospace
}

# Bash replaces only the part of a word after its last ":" or "=" where those split words; the
# candidates are whole words.
_zv3840_trim()
{
    local breaks=${COMP_WORDBREAKS//[^:=]/}
    [[ -n $breaks && $cur == *[$breaks]* ]] || return 0
    local head=${cur%"${cur##*[$breaks]}"}
    COMPREPLY=("${COMPREPLY[@]#"$head"}")
}
)";

// One program's function: its options' values, then options or its words.
QString ProgramFunction(const QString& function, const std::vector<Option>& global,
                        const std::vector<zv::cli::CommandEntry>* commands) {
    // What follows each option that takes a value.
    QMap<QString, QString> valueCases;
    QStringList globalNames;
    auto take = [&](const Option& option) {
        if (option.value.kind != Value::Kind::None) {
            valueCases.insert(option.name, Completes(option.value));
        }
    };
    for (const Option& option : global) {
        globalNames << option.name;
        take(option);
    }
    QString commandCases;
    QStringList commandNames;
    if (commands != nullptr) {
        for (const zv::cli::CommandEntry& entry : *commands) {
            commandNames << entry.name;
            QStringList optionNames;
            for (const Option& option : UsageOptions(entry.usage)) {
                take(option);
            }
            for (const QString& name : entry.valueOptions) {
                optionNames << QStringLiteral("--") + name;
                if (!valueCases.contains(QStringLiteral("--") + name)) {
                    valueCases.insert(QStringLiteral("--") + name, QStringLiteral(":"));
                }
            }
            for (const QString& name : entry.flagOptions) {
                optionNames << QStringLiteral("--") + name;
            }
            // The words before the first option, as many as the command takes: one case per
            // place. An option may open a group ("(--key-file FILE | ...").
            QString places;
            int place = 0;
            for (const QString& token : entry.usage.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (place == entry.words || token.startsWith(QLatin1Char('[')) ||
                    token.startsWith(QLatin1Char('(')) || token.startsWith(QLatin1Char('-'))) {
                    break;
                }
                places += QStringLiteral("                %1) %2 ;;\n")
                              .arg(place++)
                              .arg(Completes(ValueOf(token)));
            }
            commandCases += QStringLiteral(
                                "        %1)\n"
                                "            options=%2\n"
                                "            [[ $cur == -* ]] && break\n"
                                "            case $place in\n"
                                "%3"
                                "            esac\n"
                                "            return\n"
                                "            ;;\n")
                                .arg(entry.name, Quoted(optionNames), places);
        }
    }
    QString valueSwitch;
    for (auto it = valueCases.cbegin(); it != valueCases.cend(); ++it) {
        valueSwitch +=
            QStringLiteral("        %1)\n            %2\n            return\n            ;;\n")
                .arg(it.key(), it.value());
    }
    const QString valueOptions = valueCases.keys().join(QLatin1Char('|'));
    QString body = QStringLiteral(
                       "%1()\n"
                       "{\n"
                       "    local cur prev words cword split\n"
                       "    _init_completion -s -n := || return\n"
                       "\n"
                       "    case $prev in\n"
                       "%2"
                       "    esac\n"
                       "    $split && return\n"
                       "\n")
                       .arg(function, valueSwitch);
    if (commands != nullptr) {
        body += QStringLiteral(
                    "    # The command is the first word that is neither an option nor its value.\n"
                    "    local i command= place=-1 options=\n"
                    "    for ((i = 1; i < cword; i++)); do\n"
                    "        case ${words[i]} in\n"
                    "            --*=*) ;;\n"
                    "            %1) ((i++)) ;;\n"
                    "            -*) ;;\n"
                    "            *) [[ -z $command ]] && command=${words[i]}; ((place++)) ;;\n"
                    "        esac\n"
                    "    done\n"
                    "    while [[ -n $command ]]; do\n"
                    "        case $command in\n"
                    "%2"
                    "        esac\n"
                    "        return\n"
                    "    done\n"
                    "    if [[ $cur == -* || -n $command ]]; then\n"
                    "        COMPREPLY=($(compgen -W \"%3 $options\" -- \"$cur\"))\n"
                    "    else\n"
                    "        COMPREPLY=($(compgen -W %4 -- \"$cur\"))\n"
                    "    fi\n"
                    "}\n")
                    .arg(valueOptions, commandCases, globalNames.join(QLatin1Char(' ')),
                         Quoted(commandNames));
    } else {
        body += QStringLiteral("    COMPREPLY=($(compgen -W %1 -- \"$cur\"))\n}\n")
                    .arg(Quoted(globalNames));
    }
    return body;
}

}  // namespace

QString CompletionScript(const QString& evalHelp, const QString& emuHelp) {
    std::vector<Option> cliOptions = UsageOptions(UsageLine(cli::HelpText()));
    for (const char* flag : {"--help", "--version"}) {
        cliOptions.push_back({QString::fromLatin1(flag), {}, {}});
    }

    QString script = QStringLiteral(
        "# bash completion for zv3840, zv3840-eval and zv3840-serial-emu            -*- "
        "shell-script -*-\n"
        "# Generated at build time from the programs' tables and --help; do not edit.\n\n");
    script +=
        QString::fromLatin1(kHelpers) + QLatin1Char('\n') + AdapterFunction() + QLatin1Char('\n');
    script += ProgramFunction(QStringLiteral("_zv3840"), cliOptions, &zv::cli::Commands()) +
              QStringLiteral("complete -F _zv3840 zv3840\n\n");
    script += ProgramFunction(QStringLiteral("_zv3840_eval"), QtOptions(evalHelp), nullptr) +
              QStringLiteral("complete -F _zv3840_eval zv3840-eval\n\n");
    script += ProgramFunction(QStringLiteral("_zv3840_serial_emu"), QtOptions(emuHelp), nullptr) +
              QStringLiteral("complete -F _zv3840_serial_emu zv3840-serial-emu\n\n");
    script += QStringLiteral("# ex: filetype=sh\n");

    return script;
}

}  // namespace zv::docs
