/*
 * Joins the port objects to the rest of the program: it keeps a tick per port, sends to the ticked
 * outputs, reports sends to the subscribed logs and queues what the inputs deliver. Enumerate
 * comes first, because it sizes the tick lists that bound the valid indices and attaches the input
 * handlers. Incoming messages then run from a handler through HandOver into one or two queues. The
 * order_ mutex covers that path and the wake-up functions, but not the ticks or the log list,
 * which belong to the one controlling thread.
 */
#include "routing/port_router.h"

#include <algorithm>
#include <chrono>
#include <thread>


namespace quillon {

PortRouter::PortRouter(TMidiInput& (*inputs)(), TMidiOutput& (*outputs)()) : inputs_(inputs), outputs_(outputs) {}

// With nothing ticked this does not call the port functions, so a router that was never used does
// not create the port objects.
PortRouter::~PortRouter() { CloseTicked(); }

// ---- The port lists ----

void PortRouter::Enumerate() {
  // Must come before the lists are read again: the ticks refer to the old indices, and the assigns
  // below wipe them.
  CloseTicked();
  // The port objects enumerated when they were made; later calls read the
  // devices afresh.
  if (enumerated_) {
    inputs_().Create();
    outputs_().Create();
  }
  enumerated_ = true;
  inputTicked_.assign(static_cast<size_t>(inputs_().Count()), false);
  outputTicked_.assign(static_cast<size_t>(outputs_().Count()), false);
  // Driver's thread.
  inputs_().OnMidiData = [this](int i, uint8_t s, uint8_t d1, uint8_t d2) { DoMidiInData(i, s, d1, d2); };
  inputs_().OnSysExData = [this](int i, TMemoryStream& stream) { DoSysExData(i, stream); };
}

std::vector<std::string> PortRouter::InputNames() const {
  std::vector<std::string> names = inputs_().Devices();
  // Keeps one name per tick, so that an index fits both lists: missing names become empty and
  // extra ones are cut. Before the first Enumerate the result is empty.
  names.resize(inputTicked_.size());
  return names;
}

std::vector<std::string> PortRouter::OutputNames() const {
  std::vector<std::string> names = outputs_().Devices();
  names.resize(outputTicked_.size());
  return names;
}

std::string PortRouter::SetInputTicked(int index, bool ticked) {
  // An index out of range gives the same empty answer as success.
  if (index < 0 || index >= InputCount()) return {};
  // The tick is set before the port is opened and is not taken back on failure, so CloseTicked
  // later closes such a port too.
  inputTicked_[static_cast<size_t>(index)] = ticked;
  if (!ticked) {
    inputs_().Close(index);
    return {};
  }
  inputs_().Open(index);
  const std::string why = inputs_().OpenError(index);
  if (!why.empty()) {
    LogNote("Could not open the MIDI input [#" + std::to_string(index) + "] " + inputs_().Name(index) + ": " + why);
  }
  return why;
}

std::string PortRouter::SetOutputTicked(int index, bool ticked) {
  if (index < 0 || index >= OutputCount()) return {};
  outputTicked_[static_cast<size_t>(index)] = ticked;
  if (!ticked) {
    outputs_().Close(index);
    return {};
  }
  outputs_().Open(index);
  const std::string why = outputs_().OpenError(index);
  if (!why.empty()) {
    LogNote("Could not open the MIDI output [#" + std::to_string(index) + "] " + outputs_().Name(index) + ": " + why);
  }
  return why;
}

bool PortRouter::InputTicked(int index) const {
  return index >= 0 && index < InputCount() && inputTicked_[static_cast<size_t>(index)];
}

bool PortRouter::Ticked(int index) const {
  return index >= 0 && index < OutputCount() && outputTicked_[static_cast<size_t>(index)];
}

bool PortRouter::AnyInputTicked() const {
  return std::find(inputTicked_.begin(), inputTicked_.end(), true) != inputTicked_.end();
}

bool PortRouter::AnyOutputTicked() const {
  return std::find(outputTicked_.begin(), outputTicked_.end(), true) != outputTicked_.end();
}

void PortRouter::CloseTicked() {
  for (int i = InputCount() - 1; i >= 0; --i) {
    // Needs the tick still set, so it is cleared only afterwards. A second call finds no ticks and
    // closes nothing.
    if (inputTicked_[static_cast<size_t>(i)]) inputs_().Close(i);
    inputTicked_[static_cast<size_t>(i)] = false;
  }
  for (int i = OutputCount() - 1; i >= 0; --i) {
    if (outputTicked_[static_cast<size_t>(i)]) outputs_().Close(i);
    outputTicked_[static_cast<size_t>(i)] = false;
  }
}

// ---- Out ----

std::optional<std::string> PortRouter::Send(int index, uint8_t status, uint8_t data1, uint8_t data2) {
  if (outputs_().Send(index, status, data1, data2) == midi::MMSYSERR_NOERROR) return std::nullopt;
  // Asked for right after the failed send, before another send to this output can take place.
  return outputs_().LastSendError(index);
}

MMRESULT PortRouter::SendTo(int index, uint8_t status, uint8_t data1, uint8_t data2) {
  return outputs_().Send(index, status, data1, data2);
}

MMRESULT PortRouter::SendSysExTo(int index, const uint8_t* bytes, size_t size) {
  return outputs_().SendSysEx(index, bytes, size);
}

std::string PortRouter::LastSendError(int index) const { return outputs_().LastSendError(index); }

uint64_t PortRouter::OutputTakenCount(int index) const { return outputs_().TakenCount(index); }

std::optional<std::chrono::steady_clock::time_point> PortRouter::OutputSentAt(int index, uint64_t n) const {
  return outputs_().SentAt(index, n);
}

void PortRouter::LogSent(int index, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) {
  // A subscriber must not subscribe or unsubscribe from inside its callback: that changes the
  // vector this loop is walking and can invalidate its iterators.
  for (SendLog* log : logs_) log->Sent(index, status, data1, data2, name);
}

void PortRouter::LogNotSent(int index, std::string_view reason) {
  for (SendLog* log : logs_) log->NotSent(index, reason);
}

void PortRouter::Pause(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void PortRouter::SendToTicked(uint8_t status, uint8_t data1, uint8_t data2, std::string_view name,
                              unsigned pauseMs) {
  // With outputs 0 and 2 ticked, the message goes to 2 and then to 0. A refusal is logged and the
  // loop goes on, so one busy output does not keep the message from the others.
  for (int i = OutputCount() - 1; i >= 0; --i) {
    if (!Ticked(i)) continue;
    if (const std::optional<std::string> refusal = Send(i, status, data1, data2)) {
      LogNotSent(i, *refusal);
    } else {
      LogSent(i, status, data1, data2, name);
    }
    // Follows a refused send as well, and also the last one, so the call blocks for pauseMs times
    // the number of ticked outputs.
    if (pauseMs > 0) Pause(pauseMs);
  }
}

int PortRouter::SendSysExToTicked(const uint8_t* bytes, size_t size,
                                  const std::function<std::vector<std::string>(int index)>& sentLines) {
  // Filled once and used for every output in the loop.
  TMemoryStream stream;
  stream.Write(bytes, size);
  int taken = 0;
  for (int i = OutputCount() - 1; i >= 0; --i) {
    if (!Ticked(i)) continue;
    if (outputs_().SendSysEx(i, stream) != midi::MMSYSERR_NOERROR) {
      LogNotSent(i, outputs_().LastSendError(i));
      continue;
    }
    ++taken;
    // The lines are formed only when somebody subscribes, which saves the work of formatting a
    // large block for no reader. An empty sentLines function is allowed and logs nothing for a
    // message that was taken.
    if (!logs_.empty() && sentLines) LogLines(sentLines(i));
  }
  return taken;
}

void PortRouter::LogLines(const std::vector<std::string>& lines) {
  // Subscribers are not called for an empty list.
  if (lines.empty()) return;
  for (SendLog* log : logs_) log->Lines(lines);
}

void PortRouter::LogNote(std::string_view text) { LogLines({"### " + std::string(text)}); }

void PortRouter::Subscribe(SendLog* log) {
  // Null is ignored, and so is a log already in the list, which would otherwise get every entry
  // twice.
  if (log != nullptr && std::find(logs_.begin(), logs_.end(), log) == logs_.end()) logs_.push_back(log);
}

// The list holds plain pointers and owns none of them, so a log must be unsubscribed before it is
// destroyed. A pointer that is not in the list changes nothing.
void PortRouter::Unsubscribe(SendLog* log) { logs_.erase(std::remove(logs_.begin(), logs_.end(), log), logs_.end()); }

// ---- In ----

void PortRouter::HandOver(IncomingEntry&& entry) {
  // Called with order_ held: messages keep their arrival order.
  if (listening_.load(std::memory_order_acquire)) {
    // The tap needs its own copy, because the entry itself is moved into the main queue below.
    IncomingEntry copy = entry;
    // Push marks the wake-up as pending even when no wake function is set. A function set later is
    // therefore first called after a Take has found the queue empty.
    if (tap_.Push(std::move(copy)) && tapWake_) tapWake_();
  }
  if (incoming_.Push(std::move(entry)) && incomingWake_) incomingWake_();
}

void PortRouter::DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2) {
  if (aStatus == 0xFE) return;
  // Taken before ShortEntry reads the clock, so that arrival times and queue order agree when
  // several inputs deliver at once.
  std::lock_guard lock(order_);
  HandOver(ShortEntry(aDeviceIndex, aStatus, aData1, aData2));
}

void PortRouter::DoSysExData(int aDeviceIndex, TMemoryStream& aStream) {
  std::lock_guard lock(order_);
  HandOver(SysExEntry(aDeviceIndex, aStream));
}

void PortRouter::SetIncomingWake(std::function<void()> wake) {
  // HandOver calls the function under this same lock, so once the setter returns the former
  // function is no longer running. The mutex is not recursive: a wake function that calls a setter
  // or takes OrderLock would deadlock.
  std::lock_guard lock(order_);
  incomingWake_ = std::move(wake);
}

void PortRouter::SetTapWake(std::function<void()> wake) {
  std::lock_guard lock(order_);
  tapWake_ = std::move(wake);
}

void PortRouter::Listen(bool on) {
  // When turning off, the flag goes first, so that later messages do not refill the tap while it
  // is emptied; when turning on, old entries go before the flag is set.
  if (!on) listening_.store(false, std::memory_order_release);
  // The loop below discards batches until Take answers false. That last, empty Take also ends a
  // pending wake-up, so the next message in the tap asks for a new one.
  std::vector<IncomingEntry> dropped;
  while (tap_.Take(4096, size_t{1} << 20, dropped)) dropped.clear();
  if (on) listening_.store(true, std::memory_order_release);
}

void PortRouter::Close() {
  // The ports go first, then both queues drop what still waits. Nothing reopens a queue, so a port
  // ticked after this delivers to no reader.
  CloseTicked();
  incoming_.Close();
  tap_.Close();
}

}  // namespace quillon
