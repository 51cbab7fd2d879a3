#pragma once

#include <QString>

#include <csignal>

// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP) and the programming pulse.
// Process-wide by nature: a signal reaches the process, not one of its objects.
//
// - The first signal asks the program to stop: Requested() turns non-zero and a byte arrives on
//   NotifierFd(). The command line stops at its next wait, the window closes; both switch the
//   pulse off first.
// - A further signal ends the program at once, by the signal's default action, except while the
//   programming pulse is on: then it ends the program right after the switch-off.
// - A signal the program was started with ignored (nohup, a background job) stays ignored.
//
// The handler only sets flags, writes one byte and, outside the pulse, re-raises: it never
// touches the bus.
namespace zv::stop {

// Installs the handlers once; later calls do nothing. False with *error when the system refused.
bool InstallHandlers(QString* error);
// The first signal's number once a signal asked the program to stop; 0 before.
const volatile std::sig_atomic_t* Requested();
// The read end of a pipe that receives one byte per signal (non-blocking, close-on-exec); -1
// before InstallHandlers.
int NotifierFd();

// For Bus::ProgramPulse and Bus::EndPulse only. EnterPulse before switching on: false when a
// signal is ending the program right now (then do not switch on). EndPending: a signal came
// during the pulse and will end the program at LeavePulse. LeavePulse after the switch-off.
bool EnterPulse();
bool EndPending();
void LeavePulse();

}  // namespace zv::stop
