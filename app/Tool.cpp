#include "app/Tool.h"

#include <QApplication>

namespace zv {

Tool::Tool(const Options& options, QIODevice* traceOut)
    : stack_(clock_, messages_, std::make_unique<AdapterChoice>(options), traceOut),
      about_(messages_),
      window_(stack_, about_) {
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

void Tool::Close() {
    // A command waiting in SettleDelay stops at once instead of running on after the window.
    clock_.Abort();
    about_.hide();
    QCoreApplication::quit();
}

}  // namespace zv
