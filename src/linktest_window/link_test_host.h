#pragma once

// What the Link Test window needs of the program: the router whose ports it
// opens, sends to and listens on. The main window implements it; the Link
// Test never sees the window itself.

namespace quillon {

class PortRouter;

class LinkTestHost {
 public:
  virtual ~LinkTestHost() = default;
  virtual PortRouter& Router() = 0;
};

}  // namespace quillon
