/*
 * Presents the bus-event transcript as a two-level item model: each top-level row is a frame, and
 * its child rows are that frame's events. Events enter the Transcript through OnBusEvent or, for a
 * trace file, AddLoaded, but rows change only in Flush. Flush runs from the single-shot batch
 * timer, and shownEvents_ records how many children each row has as the view knows them. Flush
 * compares that with the transcript and emits the matching reset, insert, remove and change
 * signals. Row and Notes each cache one row's decoded result, because a view asks for cells one at
 * a time; Flush forgets both caches.
 */
#include "app/BusMonitorModel.h"

#include "monitor/RowText.h"

#include <algorithm>

#include <QBrush>
#include <QColor>

namespace zv {

namespace {

using monitor::Column;

// Child rows carry their parent's row + 1; top-level rows carry 0.
constexpr quintptr kTopLevel = 0;

// Failed frames and events draw dark red on pale red; a frame still in progress draws grey.
const QColor kFailedText{160, 0, 0};
const QColor kFailedBackground{255, 224, 224};
const QColor kRunningText{96, 96, 96};

// Column::Count ends the column enum, so it gives the number of columns.
constexpr int kColumns = static_cast<int>(Column::Count);

}  // namespace

// The transcript gets the same frame limit that maxFrames_ keeps for sizing bulk drops. Being
// single-shot, the timer holds at most one pending batch.
BusMonitorModel::BusMonitorModel(QObject* parent, std::size_t maxFrames)
    : QAbstractItemModel(parent), transcript_(maxFrames), maxFrames_(maxFrames) {
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &BusMonitorModel::Flush);
}

// Stores the event at once but only schedules the view update, so rows change at most every
// kBatchMs.
void BusMonitorModel::OnBusEvent(const BusEvent& event) {
    transcript_.Add(event);
    Schedule();
}

// Decodes each frame once settled() counts it, and loadDecoded_ records how far decoding got, so
// each frame is decoded once. Nothing reaches the view until FinishLoad.
void BusMonitorModel::AddLoaded(const BusEvent& event) {
    transcript_.Add(event);
    for (const std::size_t settled = transcript_.settled(); loadDecoded_ < settled;
         ++loadDecoded_) {
        transcript_.Decode(loadDecoded_);
    }
}

// After Close, loadDecoded_ is reset for any later load, and Flush brings all the loaded rows in
// at once unless paused.
void BusMonitorModel::FinishLoad() {
    transcript_.Close();
    loadDecoded_ = 0;
    Flush();
}

// Nothing is scheduled while paused; SetPaused(false) flushes directly instead. A running timer is
// left alone, so a steady stream cannot keep pushing the update back.
void BusMonitorModel::Schedule() {
    if (!paused_ && !batch_.isActive()) {
        batch_.start();
    }
}

void BusMonitorModel::SetPaused(bool paused) {
    paused_ = paused;
    if (!paused_) {
        Flush();
    }
}

// A full reset: the view drops every row and both caches are forgotten. It applies while paused as
// well.
void BusMonitorModel::Clear() {
    beginResetModel();
    transcript_.Clear();
    shownEvents_.clear();
    notesRow_ = -1;
    textsRow_ = -1;
    endResetModel();
}

void BusMonitorModel::Flush() {
    // Stopping the timer lets a direct call, from SetPaused or FinishLoad, absorb a pending batch.
    batch_.stop();
    if (paused_) {
        return;
    }
    // Rows change, go and come here: what was drawn last is drawn afresh.
    notesRow_ = -1;
    textsRow_ = -1;
    // Old frames go in bulk, a tenth of the limit at a time, so the reset this needs is rare.
    if (transcript_.excess() > 0 &&
        transcript_.excess() >= std::max<std::size_t>(1, maxFrames_ / 10)) {
        // With the default limit of 100000, this runs once the excess reaches 10000; a limit under
        // 10 gives a threshold of 1. Every row number shifts, so the view is reset, and
        // shownEvents_ is rebuilt from all the remaining frames after decoding them.
        beginResetModel();
        transcript_.DropFront(transcript_.excess());
        transcript_.DecodeAll();
        shownEvents_.clear();
        for (std::size_t i = 0; i < transcript_.frameCount(); ++i) {
            shownEvents_.push_back(static_cast<int>(transcript_.events(i).size()));
        }
        endResetModel();
        return;
    }
    int shown = static_cast<int>(shownEvents_.size());
    if (const int total = static_cast<int>(transcript_.frameCount()); total < shown) {
        // Waits that went back to the frame before them: their row goes.
        beginRemoveRows({}, total, shown - 1);
        shownEvents_.resize(static_cast<std::size_t>(total));
        endRemoveRows();
        shown = total;
    }
    // Only frames from firstChanged() on are re-decoded and compared with their shown child
    // counts; earlier rows are left as they are.
    const int first = static_cast<int>(transcript_.firstChanged());
    for (int i = first; i < shown; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        transcript_.Decode(ui);
        const int now = static_cast<int>(transcript_.events(ui).size());
        const int before = shownEvents_[ui];
        const QModelIndex parent = index(i, 0);
        // Children change at the end only, so the range runs between the old and new counts. For
        // example, 3 shown and 5 decoded inserts child rows 3 and 4.
        if (now > before) {
            beginInsertRows(parent, before, now - 1);
            shownEvents_[ui] = now;
            endInsertRows();
        } else if (now < before) {
            beginRemoveRows(parent, now, before - 1);
            shownEvents_[ui] = now;
            endRemoveRows();
        }
    }
    // One dataChanged covers every re-checked row across all columns, so their cell texts redraw.
    if (first < shown) {
        emit dataChanged(index(first, 0), index(shown - 1, kColumns - 1));
    }
    // Frames new since the last flush are decoded and appended, and their child counts are
    // recorded as they go in.
    const int total = static_cast<int>(transcript_.frameCount());
    if (total > shown) {
        beginInsertRows({}, shown, total - 1);
        for (int i = shown; i < total; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            transcript_.Decode(ui);
            shownEvents_.push_back(static_cast<int>(transcript_.events(ui).size()));
        }
        endInsertRows();
    }
}

const monitor::Frame& BusMonitorModel::Frame(int row) const {
    return transcript_.frame(static_cast<std::size_t>(row));
}

// Returns a copy of the cached texts; asking for a different row recomputes the cache.
monitor::Transaction BusMonitorModel::Row(int row) const {
    if (textsRow_ != row) {
        texts_ = monitor::RowTexts(Frame(row));
        textsRow_ = row;
    }
    return texts_;
}

// Decodes only the events the view knows of (shownEvents_), not any that arrived since the last
// flush, so the notes line up with the child rows shown.
const std::vector<monitor::StepNote>& BusMonitorModel::Notes(int row) const {
    if (notesRow_ != row) {
        const auto ui = static_cast<std::size_t>(row);
        const std::vector<BusEvent>& events = transcript_.events(ui);
        monitor::DecodeFrame(
            std::span<const BusEvent>(events.data(), static_cast<std::size_t>(shownEvents_[ui])),
            transcript_.closed(ui), &notes_);
        notesRow_ = row;
    }
    return notes_;
}

// Also limited to the shown events, so a save matches what the view lists.
std::span<const BusEvent> BusMonitorModel::Events(int row) const {
    const auto ui = static_cast<std::size_t>(row);
    return {transcript_.events(ui).data(), static_cast<std::size_t>(shownEvents_[ui])};
}

QStringList BusMonitorModel::StepLines(int row) const {
    return monitor::StepLines(Events(row), Notes(row), Frame(row));
}

// The internal id encodes the level: 0 for a frame, and the parent's row + 1 for an event. Event 4
// of frame 7 therefore has id 8. hasIndex rejects rows and columns outside rowCount and
// columnCount.
QModelIndex BusMonitorModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) {
        return {};
    }
    if (!parent.isValid()) {
        return createIndex(row, column, kTopLevel);
    }
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex BusMonitorModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTopLevel) {
        return {};
    }
    // Undoes the +1, so id 8 gives frame row 7.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int BusMonitorModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(shownEvents_.size());
    }
    // Events have no children, and only column 0 of a frame carries them.
    if (parent.internalId() != kTopLevel || parent.column() != 0) {
        return 0;
    }
    return shownEvents_[static_cast<std::size_t>(parent.row())];
}

int BusMonitorModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

QVariant BusMonitorModel::StepData(int row, int step, Column column, int role) const {
    const std::vector<monitor::StepNote>& notes = Notes(row);
    // The child row is used directly as the index into both the notes and the frame's events.
    const monitor::StepNote& note = notes[static_cast<std::size_t>(step)];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const BusEvent& e =
                transcript_.events(static_cast<std::size_t>(row))[static_cast<std::size_t>(step)];
            switch (column) {
                case Column::Time:
                    return QString::number(e.ms, 'f', 3);
                // Shows the operation's name, followed by its argument when it has one.
                case Column::Reset: {
                    const QString arg = BusEventArgument(e);
                    return arg.isEmpty() ? QString::fromLatin1(BusOpName(e.op))
                                         : QLatin1String(BusOpName(e.op)) + QLatin1Char(' ') + arg;
                }
                // Shows the note's meaning, prefixed with "FAILED: " on a failed step.
                case Column::Rom:
                    return (note.failed ? QStringLiteral("FAILED: ") : QString()) +
                           monitor::NoteText(note, Frame(row));
                default:
                    return {};
            }
        }
        case Qt::ForegroundRole:
            return note.failed ? QVariant(QBrush(kFailedText)) : QVariant();
        case Qt::BackgroundRole:
            return note.failed ? QVariant(QBrush(kFailedBackground)) : QVariant();
        case Qt::TextAlignmentRole:
            return column == Column::Time ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                          : QVariant();
        default:
            return {};
    }
}

QVariant BusMonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto column = static_cast<Column>(index.column());
    if (index.internalId() != kTopLevel) {
        // An event: its time, the trace's operation and argument, and what it meant.
        return StepData(static_cast<int>(index.internalId() - 1), index.row(), column, role);
    }
    const monitor::Transaction row = Row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return monitor::CellText(row, column);
        case Qt::ForegroundRole:
            // A failed frame's red text takes precedence over the grey of one in progress.
            if (row.failed()) {
                return QBrush(kFailedText);
            }
            return row.inProgress ? QVariant(QBrush(kRunningText)) : QVariant();
        case Qt::BackgroundRole:
            return row.failed() ? QVariant(QBrush(kFailedBackground)) : QVariant();
        case Qt::TextAlignmentRole:
            if (column == Column::Time || column == Column::Duration) {
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        default:
            return {};
    }
}

// Only horizontal display headers within the column range get text; every other request returns an
// empty value.
QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return {};
    }
    return monitor::ColumnTitle(static_cast<Column>(section));
}

}  // namespace zv
