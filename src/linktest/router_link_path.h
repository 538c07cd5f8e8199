#pragma once

// The Link Test's path through the program's router: its output (sends
// with no log entry, each stamped right before the port layer is handed
// it, and numbered by the port when it sends later than that) and its tap, filtered to the input, which stamped each message on the
// input driver's thread. Both ports must be ticked (open) while it is used.
//
// It listens on the tap while it lives (Listen(true) when made, false when
// gone): nothing else may use the tap meanwhile. Whoever drives the run
// sets the tap's wake-up to be called early when something arrives.

#include <vector>

#include "linktest/link_path.h"
#include "routing/port_router.h"

namespace quillon::linktest {

class RouterLinkPath final : public LinkPath {
 public:
  RouterLinkPath(PortRouter& router, int output, int input);
  ~RouterLinkPath() override;
  RouterLinkPath(const RouterLinkPath&) = delete;
  RouterLinkPath& operator=(const RouterLinkPath&) = delete;

  LinkSend SendShort(uint8_t status, uint8_t data1, uint8_t data2) override;
  LinkSend SendSysEx(const std::vector<uint8_t>& message) override;
  // At most some 4 MiB of SysEx or 8K messages a call.
  bool TakeArrived(std::vector<IncomingEntry>& out) override;
  std::optional<Clock::time_point> SentAt(uint64_t number) override;

 private:
  PortRouter& router_;
  int output_;
  int input_;
  std::vector<IncomingEntry> batch_;
};

}  // namespace quillon::linktest
