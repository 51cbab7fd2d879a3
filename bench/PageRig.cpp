#include "bench/PageRig.h"

#include "pages/AuthPage.h"
#include "pages/DataPage.h"
#include "pages/KeyPgmPage.h"
#include "pages/StatusPage.h"
#include "testing/Simulated.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <stdexcept>

namespace zv::bench {

PageRig::PageRig(Clock& programClock, std::optional<int> serialLatencyMs)
    : clock(programClock),
      simulation_(testing::MakeSimulation()),
      serial_(serialLatencyMs ? std::make_unique<SerialLink>(simulation_->bus(), *serialLatencyMs)
                              : nullptr),
      stack_(clock, messages, serial_ ? serial_->adapter() : simulation_->adapter()),
      bus(stack_.bus()),
      context(PageContextOf(stack_, report)) {
    QString problem;
    if (!stack_.OpenAdapter(&problem)) {
        throw std::runtime_error("the adapter did not open: " + problem.toStdString());
    }
    bus.AddListener(&waits);
    data = new DataPage(context);
    status = new StatusPage(context);
    auth = new AuthPage(context);
    keys = new KeyPgmPage(context, *auth);
    window.addTab(data, QStringLiteral("DATA"));
    window.addTab(status, QStringLiteral("STATUS"));
    window.addTab(auth, QStringLiteral("AUTH"));
    window.addTab(keys, QStringLiteral("KEY PGM"));
    window.resize(760, 600);
    window.show();
    Settle();
}

PageRig::~PageRig() = default;

void PageRig::Show(QWidget* page) {
    window.setCurrentWidget(page);
    Settle();
}

void PageRig::Settle() {
    // Qt paints a window (a page brought to the front) in full a few ms after the change, on a
    // timer; an engineer's window has long been painted when a button is clicked, so that paint
    // must not land in the measured click. A short wait in the event loop lets it happen here.
    if (!QTest::qWaitForWindowExposed(&window)) {
        throw std::runtime_error("the window was not shown");
    }
    clock.Wait(0.05);
}

QAbstractButton* PageRig::Button(QWidget* page, const char* name) {
    auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (button == nullptr) {
        throw std::runtime_error(std::string("no button ") + name);
    }
    return button;
}

Span PageRig::Click(QWidget* page, const char* name) {
    Show(page);
    QAbstractButton* button = Button(page, name);
    const double waits0 = waits.seconds();
    Span span = Measure(clock, [&] {
        if (onClickStart) {
            onClickStart();
        }
        button->click();
        if (onClickEnd) {
            onClickEnd();
        }
    });
    span.waits = waits.seconds() - waits0;
    return span;
}

std::optional<QString> PageRig::Problem() const {
    if (!messages.shown.empty()) {
        QStringList shown;
        for (const auto& box : messages.shown) {
            shown << box.kind + QStringLiteral(" \"") + box.text + QStringLiteral("\"");
        }
        return QStringLiteral("message box: ") + shown.join(QStringLiteral(" | "));
    }
    if (messages.beeps > 0) {
        return QStringLiteral("refused with a beep");
    }
    return std::nullopt;
}

}  // namespace zv::bench
