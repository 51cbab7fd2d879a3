#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace zv {

class Bus;
class BusMonitorModel;
class Messages;
struct BusEvent;

// View > Bus Monitor: every frame the tool sends and receives, decoded, one row per frame, live.
// A row expands to its events. A text filter, pause and resume (events are still kept), clear,
// Save As text, CSV or a waveform, and File > Open Trace... which decodes a trace file the same way
// in a window of its own. Closing only hides the window, so it keeps its rows, size and place.
class BusMonitorWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Live: attached to the bus from now on (bus and messages must outlive the window).
    BusMonitorWindow(Bus& bus, Messages& messages, QWidget* parent = nullptr);
    // For a trace file, named by title: its events go to model().AddLoaded as they are read.
    BusMonitorWindow(const QString& title, Messages& messages, QWidget* parent = nullptr);
    ~BusMonitorWindow() override;

    // While it says a bus command runs, Save As and Open Trace are refused with the beep: their
    // modal file dialog would hold the command's wait open.
    void SetBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }

    BusMonitorModel& model() { return *model_; }
    QTreeView* view() const { return view_; }
    // The rows the view shows (after the filter), as the table has them.
    int shownRows() const;

    void SetFilter(const QString& text);
    void SetPaused(bool paused);
    void Clear();
    // Asks for a name and a type. The type chosen decides what a name without a type's suffix
    // becomes (rows -> rows.csv under CSV); a name with one is written as that type.
    void SaveAs();
    // Asks for a trace file and reads it into a window of its own, with a progress bar that can
    // cancel it.
    void OpenTrace();
    // Writes the shown rows as text (each with its events), CSV, or their events as a waveform
    // (monitor/Waveform.h); false with *error set when the file could not be written.
    enum class RowsFormat { Text, Csv, Waveform };
    bool WriteRows(const QString& path, RowsFormat format, QString* error) const;

private:
    BusMonitorWindow(Messages& messages, QWidget* parent, std::size_t maxFrames);
    void BuildMenus(bool live);
    void FollowNewRows();
    void UpdateCount();
    bool RefusedWhileBusy();

    Bus* bus_ = nullptr;
    Messages& messages_;
    BusMonitorModel* model_;
    QSortFilterProxyModel* filter_;
    QTreeView* view_;
    QLineEdit* filterText_;
    QPushButton* pause_;
    QPushButton* clear_;
    QPushButton* save_;
    QLabel* count_;
    std::function<bool()> busy_;
    bool follow_ = true;  // keep the newest row in sight until the user scrolls up
};

}  // namespace zv
