#pragma once

#include "link/BusEvent.h"
#include "monitor/Transaction.h"
#include "monitor/Transcript.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <span>

#include <vector>

namespace zv {

// The bus monitor's rows: one top-level row per frame, its events as child rows, one per line as
// the trace has them (time, operation and argument) with what each meant. Events are taken as they
// happen and shown in batches, at most every kBatchMs, so a busy bus costs the window one update
// per batch, not one per byte. While paused, events are still kept and show when the view resumes.
class BusMonitorModel final : public QAbstractItemModel, public BusListener {
    Q_OBJECT
public:
    static constexpr int kBatchMs = 250;

    explicit BusMonitorModel(QObject* parent = nullptr, std::size_t maxFrames = 100000);

    void OnBusEvent(const BusEvent& event) override;
    // A trace file's events as they are read, then FinishLoad when it has ended. Frames are
    // decoded as they settle, so the work goes with the reading (and its progress bar).
    void AddLoaded(const BusEvent& event);
    void FinishLoad();

    void SetPaused(bool paused);
    bool paused() const { return paused_; }
    void Clear();
    // Brings the rows up to date now (unless paused).
    void Flush();

    // The decoded frame behind a top-level row, and its texts.
    const monitor::Frame& Frame(int row) const;
    monitor::Transaction Row(int row) const;
    // The row's events, one line each, with their meaning, as Save As writes them.
    QStringList StepLines(int row) const;
    // The row's events as the view shows them.
    std::span<const BusEvent> Events(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void Schedule();
    const std::vector<monitor::StepNote>& Notes(int row) const;
    QVariant StepData(int row, int step, monitor::Column column, int role) const;

    monitor::Transcript transcript_;
    std::size_t maxFrames_;
    std::size_t loadDecoded_ = 0;   // frames decoded while a trace file loads
    std::vector<int> shownEvents_;  // per row shown: its child rows
    bool paused_ = false;
    QTimer batch_;
    mutable int notesRow_ = -1;
    mutable std::vector<monitor::StepNote> notes_;
    // The texts of the row drawn last: a view asks for its cells one by one.
    mutable int textsRow_ = -1;
    mutable monitor::Transaction texts_;
};

}  // namespace zv
