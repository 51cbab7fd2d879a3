#include "app/Tool.h"

#include "link/BusSession.h"
#include "link/Trace.h"

#include <QApplication>
#include <QTimer>

namespace zv {

Tool::Tool(const Options& options, QIODevice* traceOut)
    : Tool(std::make_unique<AdapterChoice>(options), traceOut) {}

Tool::Tool(std::unique_ptr<AdapterChoice> adapters, QIODevice* traceOut)
    : stack_(clock_, messages_, std::move(adapters), traceOut),
      about_(messages_),
      window_(stack_, about_) {
    if (Trace* trace = stack_.bus().trace()) {
        trace->SetFailureHandler([this](const QString& text) { ReportWhenIdle(text); });
    }
    // The program ends with the main window, not with whichever window happens to close last
    // (the splash may be the only one shown while loading).
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window_, &MainWindow::closing, &window_, [this] { Close(); });
}

int Tool::Run() {
    about_.show();
    QCoreApplication::processEvents();
    if (!window_.Load()) {
        return 1;
    }
    messages_.SetParent(&window_);
    window_.show();
    return QApplication::exec();
}

void Tool::ReportWhenIdle(const QString& text) {
    // Polled rather than hooked into the commands: this happens at most once per run.
    QTimer::singleShot(stack_.session().Busy() ? 100 : 0, &window_, [this, text] {
        if (stack_.session().Busy()) {
            ReportWhenIdle(text);
        } else {
            messages_.Inform(text);
        }
    });
}

void Tool::Close() {
    // A command waiting in SettleDelay stops at once instead of running on after the window.
    clock_.Abort();
    about_.hide();
    QCoreApplication::quit();
}

}  // namespace zv
