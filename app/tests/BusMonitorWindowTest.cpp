// The bus monitor window on the simulated adapter, opened from the main window.

#include "app/AboutBox.h"
#include "app/BusMonitorModel.h"
#include "app/BusMonitorWindow.h"
#include "app/MainWindow.h"
#include "device/Device.h"
#include "link/Bus.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "monitor/Transaction.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "stack/BusStack.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/Simulated.h"
#include "testing/VcdReader.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace zv {
namespace {

using monitor::Column;
using testing::RecordingMessages;

constexpr int kRomColumn = static_cast<int>(Column::Rom);
constexpr int kResultColumn = static_cast<int>(Column::Result);

class BusMonitorWindowTest : public ::testing::Test {
protected:
    // The device answers the first ten adapter operations (one Read ID) and then leaves.
    static sim::FaultOptions Leaving() {
        sim::FaultOptions faults;
        faults.leaveAfterOps = 10;
        return faults;
    }

    BusMonitorWindowTest()
        : simulation(testing::MakeSimulation()),
          stack(clock, messages,
                std::make_unique<AdapterChoice>(
                    sim::MakeFaultAdapter(simulation->adapter(), Leaving()))),
          about(messages),
          window(stack, about) {
        about.show();
        EXPECT_TRUE(window.Load());
        window.show();
    }

    BusMonitorWindow& OpenMonitor() {
        window.findChild<QAction*>(QStringLiteral("mnuBusMonitor"))->trigger();
        BusMonitorWindow* monitor = window.busMonitor();
        EXPECT_TRUE(monitor->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(monitor));
        return *monitor;
    }
    void ClickReadId() { window.findChild<QAbstractButton*>(QStringLiteral("Command11"))->click(); }
    void ClickReadEeprom() {
        window.ClickTab(1);
        window.findChild<QAbstractButton*>(QStringLiteral("cmdReadEeprom"))->click();
    }
    // What the view shows: the text of a cell of top-level row r.
    static QString Cell(BusMonitorWindow& m, int r, int column) {
        return m.view()->model()->index(r, column).data().toString();
    }
    // The row whose ROM command or command cell starts with text, or -1.
    static int FindRow(BusMonitorWindow& m, const QString& text) {
        for (int r = 0; r < m.shownRows(); ++r) {
            if (Cell(m, r, kRomColumn).startsWith(text) ||
                Cell(m, r, static_cast<int>(Column::Command)).startsWith(text)) {
                return r;
            }
        }
        return -1;
    }

    std::unique_ptr<sim::Simulation> simulation;
    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack;
    AboutBox about;
    MainWindow window;
};

TEST_F(BusMonitorWindowTest, ShowsTheRowsOfAReadIdAndOfAFailingRead) {
    BusMonitorWindow& monitor = OpenMonitor();
    ClickReadId();
    ClickReadEeprom();
    EXPECT_EQ(messages.texts(),
              QStringList({"CRC did not match for Read EEPROM Command and Address."}));
    // The rows come in a batch, on a timer; no waiting on real time here.
    monitor.model().Flush();

    const int readId = FindRow(monitor, "Read ROM");
    ASSERT_GE(readId, 0);
    EXPECT_EQ(Cell(monitor, readId, kRomColumn), "Read ROM (0x33) DE AB CD EF 12 34 56 09");
    EXPECT_EQ(Cell(monitor, readId, static_cast<int>(Column::Reset)), "Reset, presence");
    EXPECT_EQ(Cell(monitor, readId, kResultColumn), "ok");

    // The DATA page resets the bus before the read: a row of its own.
    EXPECT_EQ(Cell(monitor, readId + 1, static_cast<int>(Column::Reset)), "Reset, no presence");
    EXPECT_EQ(Cell(monitor, readId + 1, kResultColumn), "no presence");
    const int read = FindRow(monitor, "ReadEeprom");
    ASSERT_EQ(read, readId + 2);
    EXPECT_EQ(Cell(monitor, read, static_cast<int>(Column::Reset)), "Reset, no presence");
    EXPECT_EQ(Cell(monitor, read, static_cast<int>(Column::Crc)), "frame mismatch (expected C7)");
    EXPECT_EQ(Cell(monitor, read, kResultColumn), "no presence; frame CRC mismatch");
    // Marked in colour as well as by text, on every cell of the row.
    const QModelIndex failed = monitor.view()->model()->index(read, kRomColumn);
    EXPECT_EQ(failed.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 224, 224));
    EXPECT_EQ(failed.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(160, 0, 0));
    EXPECT_FALSE(
        monitor.view()->model()->index(readId, kRomColumn).data(Qt::BackgroundRole).isValid());

    // The row expands to its events, one per line as the trace has them.
    const QModelIndex parent = monitor.view()->model()->index(readId, 0);
    // (The start-up wait comes first: on the virtual clock the Read ID follows it at once.)
    ASSERT_EQ(monitor.view()->model()->rowCount(parent), 12);
    const auto step = [&](int s) {
        QStringList cells;
        for (int c : {0, static_cast<int>(Column::Reset), kRomColumn}) {
            cells << monitor.view()->model()->index(s, c, parent).data().toString();
        }
        return cells.join(" | ");
    };
    EXPECT_EQ(step(3), "1070.000 | W 33 | Read ROM (0x33)");
    EXPECT_EQ(step(11), "1070.000 | R DE | ROM ID CRC ok");
}

TEST_F(BusMonitorWindowTest, RowsArriveInBatchesAndFollowTheNewestUnlessScrolledUp) {
    BusMonitorWindow& monitor = OpenMonitor();
    monitor.resize(900, 200);
    ClickReadId();  // the first joins the start-up wait, which it follows at once
    monitor.model().Flush();
    const int before = monitor.shownRows();
    ClickReadId();
    EXPECT_EQ(monitor.shownRows(), before);  // not yet: the batch timer has not run
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.shownRows() == before + 1; }, 2000));

    for (int i = 0; i < 40; ++i) {
        window.ClickTab(0);
        ClickReadId();
    }
    monitor.model().Flush();
    QScrollBar* scroll = monitor.view()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(0);  // the user looks back
    ClickReadId();
    monitor.model().Flush();
    EXPECT_EQ(scroll->value(), 0);
    scroll->setValue(scroll->maximum());  // and comes back down: following again
    ClickReadId();
    monitor.model().Flush();
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(BusMonitorWindowTest, FilterPauseAndClear) {
    BusMonitorWindow& monitor = OpenMonitor();
    ClickReadId();
    ClickReadEeprom();
    monitor.model().Flush();
    const int all = monitor.shownRows();
    ASSERT_GE(all, 2);

    auto* filter = monitor.findChild<QLineEdit*>(QStringLiteral("txtFilter"));
    QTest::keyClicks(filter, QStringLiteral("MISMATCH"));
    EXPECT_EQ(monitor.shownRows(), 1);
    EXPECT_EQ(Cell(monitor, 0, static_cast<int>(Column::Command)), "ReadEeprom (0xE0)");
    EXPECT_EQ(monitor.findChild<QLabel*>(QStringLiteral("lblCount"))->text(),
              QStringLiteral("1 of %1 rows").arg(all));
    filter->clear();
    EXPECT_EQ(monitor.shownRows(), all);

    auto* pause = monitor.findChild<QPushButton*>(QStringLiteral("cmdPause"));
    pause->click();
    EXPECT_EQ(pause->accessibleName(), "Resume");
    ClickReadEeprom();  // a bare reset and the read
    monitor.model().Flush();
    EXPECT_EQ(monitor.shownRows(), all);  // kept, not shown
    pause->click();
    EXPECT_EQ(monitor.shownRows(), all + 2);

    monitor.findChild<QPushButton*>(QStringLiteral("cmdClear"))->click();
    EXPECT_EQ(monitor.shownRows(), 0);
    auto* count = monitor.findChild<QLabel*>(QStringLiteral("lblCount"));
    EXPECT_EQ(count->text(), "0 rows");
    window.ClickTab(0);
    ClickReadId();
    monitor.model().Flush();
    EXPECT_EQ(count->text(), "1 row");
    EXPECT_EQ(count->accessibleName(), "Rows: 1 row");
    ClickReadEeprom();
    monitor.model().Flush();
    EXPECT_EQ(monitor.shownRows(), 3);
    EXPECT_EQ(count->text(), "3 rows");
}

TEST_F(BusMonitorWindowTest, SavesTheShownRowsAsTextOrCsv) {
    BusMonitorWindow& monitor = OpenMonitor();
    ClickReadId();
    ClickReadEeprom();
    monitor.model().Flush();
    QTemporaryDir dir;

    messages.fileNames.push_back(dir.filePath("rows.csv"));
    monitor.findChild<QPushButton*>(QStringLiteral("cmdSaveAs"))->click();
    QFile csv(dir.filePath("rows.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList records = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), monitor.shownRows() + 1);
    EXPECT_TRUE(records[0].startsWith("Time (ms),Duration (ms),Reset,ROM command,Command"));
    EXPECT_TRUE(records.last().endsWith(",no presence; frame CRC mismatch"))
        << records.last().toStdString();

    messages.fileNames.push_back(dir.filePath("rows"));  // no extension: text
    monitor.SetFilter("Read ROM");
    monitor.SaveAs();
    QFile text(dir.filePath("rows.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 13);  // the row and its events, the start-up wait first
    EXPECT_TRUE(lines[0].contains("| Read ROM (0x33) DE AB CD EF 12 34 56 09 | CRC ok |"));
    EXPECT_TRUE(lines[12].trimmed().startsWith("1070.000 R DE")) << lines[12].toStdString();

    // An existing file is replaced only when the user says so.
    messages.fileNames.push_back(dir.filePath("rows.txt"));
    messages.answers.push_back(Messages::Answer::No);
    monitor.SetFilter(QString());
    monitor.SaveAs();
    text.seek(0);
    EXPECT_EQ(QString::fromUtf8(text.readAll()).split('\n', Qt::SkipEmptyParts).size(), 13);
    // The type chosen in the dialog decides what a name without that type's suffix becomes.
    const struct {
        const char* typed;
        int type;  // as the dialog lists them: text, CSV, waveform, all files
        const char* written;
        bool csv;
    } chosen[] = {
        {"picked", 1, "picked.csv", true},   {"picked", 0, "picked.txt", false},
        {"rows.log", 1, "rows.log", true},   {"named.txt", 1, "named.txt", false},
        {"named.CSV", 0, "named.CSV", true}, {"plain", 3, "plain.txt", false},
    };
    for (const auto& c : chosen) {
        SCOPED_TRACE(c.typed);
        messages.fileNames.push_back(dir.filePath(c.typed));
        messages.fileTypes.push_back(c.type);
        monitor.SaveAs();
        QFile saved(dir.filePath(c.written));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readLine().startsWith("Time (ms),Duration (ms),"), c.csv);
    }
}

TEST_F(BusMonitorWindowTest, SavesTheShownRowsAsAWaveform) {
    BusMonitorWindow& monitor = OpenMonitor();
    ClickReadId();
    ClickReadEeprom();  // the device has left: no presence, all ones read
    monitor.model().Flush();
    monitor.SetFilter("Read ROM");
    QTemporaryDir dir;
    messages.fileNames.push_back(dir.filePath("bus.vcd"));
    monitor.findChild<QPushButton*>(QStringLiteral("cmdSaveAs"))->click();

    QFile file(dir.filePath("bus.vcd"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QString error;
    const std::optional<testing::VcdDump> dump = testing::ReadVcd(file.readAll(), &error);
    ASSERT_TRUE(dump.has_value()) << error.toStdString();
    // The shown row only: its reset with the device's presence, Read ROM and the eight ID bytes.
    const std::vector<testing::VcdChange>& bus = dump->wires.at(QStringLiteral("bus"));
    EXPECT_EQ(std::count_if(bus.begin(), bus.end(), [](auto& c) { return c.value == '0'; }),
              1 + 1 + 9 * 8);
    EXPECT_TRUE(std::none_of(bus.begin(), bus.end(), [](auto& c) { return c.value == 'x'; }));
}

// A disk that fills up: the save says so, and a file it was to replace keeps what it held.
TEST_F(BusMonitorWindowTest, ASaveThatCannotBeWrittenIsReportedAndKeepsTheOldFile) {
    BusMonitorWindow& monitor = OpenMonitor();
    ClickReadEeprom();
    monitor.model().Flush();
    QTemporaryDir dir;
    const QString path = dir.filePath("rows.txt");
    ASSERT_TRUE(zv::testing::WriteFile(path, "kept"));
    messages.fileNames.push_back(path);
    messages.answers.push_back(Messages::Answer::Yes);
    ASSERT_TRUE(zv::testing::WithFileSizeLimit(100, [&] { monitor.SaveAs(); }));
    ASSERT_EQ(messages.texts().size(), 2) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.texts()[1].contains(path) &&
                messages.texts()[1].contains("File too large"))
        << messages.texts()[1].toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rows.txt"});
}

TEST_F(BusMonitorWindowTest, NoFileDialogOpensWhileABusCommandWaits) {
    BusMonitorWindow& monitor = OpenMonitor();
    messages.fileNames.push_back(QStringLiteral("/nonexistent/never.txt"));
    int tries = 0;
    clock.onWait = [&] {
        if (tries++ == 0) {
            monitor.findChild<QPushButton*>(QStringLiteral("cmdSaveAs"))->click();
            monitor.findChild<QAction*>(QStringLiteral("mnuOpenTrace"))->trigger();
            QApplication::processEvents();  // the item's work comes after the menu
        }
    };
    ClickReadId();
    clock.onWait = nullptr;
    EXPECT_EQ(messages.beeps, 2);
    EXPECT_EQ(messages.fileNames.size(), 1u);  // no dialog asked for a name
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(BusMonitorWindowTest, OpenTraceDecodesAFileTheSameWayInAWindowOfItsOwn) {
    BusMonitorWindow& monitor = OpenMonitor();
    QTemporaryDir dir;
    QFile file(dir.filePath("bus.trace"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    Trace trace(&file);
    stack.bus().SetTrace(&trace);
    ClickReadId();
    ClickReadEeprom();
    stack.bus().SetTrace(nullptr);
    trace.Flush();
    file.write("not a trace line\n");
    file.close();

    messages.Clear();
    messages.fileNames.push_back(file.fileName());
    monitor.findChild<QAction*>(QStringLiteral("mnuOpenTrace"))->trigger();
    QApplication::processEvents();  // the item's work comes after the menu
    BusMonitorWindow* opened = nullptr;
    for (BusMonitorWindow* w : window.findChildren<BusMonitorWindow*>()) {
        opened = w != &monitor ? w : opened;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle(), "Bus Monitor - bus.trace");
    EXPECT_EQ(messages.texts(), QStringList({"Some lines of bus.trace are not trace lines and were "
                                             "left out:\nline 22: not a trace line"}));
    ASSERT_EQ(opened->shownRows(), 3);
    EXPECT_EQ(Cell(*opened, 0, kRomColumn), "Read ROM (0x33) DE AB CD EF 12 34 56 09");
    // The file does not say whether a device answered the reset; the CRC still shows it.
    EXPECT_EQ(Cell(*opened, 2, static_cast<int>(Column::Reset)), "Reset");
    EXPECT_EQ(Cell(*opened, 2, kResultColumn), "frame CRC mismatch");
    opened->close();
}

// A trace file long enough for the progress bar to move: `commands` Read ID frames.
QByteArray LongTrace(int commands) {
    QByteArray text;
    for (int i = 0; i < commands; ++i) {
        const QByteArray at = QByteArray::number(i * 500) + ".000 ";
        text += at + "RESET\n" + at + "W 33\n";
        for (const char* b : {"09", "56", "34", "12", "EF", "CD", "AB", "DE"}) {
            text += at + "R " + b + "\n";
        }
    }
    return text;
}

TEST_F(BusMonitorWindowTest, OpenTraceShowsItsProgressAndCancelGivesUpWithNothingOpened) {
    BusMonitorWindow& monitor = OpenMonitor();
    QTemporaryDir dir;
    const QString path = dir.filePath("long.trace");
    constexpr int kCommands = 10000;  // 100,000 events
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(LongTrace(kCommands));
    file.close();
    const auto opened = [&] {
        int windows = 0;
        for (BusMonitorWindow* w : window.findChildren<BusMonitorWindow*>()) {
            windows += w != &monitor ? 1 : 0;
        }
        return windows;
    };

    // Read to the end: the bar went up with the file, and the window has every frame.
    int seen = 0;
    int lastValue = -1;
    bool rose = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (auto* bar = monitor.findChild<QProgressDialog*>(QStringLiteral("dlgOpenTrace"))) {
            ++seen;
            EXPECT_EQ(bar->labelText(), "Reading long.trace...");
            rose = rose && bar->value() >= lastValue;
            lastValue = bar->value();
        }
    });
    tick.start(0);
    messages.fileNames.push_back(path);
    monitor.OpenTrace();
    tick.stop();
    EXPECT_GE(seen, 3);
    EXPECT_TRUE(rose);
    EXPECT_GT(lastValue, 0);
    ASSERT_EQ(opened(), 1);
    EXPECT_EQ(monitor.findChild<QProgressDialog*>(QStringLiteral("dlgOpenTrace")), nullptr);
    for (BusMonitorWindow* w : window.findChildren<BusMonitorWindow*>()) {
        if (w != &monitor) {
            EXPECT_EQ(w->shownRows(), kCommands);
            w->close();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(opened(), 0);

    // Cancel while it reads: nothing opens and nothing is said.
    messages.Clear();
    QTimer::singleShot(0, &monitor, [&] {
        auto* bar = monitor.findChild<QProgressDialog*>(QStringLiteral("dlgOpenTrace"));
        ASSERT_NE(bar, nullptr);
        bar->findChild<QPushButton*>()->click();
    });
    messages.fileNames.push_back(path);
    monitor.OpenTrace();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(opened(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(messages.beeps, 0);
}

TEST_F(BusMonitorWindowTest, NamedAndKeyboardOperable) {
    BusMonitorWindow& monitor = OpenMonitor();
    for (const char* name : {"txtFilter", "cmdPause", "cmdClear", "cmdSaveAs", "tvwFrames"}) {
        QWidget* w = monitor.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << name;
    }
    // Ctrl+F reaches the filter; typing there filters.
    monitor.activateWindow();
    QApplication::setActiveWindow(&monitor);
    QTest::keyClick(&monitor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), monitor.findChild<QLineEdit*>("txtFilter"));
    // Closing hides the window and keeps its rows and place for the next View > Bus Monitor.
    ClickReadId();
    monitor.model().Flush();
    const int rows = monitor.shownRows();
    monitor.move(40, 50);
    const QPoint place = monitor.pos();
    monitor.close();
    EXPECT_FALSE(monitor.isVisible());
    EXPECT_EQ(&OpenMonitor(), &monitor);
    EXPECT_EQ(monitor.shownRows(), rows);
    EXPECT_EQ(monitor.pos(), place);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The model on its own: batches taken in the middle of commands, frames that grow and lose
// their tail waits, old frames dropped, all checked by Qt's model tester.
class BusMonitorModelTest : public ::testing::Test {
protected:
    BusMonitorModelTest() {
        QString error;
        simulation = sim::Simulation::Create(sim::SimOptions{}, &error);
        EXPECT_TRUE(OpenFirstFreeDevice(simulation->adapter()));
        bus = std::make_unique<Bus>(simulation->adapter(), clock);
        link = std::make_unique<Link>(*bus, messages);
        device = std::make_unique<Device>(*link, messages);
    }

    std::unique_ptr<sim::Simulation> simulation;
    VirtualClock clock;
    testing::RecordingMessages messages;
    std::unique_ptr<Bus> bus;
    std::unique_ptr<Link> link;
    std::unique_ptr<Device> device;
};

TEST_F(BusMonitorModelTest, BatchesInTheMiddleOfCommandsKeepTheModelConsistent) {
    BusMonitorModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bus->AddListener(&model);
    int waits = 0;
    std::vector<int> childCounts;
    clock.onWait = [&] {
        // Every third wait, as if the batch timer fired while the command waits.
        if (++waits % 3 == 0) {
            model.Flush();
            childCounts.push_back(model.rowCount(model.index(model.rowCount() - 1, 0)));
        }
    };
    device->WriteMemoryBlock(MemoryArea::Eeprom, std::vector<int>(16, 0x3C), {}, {});
    bus->SettleDelay(0.07);
    clock.Advance(1.0);  // idle, then a command that starts with a wait
    std::array<int, 20> message{};
    device->WriteMessage(message);
    link->ReadRomId();
    device->ReadControl();
    model.Flush();
    bus->RemoveListener(&model);

    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.Row(0).command, "WriteMemoryBlock Eeprom (0x0E)");
    EXPECT_EQ(model.Row(1).command, "WriteMessage (0x22)");
    EXPECT_EQ(model.Row(2).rom, "Read ROM (0x33) DE AB CD EF 12 34 56 09");
    EXPECT_EQ(model.Row(3).command, "ReadControl (0x88)");
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(model.Row(r).result(), "ok") << r;
    }
    // The block's frame grew while it ran; its waits after the idle second went to the message.
    ASSERT_GE(childCounts.size(), 3u);
    EXPECT_TRUE(std::is_sorted(childCounts.begin(), childCounts.begin() + 3));
    EXPECT_EQ(model.index(0, 0, model.index(1, 0)).data().toString(), "6120.000");
    EXPECT_EQ(model.index(0, static_cast<int>(Column::Reset), model.index(1, 0)).data().toString(),
              "WAIT 0.070");
}

// A wait neither right after a step nor right before a reset is a row of its own at once; when a
// step other than a reset follows it, it was the command's after all and its row goes.
TEST_F(BusMonitorModelTest, AWaitBetweenCommandsShowsAsARowOfItsOwnAtOnce) {
    BusMonitorModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bus->AddListener(&model);
    device->ReadControl();
    clock.Advance(1.6);
    bus->SettleDelay(0.07);  // a page's pause between commands
    model.Flush();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.Row(0).waits, "0.210 s in 3");
    EXPECT_EQ(model.Row(1).command, "Wait");
    EXPECT_EQ(model.Row(1).waits, "0.070 s in 1");
    clock.Advance(1.0);
    device->ReadControl();
    model.Flush();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.Row(2).command, "ReadControl (0x88)");

    clock.Advance(1.0);
    bus->SettleDelay(0.07);
    model.Flush();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(3, static_cast<int>(Column::Command)).data(), "Wait");
    bus->ReadByte();  // no reset: the running command's
    model.Flush();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 12);
    EXPECT_EQ(model.Row(2).result(), "1 more step(s) than the command has");
    // The next command takes the row the waits had: its own texts show there.
    clock.Advance(1.0);
    device->ReadControl();
    model.Flush();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(3, static_cast<int>(Column::Command)).data(), "ReadControl (0x88)");
    bus->RemoveListener(&model);
}

TEST_F(BusMonitorModelTest, KeepsTheNewestFramesAndNothingShowsWhilePaused) {
    BusMonitorModel model(nullptr, 10);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bus->AddListener(&model);
    model.SetPaused(true);
    for (int i = 0; i < 25; ++i) {
        device->ReadControl();
    }
    model.Flush();
    EXPECT_EQ(model.rowCount(), 0);
    model.SetPaused(false);
    EXPECT_EQ(model.rowCount(), 10);
    device->ReadControl();
    model.Flush();
    EXPECT_EQ(model.rowCount(), 10);
    bus->RemoveListener(&model);
}

}  // namespace
}  // namespace zv
