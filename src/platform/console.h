#pragma once

// The text console of a program that is both a window and a command.
//
// On Windows the executable is built for the console subsystem, so that a
// script that runs `quillon verify ...` gets its output and waits for its
// exit status. Started from Explorer or a shortcut, such a program gets a
// console window of its own; the window program lets it go before it
// shows its windows. A console shared with the shell it was started from
// stays, so that warnings still reach it.

namespace quillon::platform {

// Windows: frees the console when no other process uses it (it was made
// for this program alone), which closes its window; true when it did.
// Elsewhere: does nothing and returns false.
bool ReleaseOwnConsole();

}  // namespace quillon::platform
