#pragma once

namespace zv {

// Installs, once, the tool's own accessibility interfaces (NameControl does it):
// - buttons: Press and Toggle queue the click and return at once, so that automation gets its
//   answer while the command runs (a bus command, a modal box); checkable buttons are exposed as
//   on/off controls with their checked state;
// - tables: a table takes the focus, and each cell has a Press that does what a click on it
//   does (a memory or status cell opens its editor), queued the same way.
void InstallAccessibleInterfaces();

}  // namespace zv
