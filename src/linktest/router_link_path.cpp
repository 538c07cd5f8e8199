#include "linktest/router_link_path.h"

#include <mutex>

namespace quillon::linktest {

namespace {

constexpr size_t kTakeEntries = 4096;
constexpr size_t kTakeBytes = size_t{1} << 20;
// What one TakeArrived moves at most: a few milliseconds of the run's
// work, so that a window stays responsive while a long SysEx comes in.
constexpr size_t kCallEntries = size_t{1} << 13;
constexpr size_t kCallBytes = size_t{4} << 20;

}  // namespace

RouterLinkPath::RouterLinkPath(PortRouter& router, int output, int input)
    : router_(router), output_(output), input_(input) {
  router_.Listen(true);
}

RouterLinkPath::~RouterLinkPath() { router_.Listen(false); }

LinkSend RouterLinkPath::SendShort(uint8_t status, uint8_t data1, uint8_t data2) {
  LinkSend sent;
  sent.handOff = Clock::now();
  sent.code = router_.SendTo(output_, status, data1, data2);
  if (sent.code != midi::MMSYSERR_NOERROR) {
    sent.reason = router_.LastSendError(output_);
  } else {
    // Every send through the router comes from this thread.
    sent.number = router_.OutputTakenCount(output_);
  }
  return sent;
}

std::optional<Clock::time_point> RouterLinkPath::SentAt(uint64_t number) {
  if (number == 0) return std::nullopt;
  return router_.OutputSentAt(output_, number);
}

LinkSend RouterLinkPath::SendSysEx(const std::vector<uint8_t>& message) {
  LinkSend sent;
  sent.handOff = Clock::now();
  sent.code = router_.SendSysExTo(output_, message.data(), message.size());
  if (sent.code != midi::MMSYSERR_NOERROR) sent.reason = router_.LastSendError(output_);
  return sent;
}

bool RouterLinkPath::TakeArrived(std::vector<IncomingEntry>& out) {
  {
    // Once the order lock was held, every message that arrived before this
    // call is in the tap.
    std::lock_guard lock(router_.OrderLock());
  }
  size_t entries = 0, bytes = 0;
  for (;;) {
    batch_.clear();
    if (!router_.Tap().Take(kTakeEntries, kTakeBytes, batch_)) return true;
    for (IncomingEntry& e : batch_) {
      ++entries;
      bytes += e.bytes.size();
      if (e.port == input_) out.push_back(std::move(e));
    }
    if (entries >= kCallEntries || bytes >= kCallBytes) return false;
  }
}

}  // namespace quillon::linktest
