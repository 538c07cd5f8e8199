/*
 * Tells whether a C stream is a terminal, and keeps a counter line on standard error that Show
 * rewrites in place and Done erases only if one was shown.
 */
#include "cli/terminal.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillon::cli {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

Progress::Progress(std::string label) : label_(std::move(label)), terminal_(!label_.empty() && IsTerminal(stderr)) {}

void Progress::Show(size_t done, size_t total) {
  if (!terminal_) return;
  std::fprintf(stderr, "\r%s: %zu/%zu", label_.c_str(), done, total);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Done() {
  if (!shown_) return;
  // Carriage return, then ESC[K, which erases to the line's end.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace quillon::cli
