#include "app/Tool.h"
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "stack/CommandLine.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace zv::bench {

namespace {

// Notes when the window is first shown and then ends the program's event loop, as a user
// closing it at once would.
class ShownWatch final : public QObject {
public:
    double shownAt = -1.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && shownAt < 0.0) {
            shownAt = WallSeconds();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The splash stays up this long while the window loads.
constexpr double kSplashWait = 1.0;

}  // namespace

void RunStartupFigures(Report& report) {
    const CommandLine commandLine = ParseCommandLine(
        {QStringLiteral("zv3840-eval"), QStringLiteral("--adapter"), QStringLiteral("sim")});
    if (commandLine.outcome != CommandLine::Outcome::Run) {
        report.Failure(QStringLiteral("startup"), commandLine.text);
        return;
    }
    // A message box during start-up would wait for a click that never comes.
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
        stuck = true;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
        QCoreApplication::quit();
    });
    watchdog.start(20000);

    // As main() does, from the program's objects to the window shown.
    const double start = WallSeconds();
    Tool tool(commandLine.options, nullptr);
    ShownWatch watch;
    tool.window().installEventFilter(&watch);
    const int code = tool.Run();
    watchdog.stop();
    const double rss = ResidentMegabytes();

    if (stuck || code != 0 || watch.shownAt < 0.0) {
        report.Failure(
            QStringLiteral("startup"),
            QStringLiteral("the main window was not shown (exit code %1%2)")
                .arg(code)
                .arg(stuck ? QStringLiteral(", stopped waiting after 20 s") : QString()));
        return;
    }
    report.Figure(QStringLiteral("startup.window_shown_less_splash"),
                  (watch.shownAt - start - kSplashWait) * 1e3, QStringLiteral("ms"), 1);
    if (rss >= 0.0) {
        report.Figure(QStringLiteral("startup.resident_memory"), rss, QStringLiteral("MB"), 1);
    } else {
        report.Note(QStringLiteral("resident memory: /proc/self/status could not be read"));
    }
}

}  // namespace zv::bench
