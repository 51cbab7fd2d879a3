#pragma once

#include <QString>

#include <csignal>
#include <functional>

// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP) and the programming pulse.
// Process-wide by nature: a signal reaches the process, not one of its objects.
//
// - The first signal asks the program to stop: Requested() turns non-zero and a byte arrives on
//   NotifierFd(). The command line stops at its next wait, the window closes; both switch the
//   pulse off first.
// - A further signal ends the program at once, by the signal's default action, except while the
//   programming pulse is on: then it ends the program right after the switch-off. Either way the
//   traces first write what they hold (FinalWords), for half a second at most.
// - A signal the program was started with ignored (nohup, a background job) stays ignored.
//
// The handler decides at once (no pulse starts once it has decided to end the program) and
// writes a byte to a pipe; a thread of this module then ends the program, so the ending never
// waits on the program's own thread, whatever that is doing.
namespace zv::stop {

// Installs the handlers once; later calls do nothing. False with *error when the system refused.
bool InstallHandlers(QString* error);
// The first signal's number once a signal asked the program to stop; 0 before.
const volatile std::sig_atomic_t* Requested();
// The read end of a pipe that receives one byte per signal (non-blocking, close-on-exec); -1
// before InstallHandlers.
int NotifierFd();

// What is done before a further signal ends the program, for as long as the object lives (a
// trace writing out what it holds). The call gets the seconds it may take; it runs on another
// thread than the program's, and the destructor waits for a call in progress.
class FinalWords {
public:
    explicit FinalWords(std::function<void(double seconds)> say);
    ~FinalWords();
    FinalWords(const FinalWords&) = delete;
    FinalWords& operator=(const FinalWords&) = delete;

    void Say(double seconds) const { say_(seconds); }

private:
    std::function<void(double seconds)> say_;
};

// For Bus::ProgramPulse and Bus::SwitchOff only. EnterPulse before switching on: false when a
// signal is ending the program right now (then do not switch on). LeavePulse after the
// switch-off: a signal that came during the pulse ends the program here.
bool EnterPulse();
void LeavePulse();

}  // namespace zv::stop
