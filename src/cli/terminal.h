#pragma once

#include <cstdio>
#include <string>

namespace quillon::cli {

// The stream is a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);

// A progress line on standard error, rewritten in place, only when
// standard error is a terminal (and the label is not empty); cleared by
// Done.
class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress() { Done(); }
  void Show(size_t done, size_t total);
  void Done();

 private:
  std::string label_;
  bool shown_ = false;
  bool terminal_;
};

}  // namespace quillon::cli
