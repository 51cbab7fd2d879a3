#include "app/Tool.h"

#include "link/BusSession.h"
#include "link/StopSignals.h"
#include "link/Trace.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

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
    if (const int fd = stop::NotifierFd(); fd >= 0) {
        stopSignals_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(stopSignals_.get(), &QSocketNotifier::activated, &window_, [this, fd] {
            char bytes[16];
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            Close();
        });
    }
}

Tool::~Tool() = default;

int Tool::Run() {
    about_.show();
    QCoreApplication::processEvents();
    if (!window_.Load()) {
        return Finish(1);
    }
    messages_.SetParent(&window_);
    window_.show();
    return Finish(QApplication::exec());
}

int Tool::Finish(int code) {
    if (Trace* trace = stack_.bus().trace()) {
        trace->SetFailureHandler([](const QString& text) {
            std::fprintf(stderr, "zv3840-eval: %s\n", qPrintable(text));
        });
        trace->Flush();
    }
    const int signal = *stop::Requested();
    return signal != 0 ? 128 + signal : code;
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
