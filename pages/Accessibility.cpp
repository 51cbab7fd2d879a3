/*
 * Supplies Qt accessibility interfaces for push buttons and table widgets through a factory that
 * Qt consults by class name. Buttons report a check-box role when checkable, name themselves from
 * their caption without the mnemonic marker, and queue their clicks, so the accessibility call
 * returns before the click runs. A table exposes each cell and each header as a CellInterface that
 * is created on first request, registered with QAccessible, and cached by position in the table's
 * interface until the model changes or that interface is destroyed. Cell actions are queued the
 * same way: they focus the table, make the cell current and, for Press, emit cellClicked.
 */
#include "pages/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <map>
#include <utility>

namespace zv {

namespace {

// Runs an action's work after the accessibility call has answered: the call itself must not wait
// for a bus command or a modal box (automation would see a failure for something that ran).
template <typename Work>
void Queued(QObject* context, Work work) {
    // A zero delay runs the work on a later pass of the event loop, after the accessibility call
    // has returned; Qt drops the call if the context object is destroyed first.
    QTimer::singleShot(0, context, std::move(work));
}

// Example: "Save && &Load" becomes "Save \x01 &Load", then "Save \x01 Load", then "Save & Load";
// the placeholder keeps a literal ampersand from being removed along with the mnemonic marker.
QString WithoutMnemonic(QString text) {
    // "&&" stands for a literal "&"; a lone "&" marks the access key.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// A push button (toggle buttons included) as assistive technology sees it.
class ButtonInterface final : public QAccessibleWidget {
public:
    // The role passed here is only the base class's default; role() below decides what is
    // reported.
    explicit ButtonInterface(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    // widget() is the object the factory passed in, which the factory casts to a button by class
    // name, so this cast holds for every instance.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    // The AT-SPI bridge of this Qt maps no role to a toggle button; a check box is the role
    // that carries an on/off state with it.
    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        // An explicit accessible name wins; otherwise a caption such as " &Refresh " is reported
        // as "Refresh".
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return WithoutMnemonic(button()->text()).trimmed();
        }
        return QAccessibleWidget::text(t);
    }
    // Starts from the widget's state (visibility, focus, enabled) and adds the button's own flags;
    // only a QPushButton can be a dialog's default button.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        if (const auto* push = qobject_cast<const QPushButton*>(button())) {
            s.defaultButton = push->isDefault();
        }
        return s;
    }
    QStringList actionNames() const override {
        // Press comes first and Toggle only on checkable buttons, followed by whatever actions the
        // base class offers.
        QStringList names{pressAction()};
        if (button()->isCheckable()) {
            names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // A disabled button ignores every action, including the base class's.
        if (!button()->isEnabled()) {
            return;
        }
        if (name == pressAction() || name == toggleAction()) {
            // Press and Toggle do the same thing, a click; the QPointer and the second enabled
            // check cover a button that is deleted or disabled before the queued click runs.
            QPointer<QAbstractButton> target(button());
            Queued(target, [target] {
                if (target != nullptr && target->isEnabled()) {
                    target->click();
                }
            });
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) {
            // The Press key is the Alt shortcut defined by the caption's mnemonic marker; a
            // caption without one falls through to the base class.
            const QKeySequence key = QKeySequence::mnemonic(button()->text());
            if (!key.isEmpty()) {
                return {key.toString(QKeySequence::NativeText)};
            }
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

class TableInterface;

// One cell of a table, or one of its (hidden) row or column headers.
class CellInterface final : public QAccessibleInterface,
                            public QAccessibleTableCellInterface,
                            public QAccessibleActionInterface {
public:
    // Headers take the index -1 on the axis they lack: a row header has column -1 and a column
    // header has row -1.
    enum class Kind { Cell, RowHeader, ColumnHeader };

    // The table is held by a QPointer, so once the table is deleted isValid() turns false instead
    // of reading a dangling pointer.
    CellInterface(QTableWidget* table, Kind kind, int row, int column)
        : table_(table), kind_(kind), row_(row), column_(column) {}

    // Each kind checks only the axes it has; a cell whose row was removed, such as row 3 in a
    // table now three rows high, becomes invalid.
    bool isValid() const override {
        if (table_ == nullptr) {
            return false;
        }
        const bool rowOk = kind_ == Kind::ColumnHeader || (row_ >= 0 && row_ < table_->rowCount());
        const bool columnOk =
            kind_ == Kind::RowHeader || (column_ >= 0 && column_ < table_->columnCount());
        return rowOk && columnOk;
    }
    // A cell has no QObject of its own; its parent, window and geometry are all reached through
    // the table.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return table_ != nullptr ? table_->window()->windowHandle() : nullptr;
    }
    QVector<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // For a QTableWidget or zv::DataTable the factory makes this a TableInterface, and the header
    // lookups below depend on that when they cast it.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(table_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Only the name is answered, taken from the item of the matching kind; an empty cell or header
    // with no item gives an empty name.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return {};
        }
        const QTableWidgetItem* item = nullptr;
        switch (kind_) {
            case Kind::Cell:
                item = table_->item(row_, column_);
                break;
            case Kind::RowHeader:
                item = table_->verticalHeaderItem(row_);
                break;
            case Kind::ColumnHeader:
                item = table_->horizontalHeaderItem(column_);
                break;
        }
        return item != nullptr ? item->text() : QString();
    }
    // Cells are read-only to assistive technology; edits go through the table's own editors.
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // Headers have no geometry of their own here; for a cell, the view's rectangle is in
        // viewport coordinates and is mapped to the screen coordinates accessibility clients
        // expect.
        if (!isValid() || kind_ != Kind::Cell) {
            return {};
        }
        const QRect r = table_->visualRect(table_->model()->index(row_, column_));
        return QRect(table_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        switch (kind_) {
            case Kind::RowHeader:
                return QAccessible::RowHeader;
            case Kind::ColumnHeader:
                return QAccessible::ColumnHeader;
            case Kind::Cell:
                break;
        }
        return QAccessible::Cell;
    }
    // An invalid cell reports only invalid; otherwise visibility and enablement follow the table.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (!table_->isVisible()) {
            s.invisible = true;
        }
        if (!table_->isEnabled()) {
            s.disabled = true;
        }
        if (kind_ == Kind::Cell) {
            s.focusable = true;
            // Only one cell is focused at a time: the current cell, and only while the table
            // itself holds the keyboard focus.
            s.focused = table_->hasFocus() && table_->currentRow() == row_ &&
                        table_->currentColumn() == column_;
        }
        return s;
    }
    // Headers get no action interface, so only cells can be pressed or focused.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        if (type == QAccessible::ActionInterface && kind_ == Kind::Cell) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    // Table cell.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    // Spans come from the table for cells; headers always report an extent of one.
    int columnExtent() const override {
        return kind_ == Kind::Cell && isValid() ? table_->columnSpan(row_, column_) : 1;
    }
    int rowExtent() const override {
        return kind_ == Kind::Cell && isValid() ? table_->rowSpan(row_, column_) : 1;
    }
    QAccessibleInterface* table() const override { return parent(); }

    // Actions: Press does what a click on the cell does; SetFocus makes it the current cell.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    // Row and column are copied into the lambda, and the table is held by a QPointer, because
    // modelChange can delete this interface before the queued work runs.
    void doAction(const QString& name) override {
        if (!isValid() || !table_->isEnabled()) {
            return;
        }
        const bool press = name == pressAction();
        if (!press && name != setFocusAction()) {
            return;
        }
        QPointer<QTableWidget> table(table_);
        const int row = row_;
        const int column = column_;
        Queued(table, [table, row, column, press] {
            if (table == nullptr || !table->isEnabled()) {
                return;
            }
            // Focus first, then the current cell, so the cell exists as the focus target when the
            // click is emitted; Press emits the same cellClicked signal that a mouse click would.
            table->setFocus(Qt::OtherFocusReason);
            table->setCurrentCell(row, column);
            if (press) {
                emit table->cellClicked(row, column);
            }
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTableWidget> table_;
    Kind kind_;
    int row_;
    int column_;
};

// A table: its cells with their headers, and the focus (a widget's SetFocus action).
class TableInterface final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableInterface(QTableWidget* table) : QAccessibleWidget(table, QAccessible::Table) {}
    // The cached cells were registered by this interface, so it removes and deletes them from the
    // accessibility registry when it goes.
    ~TableInterface() override {
        for (const auto& entry : cells_) {
            QAccessible::deleteAccessibleInterface(entry.second);
        }
    }

    QTableWidget* view() const { return static_cast<QTableWidget*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The cells are the children, row by row, as the view numbers them in its focus events.
    int childCount() const override { return view()->rowCount() * view()->columnCount(); }
    // Example: with four columns, index 9 is row 2, column 1; a zero column count is checked
    // before the division.
    QAccessibleInterface* child(int index) const override {
        const int columns = view()->columnCount();
        if (index < 0 || columns == 0 || index >= childCount()) {
            return nullptr;
        }
        return Cell(CellInterface::Kind::Cell, index / columns, index % columns);
    }
    // This is the inverse of child(): row 2, column 1 with four columns gives 9. Headers and cells
    // belonging to another table give -1. The cast removes const only because tableCellInterface()
    // is not a const member.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessibleTableCellInterface* cell =
            child != nullptr ? const_cast<QAccessibleInterface*>(child)->tableCellInterface()
                             : nullptr;
        if (cell == nullptr || child->role() != QAccessible::Cell ||
            child->parent() != static_cast<const QAccessibleInterface*>(this)) {
            return -1;
        }
        return cell->rowIndex() * view()->columnCount() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Accessibility gives screen coordinates, but the view hit-tests in viewport coordinates.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? Cell(CellInterface::Kind::Cell, index.row(), index.column())
                               : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // There is no focused cell unless the table has the focus and a current row exists.
        if (!view()->hasFocus() || view()->currentRow() < 0) {
            return nullptr;
        }
        return Cell(CellInterface::Kind::Cell, view()->currentRow(), view()->currentColumn());
    }

    // Table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // Indices outside the table give no cell instead of creating an interface for a position
        // that does not exist.
        if (row < 0 || column < 0 || row >= view()->rowCount() || column >= view()->columnCount()) {
            return nullptr;
        }
        return Cell(CellInterface::Kind::Cell, row, column);
    }
    QString columnDescription(int column) const override {
        const QTableWidgetItem* item = view()->horizontalHeaderItem(column);
        return item != nullptr ? item->text() : QString();
    }
    QString rowDescription(int row) const override {
        const QTableWidgetItem* item = view()->verticalHeaderItem(row);
        return item != nullptr ? item->text() : QString();
    }
    int columnCount() const override { return view()->columnCount(); }
    int rowCount() const override { return view()->rowCount(); }
    // Nothing is ever selected: a cell is worked through its editor.
    int selectedCellCount() const override { return 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Rows or columns came or went: the cells are numbered afresh.
    void modelChange(QAccessibleTableModelChangeEvent*) override {
        for (const auto& entry : cells_) {
            QAccessible::deleteAccessibleInterface(entry.second);
        }
        cells_.clear();
    }

    QAccessibleInterface* Cell(CellInterface::Kind kind, int row, int column) const {
        // The grid is one wider than the table to leave room for the row headers' column -1.
        const int columns = view()->columnCount() + 1;
        // One key per cell and per header: headers sit in row or column -1.
        const int r = kind == CellInterface::Kind::ColumnHeader ? -1 : row;
        const int c = kind == CellInterface::Kind::RowHeader ? -1 : column;
        // Example with three columns (so a width of four): cell (0,0) gets 5, cell (1,0) gets 9,
        // the column header of column 2 gets 3, and the row header of row 1 gets 8. No two
        // positions share a key.
        const int key = (r + 1) * columns + (c + 1);
        auto found = cells_.find(key);
        if (found == cells_.end()) {
            auto* cell = new CellInterface(view(), kind, row, column);
            // The map stores the registry Id rather than the pointer, so the destructor and
            // modelChange can unregister each cell.
            found = cells_.emplace(key, QAccessible::registerAccessibleInterface(cell)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

private:
    // Mutable so the const lookups can fill the cache; it holds one entry per cell or header
    // requested so far.
    mutable std::map<int, QAccessible::Id> cells_;
};

// Headers come through the table's cache, so repeated calls return the same registered interface;
// a parent that is not a TableInterface gives no headers.
QList<QAccessibleInterface*> CellInterface::columnHeaderCells() const {
    if (table_ == nullptr || kind_ != Kind::Cell) {
        return {};
    }
    auto* table = dynamic_cast<TableInterface*>(parent());
    return table != nullptr
               ? QList<QAccessibleInterface*>{table->Cell(Kind::ColumnHeader, -1, column_)}
               : QList<QAccessibleInterface*>{};
}

// Same as the column header lookup, keyed on this cell's row with column -1.
QList<QAccessibleInterface*> CellInterface::rowHeaderCells() const {
    if (table_ == nullptr || kind_ != Kind::Cell) {
        return {};
    }
    auto* table = dynamic_cast<TableInterface*>(parent());
    return table != nullptr ? QList<QAccessibleInterface*>{table->Cell(Kind::RowHeader, row_, -1)}
                            : QList<QAccessibleInterface*>{};
}

// Matching is by exact class name; any other class gets nullptr, so Qt falls back to its default
// interface for it.
QAccessibleInterface* Interfaces(const QString& className, QObject* object) {
    if (className == QLatin1String("QPushButton") ||
        className == QLatin1String("zv::ToggleButton")) {
        return new ButtonInterface(static_cast<QAbstractButton*>(object));
    }
    if (className == QLatin1String("QTableWidget") || className == QLatin1String("zv::DataTable")) {
        return new TableInterface(static_cast<QTableWidget*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
    // A function-local static is initialised only once, so the factory is installed once however
    // often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(Interfaces);
        return true;
    }();
    (void)installed;
}

}  // namespace zv
