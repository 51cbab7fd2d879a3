#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zv::robust {

class SweepRig;

// What one run left behind, as the scenario's judge sees it.
struct Judgement {
    // The tool showed a success: a read or write that ended without a message, an updated cell,
    // "Authentication Successful", a "programmed." label, a new ROM ID.
    bool claimed = false;
    // ... and the device agrees with what was shown.
    bool claimHolds = true;
    // The command's effect is complete, on the device and on the page.
    bool done = false;
    // A failure was shown in the page itself (a verdict, "No device found.").
    bool reportedOnPage = false;
    // Invariants broken apart from the claim (cells changed that must not, marks left, ...).
    QStringList problems;
};

// One user command and how to judge it.
struct Scenario {
    QString command;  // the summary line's name
    // The protocol gives the tool no way to see this command fail (a key half cannot be read
    // back; a search lists whatever answered): a failure without a message is counted, not
    // blamed, as long as no success is shown.
    bool silentFailureAllowed = false;
    // A device that leaves mid-command reads back the idle level, 0xFF, and misses the pulses
    // that follow. Where the command's last check is such a read-back of 0xFF (or a pulse with
    // nothing checked after it), the protocol cannot tell that from success: a claim the device
    // does not back after the device left is counted as unseen, not blamed.
    bool leavingUnseen = false;
    // False for a command that must fail even on a healthy bus (writing what OTP cannot hold).
    bool cleanRunSucceeds = true;
    std::function<void(SweepRig&)> prepare;  // device and page before the user acts
    std::function<void(SweepRig&)> act;      // the user's action
    std::function<Judgement(SweepRig&)> judge;
};

// Every command of every page that talks to the device.
const std::vector<Scenario>& AllScenarios();

}  // namespace zv::robust
