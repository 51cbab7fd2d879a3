/*
 * Drives the real main window with seeded random user actions while long bus commands run, and
 * checks that the bus guard keeps commands apart. Impl::Run builds a simulated device, a logging
 * adapter over it and one or more tool windows sharing that adapter, then runs a number of long
 * commands. The virtual clock's wait hook injects random actions while each command is parked in a
 * wait. Each action is pushed as an origin while it runs, so every logged bus operation is tagged
 * with the action that caused it. OnOp flags bad operations as they happen, Do compares snapshots
 * around each action taken while busy, and CheckTrace inspects the whole tagged trace at the end.
 */
#include "robust/tests/GuardRun.h"

#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "app/PageTab.h"
#include "hex/Hex.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "pages/DataTable.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "stack/BusStack.h"
#include "testing/LoggingAdapter.h"
#include "testing/RecordingMessages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace zv::robust {

namespace {

using testing::AdapterOp;
using testing::LoggingAdapter;
using testing::OpText;

// The program's window as main builds it, on the test's clock, messages and adapter.
struct ToolWindow {
    // Members are built in declaration order (stack, then about, then window), and the window is
    // given both, so that order has to stay.
    ToolWindow(Clock& clock, Messages& messages, Adapter& adapter)
        : stack(clock, messages, adapter),  // every window on the one logging adapter
          about(messages),
          window(stack, about) {}

    BusSession& session() { return stack.session(); }
    // The page of whichever tab is selected now, so the candidates follow tab switches.
    QWidget* page() { return window.Page(window.SelectedTab()); }
    template <typename W>
    W* find(const QString& name) {
        // Returns a descendant of the main window with that object name, or null if there is none.
        return window.findChild<W*>(name);
    }

    BusStack stack;
    AboutBox about;
    MainWindow window;
};

// Controls whose action is a bus command: while another command runs they must be refused.
bool IsBusControl(const QString& name) {
    // Built once. The entries must match the pages' object names exactly, since a control whose
    // name is not listed is never expected to be refused.
    static const std::set<QString> names = {
        QStringLiteral("cmdReadMemory"),
        QStringLiteral("cmdWriteMemory"),
        QStringLiteral("cmdReadEeprom"),
        QStringLiteral("cmdEepromWrite"),
        QStringLiteral("cmdReadStatus"),
        QStringLiteral("cmdWriteMessage"),
        QStringLiteral("cmdAuth"),
        QStringLiteral("cmdClear"),
        QStringLiteral("chkPor"),
        QStringLiteral("chkDone"),
        QStringLiteral("cmdProgk0"),
        QStringLiteral("cmdProgk1"),
        QStringLiteral("cmdRefresh"),
        QStringLiteral("Command14"),
        QStringLiteral("cmdGenerateKey"),
        QStringLiteral("cmdSearchIdRom"),
        QStringLiteral("Command10"),
        QStringLiteral("Command11"),
        // The addressing mode: the running command addresses the device at each of its steps.
        QStringLiteral("Option1(0)"),
        QStringLiteral("Option1(1)"),
    };
    // Every write-protection bit box counts as well, whatever index follows the open parenthesis.
    return names.count(name) > 0 || name.startsWith(QLatin1String("chkWriteProtectionBits("));
}

// tab is the page index clicked before the command; button is the object name looked up on that
// page.
struct LongCommand {
    const char* name;
    int tab;
    const char* button;
};
// RunLongCommand picks among these with Uniform(4), so adding an entry needs that count changed
// too.
constexpr LongCommand kLongCommands[] = {
    {"Write OTP", 1, "cmdWriteMemory"},
    {"Read OTP", 1, "cmdReadMemory"},
    {"Generate Key", 4, "cmdGenerateKey"},
    {"Read Status", 2, "cmdReadStatus"},
};

// Compares only the listed fields; a field added to the device state is ignored here until it is
// listed.
bool SameState(const sim::Zv3840State& a, const sim::Zv3840State& b) {
    return a.romId == b.romId && a.otp == b.otp && a.page4 == b.page4 && a.eeprom == b.eeprom &&
           a.status == b.status && a.control == b.control && a.k0 == b.k0 && a.k1 == b.k1 &&
           a.message == b.message && a.digest == b.digest;
}

// What an action the guard refused must leave as it was.
struct Snapshot {
    std::vector<sim::Zv3840State> devices;
    // One pair per window, in window order: its addressing mode and its selected ROM id.
    std::vector<std::pair<AddressingMode, RomId>> links;
    std::vector<bool> checked;  // every checkable button of every window
    QStringList cells;          // every table cell of every window

    // Walks this snapshot's device count and indexes the other with it, so both must come from the
    // same simulation.
    bool SameDevices(const Snapshot& o) const {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (!SameState(devices[i], o.devices[i])) {
                return false;
            }
        }
        return links == o.links;
    }
    // Compares flat lists, so it only means something when both snapshots walk the same widgets in
    // the same order.
    bool SameScreen(const Snapshot& o) const { return checked == o.checked && cells == o.cells; }
};

// A mouse click where it takes: on the indicator of a check box or option button, whose label
// may end well before the middle of the control.
void ClickButton(QAbstractButton* button) {
    // Any other button is clicked at its centre.
    QPoint at = button->rect().center();
    if (auto* radio = qobject_cast<QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        at = radio->style()
                 ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)
                 .center();
    } else if (auto* check = qobject_cast<QCheckBox*>(button)) {
        QStyleOptionButton option;
        option.initFrom(check);
        at = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// One thing the user can do now, fixed with its random details.
struct Candidate {
    QString name;
    std::function<void()> run;
    // Set for actions the guard has to refuse with a beep while a command runs; Do only acts on it
    // for actions taken while busy.
    bool mustBeRefusedWhileBusy = false;
};

}  // namespace

struct GuardRun::Impl {
    // Seeding from the settings makes a seed replay the same choices, as long as the calls to
    // Uniform and Chance stay in the same order.
    explicit Impl(const GuardSettings& s) : settings(s), random(s.seed) {}

    // ---- bookkeeping of where each bus operation came from ----

    struct Origin {
        // id keys originNames; busyAtStart records whether any session was busy when the action
        // began; what is the action's name for messages.
        int id;
        bool busyAtStart;
        QString what;
    };
    struct LoggedOp {
        // -1 when no action was on the origin stack as the operation happened.
        int origin;
        AdapterOp op;
    };

    // With two windows each has its own session, so every one is asked.
    bool AnyBusy() const {
        for (const auto& w : windows) {
            if (w->session().Busy()) {
                return true;
            }
        }
        return false;
    }

    // -1 and any id never recorded both read as "(no action)".
    QString OriginName(int id) const {
        const auto it = originNames.find(id);
        return it == originNames.end() ? QStringLiteral("(no action)") : it->second;
    }

    // Keeps at most 50 entries, each tagged with the size of the action list at that moment.
    void Violation(const QString& text) {
        if (violations.size() < 50) {
            violations << QStringLiteral("after action %1: %2").arg(actions.size()).arg(text);
        }
    }

    // Tags the operation with the innermost running action, because an action injected inside a
    // wait stacks on top of the one that started the command. An operation while no session is
    // busy lies outside any command. An operation from an action begun while busy means that
    // action got past the guard. Each origin is reported once.
    void OnOp(const AdapterOp& op) {
        ++counts.busOperations;
        const int origin = origins.empty() ? -1 : origins.back().id;
        ops.push_back({origin, op});
        // Once per action: the first operation tells, the rest would only repeat it.
        if (reported.count(origin) > 0) {
            return;
        }
        if (!AnyBusy()) {
            reported.insert(origin);
            Violation(QStringLiteral("%1 outside any bus command, from \"%2\"")
                          .arg(OpText(op), OriginName(origin)));
        } else if (!origins.empty() && origins.back().busyAtStart) {
            reported.insert(origin);
            Violation(QStringLiteral("%1 reached the bus from \"%2\", done while a command ran")
                          .arg(OpText(op), origins.back().what));
        }
    }

    // ---- the engineer ----

    int Uniform(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }
    // Draws one number in [0, 1), so p = 0 never fires and p = 1 always does.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

    // One to three characters from hex digits, non-hex letters and a space, so both valid and
    // invalid text reach the edit fields.
    QString RandomText() {
        static const QString alphabet = QStringLiteral("0123456789abcdefABCDEFgx ");
        QString text;
        for (int i = 1 + Uniform(3); i > 0; --i) {
            text += alphabet[Uniform(static_cast<int>(alphabet.size()))];
        }
        return text;
    }

    // Random answers for whatever box or dialog the action brings up.
    void ScriptAnswers() {
        // Cleared first, so answers from an earlier action cannot carry into this one. Four file
        // names and four answers are queued, drawn from five names (a null one, the two data
        // files, a missing file and a new save path) and three answers.
        messages.answers.clear();
        messages.fileNames.clear();
        const QString names[] = {QString(), otpFile, eepromFile,
                                 dir.filePath(QStringLiteral("missing.otp")),
                                 dir.filePath(QStringLiteral("saved"))};
        const Messages::Answer answers[] = {Messages::Answer::Yes, Messages::Answer::No,
                                            Messages::Answer::Cancel};
        for (int i = 0; i < 4; ++i) {
            messages.fileNames.push_back(names[Uniform(5)]);
            messages.answers.push_back(answers[Uniform(3)]);
        }
    }

    // Hidden or disabled widgets are skipped, so candidates hold only what a user could reach.
    static bool Usable(QWidget* w) { return w->isVisible() && w->isEnabled(); }

    std::vector<Candidate> Candidates(ToolWindow& w) {
        std::vector<Candidate> out;
        // With several windows, the action is tagged "window 0" for the first and "window 1" for
        // any other.
        const QString where =
            settings.windows > 1 ? QStringLiteral("window %1: ").arg(&w == windows[0].get() ? 0 : 1)
                                 : QString();
        for (int k = 0; k < MainWindow::kPageCount; ++k) {
            // Every page tab is a candidate, clicked on its text box.
            QWidget* tab = w.window.Tab(k)->textBox();
            out.push_back({where + QStringLiteral("tab %1").arg(k),
                           [tab] { QTest::mouseClick(tab, Qt::LeftButton); }});
        }
        QWidget* page = w.page();
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (Usable(button)) {
                out.push_back({where + QStringLiteral("click ") + button->objectName(),
                               [button] { ClickButton(button); },
                               IsBusControl(button->objectName())});
            }
        }
        for (QTableWidget* table : page->findChildren<QTableWidget*>()) {
            if (!Usable(table)) {
                continue;
            }
            // Row and column are drawn while the list is built, so every table takes two numbers
            // from the seeded sequence whether or not its candidate is chosen.
            const int row = Uniform(table->rowCount());
            const int column = Uniform(table->columnCount());
            const QPoint at = table->visualRect(table->model()->index(row, column)).center();
            // A DATA cell opens its editor through the bus guard.
            out.push_back(
                {where + QStringLiteral("cell %1 (%2,%3)")
                             .arg(table->objectName())
                             .arg(row)
                             .arg(column),
                 [table, at] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at); },
                 qobject_cast<DataTable*>(table) != nullptr});
        }
        for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
            if (!Usable(edit) || edit->isReadOnly()) {
                continue;
            }
            const QString text = RandomText();
            // Also fixed now; the text and the Enter flag are captured by value into the action.
            const bool enter = Chance(0.5);
            // Enter in a cell editor writes the byte.
            const bool editor = edit->objectName().endsWith(QLatin1String("Write"));
            out.push_back({where + QStringLiteral("type \"%1\"%2 into %3")
                                       .arg(text, enter ? QStringLiteral("+Enter") : QString(),
                                            edit->objectName()),
                           [edit, text, enter] {
                               QTest::mouseClick(edit, Qt::LeftButton);
                               QTest::keyClicks(edit, text);
                               if (enter) {
                                   QTest::keyClick(edit, Qt::Key_Return);
                               }
                           },
                           editor && enter});
        }
        // Keys go to the focused widget, and only when it lies in this window, so a focus
        // elsewhere adds no key candidate.
        if (QWidget* focus = QApplication::focusWidget();
            focus != nullptr && focus->window() == &w.window) {
            const int keys[] = {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Tab,
                                Qt::Key_A,      Qt::Key_5,      Qt::Key_Space};
            // Seven keys, matching Uniform(7).
            const int key = keys[Uniform(7)];
            // Enter in a cell editor writes its byte; Space on a focused button clicks it.
            const bool editorEnter = qobject_cast<QLineEdit*>(focus) != nullptr &&
                                     focus->objectName().endsWith(QLatin1String("Write")) &&
                                     key == Qt::Key_Return;
            const bool buttonSpace = qobject_cast<QAbstractButton*>(focus) != nullptr &&
                                     IsBusControl(focus->objectName()) && key == Qt::Key_Space;
            out.push_back({where + QStringLiteral("key %1 to %2").arg(key).arg(focus->objectName()),
                           [focus, key] { QTest::keyClick(focus, static_cast<Qt::Key>(key)); },
                           editorEnter || buttonSpace});
        }
        // Only actions named with the mnu prefix are used, and the exit and separator entries are
        // left out.
        for (QAction* action : w.window.findChildren<QAction*>()) {
            const QString name = action->objectName();
            if (!action->isVisible() || !name.startsWith(QLatin1String("mnu")) ||
                name == QLatin1String("mnuExit") || name == QLatin1String("mnuSeparator")) {
                continue;
            }
            AboutBox* about = &w.about;
            out.push_back({where + QStringLiteral("menu ") + name, [action, about, name] {
                               // Queued with a zero timer before trigger, so the click can fire
                               // while the modal box is up.
                               if (name == QLatin1String("mnuAbout")) {
                                   // The modal box: the engineer reads it and clicks it away.
                                   QTimer::singleShot(0, about,
                                                      [about] { about->okPicture()->click(); });
                               }
                               action->trigger();
                           }});
        }
        return out;
    }

    // Copies each simulated device's state, each window's link mode and ROM id, every checkable
    // button's state and every table cell's text. An empty cell is recorded as a null string.
    Snapshot Take() {
        Snapshot s;
        for (int i = 0; i < simulation->deviceCount(); ++i) {
            s.devices.push_back(simulation->device(i));
        }
        for (const auto& w : windows) {
            s.links.emplace_back(w->stack.link().mode(), w->stack.link().SelectedRomId());
            for (QAbstractButton* b : w->window.findChildren<QAbstractButton*>()) {
                if (b->isCheckable()) {
                    s.checked.push_back(b->isChecked());
                }
            }
            for (QTableWidget* t : w->window.findChildren<QTableWidget*>()) {
                for (int r = 0; r < t->rowCount(); ++r) {
                    for (int c = 0; c < t->columnCount(); ++c) {
                        s.cells << (t->item(r, c) != nullptr ? t->item(r, c)->text() : QString());
                    }
                }
            }
        }
        return s;
    }

    // Used only for Generate Key; looks both key-half boxes up by name.
    bool BothKeyHalvesUnchecked(ToolWindow& w) {
        auto* k0 = w.find<QCheckBox>(QStringLiteral("chkKey(0)"));
        auto* k1 = w.find<QCheckBox>(QStringLiteral("chkKey(1)"));
        return !k0->isChecked() && !k1->isChecked();
    }

    // Runs one action as origin of whatever reaches the bus, and checks what a refusal means.
    void Do(ToolWindow& w, const Candidate& c) {
        // Answers are scripted first, so any dialog the action opens draws from this action's
        // queue.
        ScriptAnswers();
        const bool busy = AnyBusy();
        bool expectRefusal = busy && c.mustBeRefusedWhileBusy;
        if (c.name.endsWith(QLatin1String("cmdGenerateKey")) && BothKeyHalvesUnchecked(w)) {
            expectRefusal = false;  // it says no half is selected before anything else
        }
        const Snapshot before = Take();
        // A refusal is recognised as a new beep during the action.
        const int beeps = messages.beeps;
        // Ids are never reused, so a later action's traffic is never taken for an earlier one's.
        const int id = nextOrigin++;
        originNames[id] = c.name;
        actions << QStringLiteral("%1: %2%3")
                       .arg(actions.size())
                       .arg(c.name)
                       .arg(busy ? QStringLiteral(" (while busy)") : QString());
        // Pushed around the run so OnOp tags everything the action causes, including a long
        // command it starts. Actions injected from OnWait stack on top and are popped first.
        origins.push_back({id, busy, c.name});
        c.run();
        origins.pop_back();

        ++counts.actions;
        // Actions taken while nothing runs are counted but not compared; CheckTrace still covers
        // their traffic.
        if (!busy) {
            return;
        }
        ++counts.whileBusy;
        // The About box beeps when it is clicked away; that beep refuses nothing.
        const bool refused = messages.beeps > beeps && !c.name.endsWith(QLatin1String("mnuAbout"));
        counts.refused += refused ? 1 : 0;
        const Snapshot after = Take();
        // The running command is parked in its wait: nothing else may touch the device.
        if (!before.SameDevices(after)) {
            Violation(QStringLiteral("\"%1\" changed the device or the addressing while a "
                                     "command ran")
                          .arg(c.name));
        }
        // Only a refused action must leave the screen as it was. An accepted action taken while
        // busy may change the page, but never the device.
        if (refused && !before.SameScreen(after)) {
            Violation(QStringLiteral("\"%1\" was refused but changed the page").arg(c.name));
        }
        if (expectRefusal && !refused) {
            Violation(QStringLiteral("\"%1\" was not refused while a command ran").arg(c.name));
        }
    }

    void ActAtRandom(ToolWindow& w) {
        const std::vector<Candidate> candidates = Candidates(w);
        // Picks one candidate uniformly; the list holds at least one tab click for each page.
        Do(w, candidates[static_cast<std::size_t>(Uniform(static_cast<int>(candidates.size())))]);
    }

    // Inside a wait, where the real clock lets the window handle the engineer's input.
    void OnWait() {
        // armed limits injections to the long command itself. injecting stops an injected action
        // that waits from injecting again, and actionsPerCommand caps the number per command. The
        // chance draw comes last, so no random number is used when an earlier guard returns.
        if (!armed || injecting || actionsThisCommand >= settings.actionsPerCommand ||
            !Chance(settings.actionPerWait)) {
            return;
        }
        injecting = true;
        ++actionsThisCommand;
        // Any window may get the action, so with two windows the second window's own guard is
        // exercised.
        ActAtRandom(*windows[static_cast<std::size_t>(Uniform(settings.windows))]);
        injecting = false;
    }

    // ---- the long commands ----

    void Prepare(ToolWindow& w, const LongCommand& c) {
        // Device 0 is edited directly, not over the bus, so these changes produce no logged
        // operation.
        sim::Zv3840State& chip = simulation->device(0);
        // Mostly on the device, so that the command runs long; now and then as the user left it.
        if (Chance(0.8)) {
            // Each step goes through Do, so it is logged and checked like any user action.
            Do(w, {QStringLiteral("tab 0"), [&] { w.window.ClickTab(0); }});
            Do(w, {QStringLiteral("click Option1(0)"),
                   [&] { ClickButton(w.find<QRadioButton>(QStringLiteral("Option1(0)"))); }});
        }
        const QString name = QLatin1String(c.name);
        if (name == QLatin1String("Write OTP")) {
            // As after a read: the tables hold what the device holds, so every byte takes.
            chip.status[0] = 0xFF;
            auto* otp = w.find<DataTable>(QStringLiteral("gEprom"));
            auto* page4 = w.find<DataTable>(QStringLiteral("gEprom2"));
            // The tables are filled with all 128 OTP bytes and 32 page-4 bytes from the chip.
            for (int a = 0; a < 128; ++a) {
                otp->SetText(a, HexByte(chip.otp[static_cast<std::size_t>(a)]));
            }
            for (int a = 0; a < 32; ++a) {
                page4->SetText(a, HexByte(chip.page4[static_cast<std::size_t>(a)]));
            }
        } else if (name == QLatin1String("Generate Key")) {
            chip.status[0] |= 0xC0;  // both halves unlocked again
            chip.k0.fill(0xFF);
            chip.k1.fill(0xFF);
            // Otherwise the message selection and key boxes stay as the earlier random actions
            // left them.
            if (Chance(0.8)) {
                w.find<QRadioButton>(QStringLiteral("optMessageSelection(0)"))->click();
                for (int half = 0; half < 2; ++half) {
                    auto* box = w.find<QCheckBox>(QStringLiteral("chkKey(%1)").arg(half));
                    if (!box->isChecked()) {
                        box->click();
                    }
                }
            }
        }
    }

    // The key the page shows must be the device's, half by half (or zeros for a half not
    // selected), whatever was clicked while it was made.
    void CheckShownKey(ToolWindow& w, const QString& keyBefore) {
        const QString key = w.find<QLabel>(QStringLiteral("lblKey"))->text();
        // An unchanged or empty label means no new key was shown, so there is nothing to compare.
        if (key == keyBefore || key.isEmpty()) {
            return;
        }
        const sim::Zv3840State& chip = simulation->device(0);
        // Upper-case hex of the eight bytes, to match the label's text.
        auto hex = [](const std::array<std::uint8_t, 8>& k) {
            return QString::fromLatin1(
                       QByteArray(reinterpret_cast<const char*>(k.data()), 8).toHex())
                .toUpper();
        };
        // The label holds K1 then K0, 16 hex digits each, so K0 is digits 16 to 31 and K1 digits 0
        // to 15.
        const QString halves[2] = {key.mid(16, 16), key.left(16)};  // K0, K1
        const QString device[2] = {hex(chip.k0), hex(chip.k1)};
        for (int h = 0; h < 2; ++h) {
            if (halves[h] != QLatin1String("0000000000000000") && halves[h] != device[h]) {
                Violation(QStringLiteral("Generate Key shows K%1 = %2; the device holds %3")
                              .arg(h)
                              .arg(halves[h], device[h]));
            }
        }
    }

    // The first random actions run unarmed, so any commands among them get no injections. Then
    // comes the setup, and arming covers only the tab click and the command click; disarming comes
    // before the checks that follow.
    void RunLongCommand(const LongCommand& c) {
        ToolWindow& w = *windows[0];
        ++counts.commands;
        armed = false;
        for (int i = Uniform(3); i > 0; --i) {
            ActAtRandom(w);  // whatever the engineer does first, commands included
        }
        Prepare(w, c);
        armed = true;
        actionsThisCommand = 0;
        Do(w, {QStringLiteral("tab %1").arg(c.tab),
               [&] { QTest::mouseClick(w.window.Tab(c.tab)->textBox(), Qt::LeftButton); }});
        // Looked up on the command's page itself rather than the selected page, so it is found
        // even if the tab click did not switch pages.
        auto* button = w.window.Page(c.tab)->findChild<QAbstractButton*>(QLatin1String(c.button));
        // Read before the command, so CheckShownKey can tell whether a new key was shown.
        const QString keyBefore = w.find<QLabel>(QStringLiteral("lblKey"))->text();
        Do(w, {QStringLiteral("LONG ") + QLatin1String(c.name), [button] { ClickButton(button); }});
        armed = false;
        // The command click has returned, so no session may still hold its guard.
        if (AnyBusy()) {
            Violation(QStringLiteral("a bus guard is still held after %1").arg(c.name));
        }
        if (QApplication::overrideCursor() != nullptr) {
            Violation(QStringLiteral("the busy pointer stayed after %1").arg(c.name));
            // Every level of override cursor is restored, so the next command starts without one.
            while (QApplication::overrideCursor() != nullptr) {
                QApplication::restoreOverrideCursor();
            }
        }
        if (QLatin1String(c.name) == QLatin1String("Generate Key")) {
            CheckShownKey(w, keyBefore);
        }
    }

    // ---- the trace ----

    // Each action's operations form one run that starts with a reset, and within it the device
    // is addressed one way only.
    void CheckTrace() {
        // Walks the trace in order and cuts it into runs of one origin. An origin seen again after
        // its run was finished means another action's traffic came between. Example: origins 3, 3,
        // 4, 3 finish 3 at the 4, and the last 3 is reported once as interleaved.
        std::set<int> finished;
        std::set<int> interleaved;
        // -2 means before the first operation, since -1 is a real origin: operations made while no
        // action ran.
        int current = -2;
        std::set<int> addressing;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const LoggedOp& op = ops[i];
            if (op.origin != current) {
                if (current != -2) {
                    finished.insert(current);
                }
                if (finished.count(op.origin) > 0 && interleaved.insert(op.origin).second) {
                    Violation(QStringLiteral("the bus traffic of \"%1\" resumed after \"%2\" had "
                                             "used the bus: two commands interleaved")
                                  .arg(OriginName(op.origin), OriginName(current)));
                }
                // Every run must open with a reset, a resumed run included.
                if (op.op.kind != AdapterOp::Reset) {
                    Violation(
                        QStringLiteral("the bus traffic of \"%1\" starts with %2, not a reset")
                            .arg(OriginName(op.origin), OpText(op.op)));
                }
                current = op.origin;
                addressing.clear();
            }
            // A reset followed, in the same run, by either addressing byte counts as one
            // addressing. A run that uses both is reported.
            if (op.op.kind == AdapterOp::Reset && i + 1 < ops.size() &&
                ops[i + 1].origin == current && ops[i + 1].op.kind == AdapterOp::WriteByte &&
                (ops[i + 1].op.value == 0xCC || ops[i + 1].op.value == 0x55)) {
                addressing.insert(ops[i + 1].op.value);
                if (addressing.size() > 1) {
                    Violation(QStringLiteral("\"%1\" addressed the device by skip ROM and by match "
                                             "ROM in one command")
                                  .arg(OriginName(current)));
                    // Dropping 0x55 leaves one entry, so a later 0x55 in the same run is reported
                    // again.
                    addressing.erase(0x55);
                }
            }
        }
    }

    void Run() {
        // An invalid temporary folder or a failed simulation ends the run with a single violation
        // and no actions.
        if (!dir.isValid()) {
            Violation(QStringLiteral("no temporary folder"));
            return;
        }
        WriteDataFiles();
        QString error;
        simulation = sim::Simulation::Create(sim::SimOptions{}, &error);
        if (!simulation) {
            Violation(QStringLiteral("simulation: ") + error);
            return;
        }
        // Every window shares this one logging adapter, so all their traffic lands in one trace.
        logging = std::make_unique<LoggingAdapter>(simulation->adapter());
        logging->onOp = [this](const AdapterOp& op) { OnOp(op); };
        // The clock calls this in each wait, which is where injected actions happen.
        clock.onWait = [this] { OnWait(); };
        for (int i = 0; i < settings.windows; ++i) {
            windows.push_back(std::make_unique<ToolWindow>(clock, messages, *logging));
            ToolWindow& w = *windows.back();
            w.about.show();
            if (!w.window.Load()) {
                Violation(QStringLiteral("the window did not load"));
                return;
            }
            w.window.show();
        }
        // Made active so that key candidates, which need focus inside the window, can arise in it.
        QApplication::setActiveWindow(&windows[0]->window);
        for (int i = 0; i < settings.longCommands; ++i) {
            RunLongCommand(kLongCommands[Uniform(4)]);
        }
        // Cleared before the trace check, so nothing is injected once the commands are done.
        clock.onWait = nullptr;
        CheckTrace();
    }

    // Writes two files with CRLF lines and hex addresses as keys, then upper-cases each whole
    // text, section names included; these give ScriptAnswers existing files to load. Example: OTP
    // address 10 becomes key A holding the byte of 70 in hex.
    void WriteDataFiles() {
        otpFile = dir.filePath(QStringLiteral("data.otp"));
        eepromFile = dir.filePath(QStringLiteral("data.eep"));
        QString otp = QStringLiteral("[Device]\r\nName=zv3840\r\n[Page0_3]\r\n");
        for (int a = 0; a < 128; ++a) {
            otp += QStringLiteral("%1=%2\r\n").arg(a, 0, 16).arg(HexByte((a * 7) & 0xFF));
        }
        otp += QStringLiteral("[Page4]\r\n");
        for (int a = 0; a < 32; ++a) {
            otp += QStringLiteral("%1=%2\r\n").arg(a, 0, 16).arg(HexByte(0xF0 | (a & 0x0F)));
        }
        QString eep = QStringLiteral("[Device]\r\nName=zv3840\r\n[EEPROM Data]\r\n");
        for (int a = 0; a < 16; ++a) {
            eep += QStringLiteral("%1=%2\r\n").arg(a, 0, 16).arg(HexByte(a * 16));
        }
        // A file that cannot be opened is left unwritten and adds no violation.
        for (const auto& [path, text] : {std::pair{otpFile, otp}, std::pair{eepromFile, eep}}) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(text.toUpper().toLatin1());
            }
        }
    }

    GuardSettings settings;
    std::mt19937_64 random;
    // QTemporaryDir removes the folder and its files when the run is destroyed.
    QTemporaryDir dir;
    QString otpFile;
    QString eepromFile;

    testing::RecordingMessages messages;
    VirtualClock clock;
    // Declared in this order so destruction runs windows first, then the logging adapter, then the
    // simulation, each going before what it refers to.
    std::unique_ptr<sim::Simulation> simulation;
    std::unique_ptr<LoggingAdapter> logging;
    std::vector<std::unique_ptr<ToolWindow>> windows;

    // The stack of running actions; its top is the origin OnOp records.
    std::vector<Origin> origins;
    std::map<int, QString> originNames;
    int nextOrigin = 0;
    std::vector<LoggedOp> ops;
    std::set<int> reported;  // origins whose operations were already found wrong
    // armed is true only during a long command's tab and command clicks; injecting is true while
    // an injected action runs; actionsThisCommand counts injections in the current command.
    bool armed = false;
    bool injecting = false;
    int actionsThisCommand = 0;

    QStringList violations;
    QStringList actions;
    GuardCounts counts;
};

GuardRun::GuardRun(const GuardSettings& settings) : impl_(std::make_unique<Impl>(settings)) {}

// Defined here, where Impl is complete, as destroying the unique_ptr to Impl requires.
GuardRun::~GuardRun() = default;

void GuardRun::Run() {
    impl_->Run();
}

const QStringList& GuardRun::violations() const {
    return impl_->violations;
}

const QStringList& GuardRun::actions() const {
    return impl_->actions;
}

const GuardCounts& GuardRun::counts() const {
    return impl_->counts;
}

}  // namespace zv::robust
