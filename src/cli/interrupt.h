#pragma once

// Ctrl+C (SIGINT) and SIGTERM while a command runs: the first sets a flag
// that the command looks at between its steps (it stops after the current
// row, closes its ports and writes what it has); a second one ends the
// program at once, as the signal does by default.

namespace quillon::cli {

void CatchInterrupts();
bool Interrupted();
// Sets the flag as a signal does (tests), or clears it.
void SetInterrupted(bool on);

}  // namespace quillon::cli
