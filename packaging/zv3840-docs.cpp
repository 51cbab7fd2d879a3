// zv3840-docs: what the build makes from the programs' own tables and --help, so that it cannot
// drift from them:
//   zv3840-docs completion OUT ZV3840_EVAL ZV3840_SERIAL_EMU   the bash completion
//   zv3840-docs manpage OUT VERSION DATE                       zv3840's manual page
#include "packaging/Completion.h"
#include "packaging/ManPage.h"
#include "packaging/Usage.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

int Write(const QString& path, const QString& text) {
    if (text.isEmpty()) {
        std::fprintf(stderr, "zv3840-docs: nothing to write to %s\n", qPrintable(path));
        return 1;
    }
    QFile out(path);
    const QByteArray bytes = text.toUtf8();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush()) {
        std::fprintf(stderr, "zv3840-docs: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == QLatin1String("completion")) {
        const QString evalHelp = zv::docs::HelpOf(args[3]);
        const QString emuHelp = zv::docs::HelpOf(args[4]);
        if (evalHelp.isEmpty() || emuHelp.isEmpty()) {
            return 1;
        }
        return Write(args[2], zv::docs::CompletionScript(evalHelp, emuHelp));
    }
    if (args.size() == 5 && args[1] == QLatin1String("manpage")) {
        return Write(args[2], zv::docs::CliManPage(args[3], args[4]));
    }
    std::fprintf(stderr,
                 "usage: zv3840-docs completion OUT ZV3840_EVAL ZV3840_SERIAL_EMU\n"
                 "       zv3840-docs manpage OUT VERSION DATE\n");
    return 2;
}
