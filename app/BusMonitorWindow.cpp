/*
 * Provides the bus monitor window in two forms. The live one registers its model as a listener on
 * the Bus and keeps its newest kLiveFrames frames; a trace-file window keeps every frame and hides
 * Pause. Rows flow from BusMonitorModel through a RowFilter proxy into a tree view. The filter
 * box, Pause, Clear, Save As and the menus act on that chain, while the row count and auto-scroll
 * follow the proxy's signals. Save As writes the rows the filter lets through as text, CSV or a
 * waveform, and Open Trace reads a file into a new window behind a cancellable progress dialog.
 */
#include "app/BusMonitorWindow.h"

#include "app/BusMonitorModel.h"
#include "io/AtomicSave.h"
#include "link/Bus.h"
#include "messages/Messages.h"
#include "monitor/RowText.h"
#include "monitor/TraceReader.h"
#include "monitor/Waveform.h"
#include "pages/Widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace zv {

namespace {

const QString kTitle = QStringLiteral("Bus Monitor");
// A long session keeps its newest frames only (a frame's row and events take about 2 KB); a trace
// file is shown whole.
constexpr std::size_t kLiveFrames = 100000;

// The types Save As offers, in the dialog's order; "All Files" follows them.
struct SaveType {
    const char* filter;
    const char* suffix;
    BusMonitorWindow::RowsFormat format;
};
// Order matters: the type index the dialog returns picks an entry here, and the first entry, text,
// is the fallback.
constexpr SaveType kSaveTypes[] = {
    {"Text Files (*.txt)", "txt", BusMonitorWindow::RowsFormat::Text},
    {"CSV Files (*.csv)", "csv", BusMonitorWindow::RowsFormat::Csv},
    {"Waveform (*.vcd)", "vcd", BusMonitorWindow::RowsFormat::Waveform},
};

// Joins description and pattern pairs with "|", giving "Text Files (*.txt)|*.txt|CSV Files
// (*.csv)|*.csv|...|All Files (*.*)|*.*".
QString SaveTypeList() {
    QStringList parts;
    for (const SaveType& type : kSaveTypes) {
        parts << QLatin1String(type.filter) << QStringLiteral("*.") + QLatin1String(type.suffix);
    }
    parts << QStringLiteral("All Files (*.*)") << QStringLiteral("*.*");
    return parts.join(QLatin1Char('|'));
}

// What a Save As writes: a name that ends in one of the types' suffixes is that type; otherwise
// the type chosen in the dialog decides (text under "All Files"), and a name without any suffix
// gets the chosen type's.
struct SaveTarget {
    QString path;
    BusMonitorWindow::RowsFormat format;
};
// For example, "log.CSV" is written as CSV whatever type was chosen. "log.dat" with Waveform
// chosen is written as a waveform under its own name, and "log" with CSV chosen becomes "log.csv".
// An index outside the list, such as All Files, falls back to text.
SaveTarget SaveTargetFor(const QString& name, int chosenType) {
    const QString suffix = QFileInfo(name).suffix();
    for (const SaveType& type : kSaveTypes) {
        if (suffix.compare(QLatin1String(type.suffix), Qt::CaseInsensitive) == 0) {
            return {name, type.format};
        }
    }
    const bool chosen = chosenType >= 0 && chosenType < static_cast<int>(std::size(kSaveTypes));
    const SaveType& type = kSaveTypes[chosen ? chosenType : 0];
    if (!suffix.isEmpty()) {
        return {name, type.format};
    }
    return {name + QLatin1Char('.') + QLatin1String(type.suffix), type.format};
}

// While a trace loads, the progress bar moves and Cancel is looked at every so many events.
constexpr int kLoadStep = 16384;
// The bar counts thousandths of the file rather than bytes, so a file larger than int's range
// still fits on it.
constexpr int kProgressSteps = 1000;

const QString kTraceTypes =
    QStringLiteral("Trace Files (*.trace *.txt *.log)|*.trace;*.txt;*.log|All Files (*.*)|*.*");

// Rows whose text, in any column, holds the filter; a row's events go with it.
class RowFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetText(const QString& text) {
        text_ = text.trimmed();
        invalidateFilter();
    }

protected:
    // Child rows always pass, so a matching frame keeps all its events, and an empty or blank
    // filter passes every frame. Each column's display text is checked, case-insensitively.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (parent.isValid() || text_.isEmpty()) {
            return true;
        }
        for (int c = 0; c < sourceModel()->columnCount(); ++c) {
            const QString cell = sourceModel()->index(row, c).data().toString();
            if (cell.contains(text_, Qt::CaseInsensitive)) {
                return true;
            }
        }
        return false;
    }

private:
    QString text_;
};

}  // namespace

// The shared constructor builds the model, proxy, view and button bar. The two public constructors
// choose the frame limit and add the menus.
BusMonitorWindow::BusMonitorWindow(Messages& messages, QWidget* parent, std::size_t maxFrames)
    : QMainWindow(parent, Qt::Window),
      messages_(messages),
      model_(new BusMonitorModel(this, maxFrames)),
      filter_(new RowFilter(this)),
      view_(new QTreeView(this)),
      filterText_(new QLineEdit(this)),
      pause_(new QPushButton(QStringLiteral("&Pause"), this)),
      clear_(new QPushButton(QStringLiteral("C&lear"), this)),
      save_(new QPushButton(QStringLiteral("&Save As..."), this)),
      count_(new QLabel(this)) {
    NameControl(this, QStringLiteral("frmBusMonitor"), kTitle);
    setWindowTitle(kTitle);
    resize(1000, 480);

    filter_->setSourceModel(model_);
    filter_->setDynamicSortFilter(true);
    view_->setModel(filter_);
    NameControl(view_, QStringLiteral("tvwFrames"), QStringLiteral("Bus frames"));
    view_->setUniformRowHeights(true);  // keeps tens of thousands of rows cheap to lay out
    view_->setAlternatingRowColors(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAllColumnsShowFocus(true);
    view_->header()->setStretchLastSection(true);
    // Starting widths for the columns; columns 0, 1 and 3 are then resized from the font.
    const int widths[] = {90, 80, 120, 260, 190, 90, 260, 160, 90, 100};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c) {
        view_->setColumnWidth(c, widths[c]);
    }
    // Times run to hours of milliseconds; the first column also holds the expand arrow.
    const int timeWidth = view_->fontMetrics().horizontalAdvance(QStringLiteral("00000000.000")) +
                          2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin);
    view_->setColumnWidth(0, timeWidth + view_->indentation());
    view_->setColumnWidth(1, timeWidth);
    // Sized to a sample match line with eight data bytes, plus header margins, so a full line of
    // that kind fits.
    view_->setColumnWidth(3, view_->fontMetrics().horizontalAdvance(
                                 QStringLiteral("Match ROM (0x55) DE AB CD EF 12 34 56 09")) +
                                 2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin));

    NameControl(filterText_, QStringLiteral("txtFilter"), QStringLiteral("Filter"));
    filterText_->setPlaceholderText(QStringLiteral("Filter: command, address, \"mismatch\"..."));
    filterText_->setClearButtonEnabled(true);
    // Through setBuddy, the label's Alt+T shortcut moves focus to the filter box.
    auto* filterLabel = new QLabel(QStringLiteral("Fil&ter:"), this);
    filterLabel->setBuddy(filterText_);
    NameControl(pause_, QStringLiteral("cmdPause"), QStringLiteral("Pause"));
    // Checkable, so its toggled signal carries the paused state to SetPaused.
    pause_->setCheckable(true);
    NameControl(clear_, QStringLiteral("cmdClear"), QStringLiteral("Clear"));
    NameControl(save_, QStringLiteral("cmdSaveAs"), QStringLiteral("Save As"));
    NameControl(count_, QStringLiteral("lblCount"), QStringLiteral("Rows"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(filterLabel);
    bar->addWidget(filterText_, 1);
    bar->addWidget(pause_);
    bar->addWidget(clear_);
    bar->addWidget(save_);
    bar->addWidget(count_);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    setCentralWidget(central);
    setTabOrder(filterText_, pause_);
    setTabOrder(pause_, clear_);
    setTabOrder(clear_, save_);
    setTabOrder(save_, view_);

    connect(filterText_, &QLineEdit::textChanged, this, &BusMonitorWindow::SetFilter);
    connect(pause_, &QPushButton::toggled, this, &BusMonitorWindow::SetPaused);
    connect(clear_, &QPushButton::clicked, this, &BusMonitorWindow::Clear);
    connect(save_, &QPushButton::clicked, this, &BusMonitorWindow::SaveAs);

    // Scrolling up stops the view following the newest row; scrolling back down resumes it.
    QScrollBar* scroll = view_->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { follow_ = value >= scroll->maximum(); });
    // Only new top-level rows scroll and recount. Events added inside a frame do neither, since
    // the count is of frames.
    connect(filter_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (!parent.isValid()) {
            FollowNewRows();
        }
    });
    // Removals, resets and layout changes update the count but never scroll the view.
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, &BusMonitorWindow::UpdateCount);
    connect(filter_, &QAbstractItemModel::modelReset, this, &BusMonitorWindow::UpdateCount);
    connect(filter_, &QAbstractItemModel::layoutChanged, this, &BusMonitorWindow::UpdateCount);
    UpdateCount();
}

// The live window keeps at most kLiveFrames frames, and the bus feeds its model until the window
// is destroyed.
BusMonitorWindow::BusMonitorWindow(Bus& bus, Messages& messages, QWidget* parent)
    : BusMonitorWindow(messages, parent, kLiveFrames) {
    bus_ = &bus;
    bus.AddListener(model_);
    BuildMenus(true);
}

// A trace-file window has no frame limit, so the whole file stays shown.
BusMonitorWindow::BusMonitorWindow(const QString& title, Messages& messages, QWidget* parent)
    : BusMonitorWindow(messages, parent, std::numeric_limits<std::size_t>::max()) {
    setWindowTitle(kTitle + QStringLiteral(" - ") + title);
    setAccessibleName(windowTitle());  // screen readers tell the windows apart by it
    pause_->hide();                    // nothing live to pause
    BuildMenus(false);
}

// Unregisters the model, so the bus stops calling it once the window goes.
BusMonitorWindow::~BusMonitorWindow() {
    if (bus_ != nullptr) {
        bus_->RemoveListener(model_);
    }
}

// live adds the Pause item; the rest of the menus are the same for both kinds of window.
void BusMonitorWindow::BuildMenus(bool live) {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    NameControl(file, QStringLiteral("mnuMonitorFile"), QStringLiteral("File"));
    QAction* open = file->addAction(QStringLiteral("&Open Trace..."));
    open->setObjectName(QStringLiteral("mnuOpenTrace"));
    open->setShortcut(QKeySequence::Open);
    // Both open a modal file dialog: they run after the menu, or an accessibility Press, returned.
    connect(open, &QAction::triggered, this, &BusMonitorWindow::OpenTrace, Qt::QueuedConnection);
    QAction* save = file->addAction(QStringLiteral("&Save As..."));
    save->setObjectName(QStringLiteral("mnuSaveRows"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, &BusMonitorWindow::SaveAs, Qt::QueuedConnection);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("mnuCloseMonitor"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    NameControl(view, QStringLiteral("mnuMonitorView"), QStringLiteral("View"));
    QAction* find = view->addAction(QStringLiteral("&Filter"));
    find->setObjectName(QStringLiteral("mnuFilter"));
    find->setShortcut(QKeySequence::Find);
    // The platform Find shortcut moves focus to the filter box and selects its text, so typing
    // replaces it.
    connect(find, &QAction::triggered, this, [this] {
        filterText_->setFocus(Qt::ShortcutFocusReason);
        filterText_->selectAll();
    });
    if (live) {
        QAction* pause = view->addAction(QStringLiteral("&Pause"));
        pause->setObjectName(QStringLiteral("mnuPause"));
        pause->setCheckable(true);
        pause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        // The menu item and the button mirror each other. setChecked with an unchanged value emits
        // nothing, so the pair settles after one round.
        connect(pause, &QAction::toggled, pause_, &QPushButton::setChecked);
        connect(pause_, &QPushButton::toggled, pause, &QAction::setChecked);
    }
    QAction* clear = view->addAction(QStringLiteral("C&lear"));
    clear->setObjectName(QStringLiteral("mnuClear"));
    connect(clear, &QAction::triggered, this, &BusMonitorWindow::Clear);
    QAction* expand = view->addAction(QStringLiteral("&Expand All"));
    expand->setObjectName(QStringLiteral("mnuExpandAll"));
    connect(expand, &QAction::triggered, view_, &QTreeView::expandAll);
    QAction* collapse = view->addAction(QStringLiteral("C&ollapse All"));
    collapse->setObjectName(QStringLiteral("mnuCollapseAll"));
    connect(collapse, &QAction::triggered, view_, &QTreeView::collapseAll);
}

int BusMonitorWindow::shownRows() const {
    return filter_->rowCount();
}

// Other callers set the box's text first, and textChanged calls back with matching text. Only that
// second pass applies the filter, so the box and the filter always agree.
void BusMonitorWindow::SetFilter(const QString& text) {
    if (filterText_->text() != text) {
        filterText_->setText(text);  // comes back here through textChanged
        return;
    }
    static_cast<RowFilter*>(filter_)->SetText(text);
    UpdateCount();
}

// Follows the same round trip through the button. The label switches to Resume while paused, and
// the count gains ", paused".
void BusMonitorWindow::SetPaused(bool paused) {
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused);  // comes back here through toggled
        return;
    }
    pause_->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    pause_->setAccessibleName(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    model_->SetPaused(paused);
    UpdateCount();
}

void BusMonitorWindow::Clear() {
    model_->Clear();
    // After a clear, the view follows new rows again even if the user had scrolled up.
    follow_ = true;
}

void BusMonitorWindow::FollowNewRows() {
    if (follow_) {
        view_->scrollToBottom();
    }
    UpdateCount();
}

// For example, 120 frames with 7 passing the filter read "7 of 120 rows", and a single unfiltered
// frame reads "1 row". The plural follows the total, not the shown count.
void BusMonitorWindow::UpdateCount() {
    const int all = model_->rowCount();
    const int shown = filter_->rowCount();
    const QString rows = all == 1 ? QStringLiteral("row") : QStringLiteral("rows");
    QString text = shown == all ? QStringLiteral("%1 %2").arg(all).arg(rows)
                                : QStringLiteral("%1 of %2 %3").arg(shown).arg(all).arg(rows);
    if (model_->paused()) {
        text += QStringLiteral(", paused");
    }
    count_->setText(text);
    count_->setAccessibleName(QStringLiteral("Rows: ") + text);
}

// Writes only the rows the filter lets through, in view order, each mapped back to its model row.
// Waveform joins all their shown events into one list, and text writes each frame's line followed
// by its event lines. CSV writes a header and one record per frame, without events.
bool BusMonitorWindow::WriteRows(const QString& path, RowsFormat format, QString* error) const {
    if (format == RowsFormat::Waveform) {
        std::vector<BusEvent> events;
        for (int r = 0; r < filter_->rowCount(); ++r) {
            const std::span<const BusEvent> row =
                model_->Events(filter_->mapToSource(filter_->index(r, 0)).row());
            events.insert(events.end(), row.begin(), row.end());
        }
        return monitor::SaveWaveform(events, path,
                                     QCoreApplication::applicationName() + QLatin1Char(' ') +
                                         QCoreApplication::applicationVersion(),
                                     error);
    }
    const bool csv = format == RowsFormat::Csv;
    QStringList lines;
    if (csv) {
        lines << monitor::CsvHeader();
    }
    for (int r = 0; r < filter_->rowCount(); ++r) {
        const int row = filter_->mapToSource(filter_->index(r, 0)).row();
        if (csv) {
            lines << monitor::CsvRecord(model_->Row(row));
        } else {
            lines << monitor::RowLine(model_->Row(row));
            lines << model_->StepLines(row);
        }
    }
    // Every line, the last included, ends in a single newline and is encoded as UTF-8.
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += (line + QLatin1Char('\n')).toUtf8();
    }
    // Private, as the trace: the rows hold the key messages written.
    if (const std::optional<QString> failed =
            io::SaveAtomically(path, bytes, io::Access::Private)) {
        *error = *failed;
        return false;
    }
    return true;
}

// Beeps and returns true while the check given to SetBusyCheck reports busy; with no check set,
// nothing is refused.
bool BusMonitorWindow::RefusedWhileBusy() {
    if (busy_ && busy_()) {
        messages_.Beep();
        return true;
    }
    return false;
}

void BusMonitorWindow::SaveAs() {
    if (RefusedWhileBusy()) {
        return;
    }
    // The file dialog and its boxes belong to the main window: however they end, the keyboard
    // comes back to the monitor.
    struct ComeBack {
        QWidget* window;
        ~ComeBack() {
            window->raise();
            window->activateWindow();
        }
    } comeBack{this};
    const Messages::SaveChoice choice = messages_.SaveFileAndType(
        QStringLiteral("Save Bus Monitor Rows"), SaveTypeList(), QStringLiteral("bus-monitor.txt"));
    if (choice.name.isEmpty()) {
        return;
    }
    // The final name may gain a suffix, so the existence check and the overwrite question use it
    // rather than the name typed.
    const SaveTarget target = SaveTargetFor(choice.name, choice.type);
    const QString& name = target.path;
    if (QFileInfo::exists(name) &&
        messages_.AskYesNo(QFileInfo(name).fileName() +
                           QStringLiteral(" already exists.\nDo you want to replace it?")) !=
            Messages::Answer::Yes) {
        return;
    }
    QString error;
    // A failed write passes the error text from WriteRows into the warning.
    if (!WriteRows(name, target.format, &error)) {
        messages_.Warn(kTitle,
                       QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + error);
    }
}

void BusMonitorWindow::OpenTrace() {
    if (RefusedWhileBusy()) {
        return;
    }
    const QString name = messages_.OpenFileName(QStringLiteral("Open Trace"), kTraceTypes,
                                                QStringLiteral("*.trace"));
    if (name.isEmpty()) {
        return;
    }
    QFile file;
    QString error;
    // The reason is made to read as a sentence, with its first letter capitalised and a full stop
    // added.
    if (!monitor::OpenTraceFile(name, &file, &error)) {
        error[0] = error[0].toUpper();
        messages_.Warn(kTitle, error + QLatin1Char('.'));
        return;
    }
    const QString fileName = QFileInfo(name).fileName();
    // The unique_ptr owns the new window until it is shown, so every early return below (cancel,
    // read error, empty file) deletes it unseen. It takes this window's parent, or this window
    // when there is none.
    auto window = std::make_unique<BusMonitorWindow>(
        fileName, messages_, parentWidget() != nullptr ? parentWidget() : this);
    // Once shown, the window deletes itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);

    // A production log may be gigabytes: the file is read event by event behind a progress bar
    // whose Cancel (or Esc) gives up at once.
    QProgressDialog progress(QStringLiteral("Reading %1...").arg(fileName),
                             QStringLiteral("Cancel"), 0, kProgressSteps, this);
    NameControl(&progress, QStringLiteral("dlgOpenTrace"), QStringLiteral("Reading trace"));
    progress.setWindowTitle(kTitle);
    // Being window-modal, the dialog blocks this window while processEvents keeps the rest of the
    // application running. It appears only if the read looks set to take over 300 ms.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // At least 1, so an empty file cannot cause a division by zero.
    const qint64 size = std::max<qint64>(1, file.size());
    monitor::TraceReader reader(file);
    BusEvent event;
    qint64 events = 0;
    while (reader.Next(&event)) {
        window->model().AddLoaded(event);
        // Every 16384 events, the bar moves to the share of bytes read, capped at 999 so the
        // dialog's automatic reset at its maximum does not fire mid-read. For example, a quarter
        // of the file read gives 250.
        if (++events % kLoadStep == 0) {
            progress.setValue(static_cast<int>(
                std::min<qint64>(kProgressSteps - 1, reader.bytesRead() * kProgressSteps / size)));
            QCoreApplication::processEvents();
            if (progress.wasCanceled()) {
                return;
            }
        }
    }
    // Takes the progress dialog down before any warning or the new window appears.
    progress.reset();
    if (!reader.error().isEmpty()) {
        messages_.Warn(kTitle, QStringLiteral("Cannot read %1: %2.").arg(name, reader.error()));
        return;
    }
    // A file that yields no events opens no window.
    if (events == 0) {
        messages_.Warn(kTitle, name + QStringLiteral(" holds no trace lines."));
        return;
    }
    // Publishes all the loaded rows in one flush. Passing the busy check on makes the new window
    // refuse Open and Save under the same conditions.
    window->model().FinishLoad();
    window->SetBusyCheck(busy_);
    // From here, the window's parent and WA_DeleteOnClose handle its deletion.
    window.release()->show();
    // Lines the reader set aside are reported together in one warning, after the window is up.
    if (const QStringList problems = reader.problems(); !problems.isEmpty()) {
        messages_.Warn(kTitle, QStringLiteral("Some lines of %1 are not trace lines and were left "
                                              "out:\n")
                                       .arg(fileName) +
                                   problems.join(QLatin1Char('\n')));
    }
}

}  // namespace zv
