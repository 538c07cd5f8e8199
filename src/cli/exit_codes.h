#pragma once

// The exit statuses of the commands, which scripts rely on.

namespace quillon::cli {

enum ExitCode : int {
  kExitOk = 0,           // every row passed, everything sent, listened to the end
  kExitFailed = 1,       // a row failed or got no answer, or could not be sent
  kExitUsage = 2,        // the command line is wrong
  kExitPort = 3,         // a port not found, ambiguous, not opened, or gone
  kExitFile = 4,         // a file that cannot be read or written, or a table refused
  kExitInterrupted = 130 // stopped by Ctrl+C (SIGINT) or SIGTERM
};

}  // namespace quillon::cli
