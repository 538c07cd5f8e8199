/*
 * Carries messages from a source's thread to the input callback through a lock-free byte ring.
 * Take, or a batch of TakeOne calls between BeginTake and EndTake, stages records and publishes
 * them together; Run pops them on the delivery thread and calls the callback under callbackMutex_.
 * Each Start raises an epoch that is stamped into the records, so those left in the ring from
 * before a Stop are discarded instead of delivered after the next Start. A wake counter and a
 * sleeping flag let the producer skip the notify while the delivery thread is busy.
 */
#include "midi/input_delivery.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "midi/midi_bytes.h"

namespace quillon::midi {

namespace {
// The ring between the source's thread and the delivery thread. A record
// is a 16-byte header and the bytes: a short message takes 19 bytes, so
// the ring holds about a second at 48,000 messages a second, and some 20
// of the fullest JACK cycles (a port buffer of 32 KB carries about 2,700
// short events) while the delivery thread, woken every cycle, is late.
constexpr size_t kRingBytes = size_t{1} << 20;
}  // namespace

bool GetInputStats(InPort* port, InputStats& stats) {
  auto* p = dynamic_cast<DeliveringInPort*>(port);
  if (p == nullptr) return false;
  stats = p->Stats();
  return true;
}

// ---- the ring ----

SpscRing::SpscRing(size_t capacity) : buffer_(capacity), mask_(capacity - 1) {}

bool SpscRing::Stage(const Header& header, const uint8_t* bytes, size_t length) {
  const size_t need = sizeof(Header) + length;
  // Positions only grow and are masked when bytes are copied, so staged_ - tailSeen_ is the space
  // in use. An outdated tailSeen_ can only make the ring look fuller than it is, so a record that
  // fits by it does fit, and the shared tail is read only when this test fails.
  if (need > buffer_.size() - static_cast<size_t>(staged_ - tailSeen_)) {
    // The acquire pairs with the release store in Pop: the consumer has finished copying a record
    // out before its space is written over.
    tailSeen_ = tail_.load(std::memory_order_acquire);
    if (need > buffer_.size() - static_cast<size_t>(staged_ - tailSeen_)) return false;
  }
  CopyIn(staged_, &header, sizeof(Header));
  CopyIn(staged_ + sizeof(Header), bytes, length);
  staged_ += need;
  return true;
}

bool SpscRing::Push(const Header& header, const uint8_t* bytes, size_t length) {
  if (!Stage(header, bytes, length)) return false;
  Publish();
  return true;
}

bool SpscRing::Pop(Header& header, std::vector<uint8_t>& bytes) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  // The acquire makes the record's bytes visible before they are copied. The tail above needs no
  // such ordering, since this thread is its only writer.
  const uint64_t head = head_.load(std::memory_order_acquire);
  if (head == tail) return false;
  CopyOut(tail, &header, sizeof(Header));
  bytes.resize(header.size);
  CopyOut(tail + sizeof(Header), bytes.data(), header.size);
  tail_.store(tail + sizeof(Header) + header.size, std::memory_order_release);
  return true;
}

void SpscRing::CopyIn(uint64_t position, const void* source, size_t length) {
  const size_t at = static_cast<size_t>(position & mask_);
  // A copy that runs past the end continues at the start: in a ring of 1,048,576 bytes, a 16-byte
  // header at offset 1,048,570 puts 6 bytes at the end and 10 at the front. Without a wrap the
  // second copy has length 0.
  const size_t first = std::min(length, buffer_.size() - at);
  std::memcpy(buffer_.data() + at, source, first);
  std::memcpy(buffer_.data(), static_cast<const uint8_t*>(source) + first, length - first);
}

void SpscRing::CopyOut(uint64_t position, void* target, size_t length) const {
  const size_t at = static_cast<size_t>(position & mask_);
  const size_t first = std::min(length, buffer_.size() - at);
  std::memcpy(target, buffer_.data() + at, first);
  std::memcpy(static_cast<uint8_t*>(target) + first, buffer_.data(), length - first);
}

// ---- the port ----

DeliveringInPort::DeliveringInPort(MidiInProc proc, uintptr_t instance)
    : proc_(proc), instance_(instance), ring_(kRingBytes) {
  // thread_ is the last member declared and is started here in the body, so Run finds every other
  // member already built.
  thread_ = std::thread([this] { Run(); });
}

DeliveringInPort::~DeliveringInPort() {
  (void)buffers_.TakeAllDone();
  StopAccepting();
  // Does no harm after a subclass has called it: the join happens only while the thread is
  // joinable.
  StopDelivery();
}

InputStats DeliveringInPort::Stats() const {
  InputStats s;
  s.received = received_.load();
  s.droppedRingFull = droppedRingFull_.load();
  s.sysexTruncated = sysexTruncated_.load();
  s.sysexBytesDropped = sysexBytesDropped_.load();
  return s;
}

MMRESULT DeliveringInPort::Start() {
  std::lock_guard lock(callbackMutex_);
  if (!open_.load()) return MMSYSERR_INVALHANDLE;
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  startNs_.store(NowNs(), std::memory_order_relaxed);
  deliver_ = true;
  // Set last, with release, so a source thread that sees it true also sees the new epoch and start
  // time.
  started_.store(true, std::memory_order_release);
  return MMSYSERR_NOERROR;
}

MMRESULT DeliveringInPort::Stop() {
  // Cleared before waiting for the mutex, so the source stops taking in even while a callback is
  // still running. deliver_ then holds back what is already in the ring.
  started_.store(false, std::memory_order_release);
  std::lock_guard lock(callbackMutex_);
  deliver_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT DeliveringInPort::Reset() {
  started_.store(false, std::memory_order_release);
  std::lock_guard lock(callbackMutex_);
  deliver_ = false;
  for (MidiHdr* hdr : buffers_.TakeAllDone()) {
    proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), MsSinceStart(NowNs()));
  }
  return MMSYSERR_NOERROR;
}

void DeliveringInPort::StopAccepting() {
  started_.store(false, std::memory_order_release);
  std::lock_guard lock(callbackMutex_);
  deliver_ = false;
  open_.store(false);
}

void DeliveringInPort::StopDelivery() {
  quit_.store(true);
  // The counter must move after quit_ is set: Run then sees quit_, or finds the count changed and
  // does not stay asleep.
  wake_.fetch_add(1, std::memory_order_seq_cst);
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

int64_t DeliveringInPort::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t DeliveringInPort::MsSinceStart(int64_t ns) const {
  const int64_t since = ns - startNs_.load(std::memory_order_relaxed);
  return since > 0 ? static_cast<uint64_t>(since / 1000000) : 0;
}

void DeliveringInPort::Take(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0 || !BeginTake()) return;
  TakeOne(bytes, length);
  EndTake();
}

bool DeliveringInPort::BeginTake() {
  if (!started_.load(std::memory_order_acquire)) return false;
  // One epoch serves the whole batch, so if input is stopped and started again before EndTake, Run
  // discards the batch as old.
  batchHeader_.epoch = epoch_.load(std::memory_order_acquire);
  batchHeader_.takenNs = NowNs();
  batchTaken_ = 0;
  batchDropped_ = 0;
  return true;
}

void DeliveringInPort::TakeOne(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return;
  batchHeader_.size = static_cast<uint32_t>(length);
  // The length test comes first because the header's size has 32 bits: a length cut down to fit
  // must not reach the ring.
  if (length > UINT32_MAX || !ring_.Stage(batchHeader_, bytes, length)) {
    ++batchDropped_;
    return;
  }
  ++batchTaken_;
}

void DeliveringInPort::EndTake() {
  if (batchDropped_ > 0) droppedRingFull_.fetch_add(batchDropped_, std::memory_order_relaxed);
  // When every message was dropped nothing is staged, so there is nothing to publish or wake for.
  if (batchTaken_ == 0) return;
  ring_.Publish();
  received_.fetch_add(batchTaken_, std::memory_order_relaxed);
  Wake();
}

// The source's thread: the futex wake (a system call) only when the
// delivery thread sleeps or is about to.
void DeliveringInPort::Wake() {
  // Run does the reverse, setting sleeping_ and then reading the counter. With sequential
  // consistency at least one side sees the other: either this thread finds the sleeper and
  // notifies, or Run finds a new count and does not wait.
  wake_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst)) wake_.notify_one();
}

// The delivery thread.
void DeliveringInPort::Run() {
  SpscRing::Header header{};
  std::vector<uint8_t> bytes;
  bytes.reserve(4096);
  for (;;) {
    // Read before the ring is drained. A message published after the last Pop found it empty moves
    // the counter away from this value, so the wait below cannot miss it.
    const uint32_t seen = wake_.load(std::memory_order_seq_cst);
    while (ring_.Pop(header, bytes)) {
      // Locked for each record, not for the whole backlog, which gives Stop and Reset a chance to
      // get in between.
      std::lock_guard lock(callbackMutex_);
      if (deliver_ && header.epoch == epoch_.load(std::memory_order_relaxed)) {
        SetDeliveredInputTakenAt(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(header.takenNs)));
        Deliver(header, bytes);
        SetDeliveredInputTakenAt(std::nullopt);
      }
    }
    if (quit_.load()) return;
    sleeping_.store(true, std::memory_order_seq_cst);
    if (wake_.load(std::memory_order_seq_cst) == seen && !quit_.load()) wake_.wait(seen, std::memory_order_seq_cst);
    sleeping_.store(false, std::memory_order_seq_cst);
  }
}

// The delivery thread, callbackMutex_ held.
void DeliveringInPort::Deliver(const SpscRing::Header& header, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  if (bytes[0] == 0xF0) {
    DeliverSysEx(header, bytes);
    return;
  }
  // Normally one message; should a source put several in one event, each
  // goes on its own. Bytes that start no short message are skipped.
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t status = bytes[i];
    const size_t length = ShortMessageLength(status);
    if (length == 0) {
      ++i;
      continue;
    }
    // Missing data bytes become 0: the bytes 90 3C alone go out as 90 3C 00, and the step by the
    // full length then ends the loop.
    const uint8_t d1 = length > 1 && i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint8_t d2 = length > 2 && i + 2 < bytes.size() ? bytes[i + 2] : 0;
    proc_(this, MIM_DATA, instance_, PackShortMessage(status, d1, d2), MsSinceStart(header.takenNs));
    i += length;
  }
}

// Fills the queued buffers one after the other, each returned done.
void DeliveringInPort::DeliverSysEx(const SpscRing::Header& header, const std::vector<uint8_t>& bytes) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    MidiHdr* hdr = buffers_.TakeNext();
    if (hdr == nullptr) {
      sysexTruncated_.fetch_add(1);
      // A 1,000-byte message that finds a single 256-byte buffer counts as one truncated message
      // and 744 bytes dropped.
      sysexBytesDropped_.fetch_add(bytes.size() - offset);
      return;
    }
    // Add refuses a buffer of length 0, so count is at least 1 and the loop always advances.
    const size_t count = std::min<size_t>(bytes.size() - offset, hdr->dwBufferLength);
    std::memcpy(hdr->lpData, bytes.data() + offset, count);
    offset += count;
    hdr->dwBytesRecorded = static_cast<uint32_t>(count);
    InputBufferQueue::MarkDone(hdr);
    proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), MsSinceStart(header.takenNs));
  }
}

}  // namespace quillon::midi
