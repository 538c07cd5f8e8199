/*
 * Forms the notice from the running total, so each call gives the current count.
 */
#include "monitor/line_limit.h"

namespace quillon {

std::string PaneLineLimit::NoticeLine() const {
  if (removed_ == 0) return {};
  return "### " + std::to_string(removed_) + " older lines removed (save the log to keep everything)";
}

}  // namespace quillon
