#pragma once

// The program's MIDI traffic in one place that is no window: which outputs
// and inputs are ticked (and so open), the fan-out of messages to the
// ticked outputs with the log of every send, and the hand-over of incoming
// messages from the drivers' threads to the queue the monitor drains and
// to the tap that Verify and Learn listen on.
//
// Out: a sender (a value editor, Send all, the keyboard, a command) calls
// the fan-out (Send, SendSysEx) on its own thread; each send is followed by
// its entry in the send log, which every subscribed SendLog receives on
// that same thread.
// In: the port layer calls DoMidiInData / DoSysExData on a driver's thread;
// under the order lock the message goes into the queue (and into the tap
// while someone listens), and the wake-up of whoever drains them is called
// when a queue that was empty gets its first message.
//
// Everything but the two input handlers and the wake-ups they call runs on
// one thread: the user-interface thread of the window, or the main thread
// of a command.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/byte_stream.h"
#include "midi/midi_ports.h"
#include "routing/fan_out.h"
#include "routing/incoming_queue.h"
#include "routing/send_log.h"

namespace quillon {

class PortRouter : public OutputFanOut {
 public:
  // Over the port objects that the two functions give (the program's own,
  // made and enumerated on their first use); nothing is used yet.
  explicit PortRouter(TMidiInput& (*inputs)() = MidiInput, TMidiOutput& (*outputs)() = MidiOutput);
  // Closes the ticked ports.
  ~PortRouter() override;
  PortRouter(const PortRouter&) = delete;
  PortRouter& operator=(const PortRouter&) = delete;

  // ---- The port lists ----

  // Closes the ticked ports, enumerates the devices afresh (the first call
  // takes the lists the port objects read when they were made) and attaches
  // the input handlers; nothing is ticked afterwards.
  void Enumerate();
  int InputCount() const { return static_cast<int>(inputTicked_.size()); }
  int OutputCount() const override { return static_cast<int>(outputTicked_.size()); }
  std::vector<std::string> InputNames() const;
  std::vector<std::string> OutputNames() const;

  // Ticks a port (opens it) or unticks it (closes it). A port that does
  // not open stays ticked, as the user left it, and its sends are refused;
  // the answer is then why it did not open (the driver's words where it has
  // them), which the send log also gets as a note. Empty otherwise.
  std::string SetInputTicked(int index, bool ticked);
  std::string SetOutputTicked(int index, bool ticked);
  bool InputTicked(int index) const;
  bool Ticked(int index) const override;
  bool AnyInputTicked() const;
  bool AnyOutputTicked() const;
  // Closes every ticked port; the ticks go.
  void CloseTicked();

  // ---- Out ----

  // One short message to one output, as it is (8 bits a byte): nothing
  // when the output took it, else its reason for refusing it.
  std::optional<std::string> Send(int index, uint8_t status, uint8_t data1, uint8_t data2) override;
  // The same sends with the driver's result code, and no log entry (a
  // measurement that sends thousands of messages, such as the Link Test):
  // MMSYSERR_NOERROR when the output took the message, else the refusal's
  // code (MIDIERR_NOTREADY: busy; QMIDIERR_TOOLONG: more than it carries),
  // which LastSendError explains.
  MMRESULT SendTo(int index, uint8_t status, uint8_t data1, uint8_t data2);
  MMRESULT SendSysExTo(int index, const uint8_t* bytes, size_t size);
  std::string LastSendError(int index) const;
  // The output's count of messages taken and when message n went on its
  // way, for an output that sends later than the call (midi::OutPort's
  // TakenCount and SentAt).
  uint64_t OutputTakenCount(int index) const;
  std::optional<std::chrono::steady_clock::time_point> OutputSentAt(int index, uint64_t n) const;
  void LogSent(int index, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) override;
  void LogNotSent(int index, std::string_view reason) override;
  // Blocks the caller.
  void Pause(unsigned milliseconds) override;

  // One short message to every ticked output as it is, from the highest
  // index down, each send followed by its log entry and by a pause of
  // `pauseMs` (a replay's breath between outputs).
  void SendToTicked(uint8_t status, uint8_t data1, uint8_t data2, std::string_view name, unsigned pauseMs = 0);
  // One SysEx message to every ticked output, from the highest index down;
  // each send is followed by its log entry: `sentLines(index)` when the
  // output took it, the refusal otherwise. Answers how many outputs took it.
  int SendSysExToTicked(const uint8_t* bytes, size_t size,
                        const std::function<std::vector<std::string>(int index)>& sentLines);

  // Lines of the program's own in the send log.
  void LogLines(const std::vector<std::string>& lines);
  // One "### " line of the program's own.
  void LogNote(std::string_view text);

  // The send log's subscribers, in the order they subscribed; each entry
  // reaches them on the thread that sent.
  void Subscribe(SendLog* log);
  void Unsubscribe(SendLog* log);

  // ---- In (driver's thread) ----

  // The input handlers. Active Sensing (FE) is dropped before anything
  // else; every other message goes to the queue, and to the tap while
  // someone listens, under the order lock, so that messages from several
  // inputs keep the order in which they arrived.
  void DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);
  void DoSysExData(int aDeviceIndex, TMemoryStream& aStream);

  // ---- In (the draining thread) ----

  // What the monitor (or a command that listens) drains.
  IncomingQueue& Incoming() { return incoming_; }
  // Called on a driver's thread when the queue gets a message and no
  // wake-up is pending; it must only post, never wait. Set on the draining
  // thread; an empty function wakes nobody.
  void SetIncomingWake(std::function<void()> wake);

  // The tap: a copy of every incoming message while Listen(true). Listen
  // empties it either way.
  IncomingQueue& Tap() { return tap_; }
  // Called on a driver's thread when the tap gets a message and no wake-up
  // is pending; it must only post, never wait.
  void SetTapWake(std::function<void()> wake);
  void Listen(bool on);
  bool Listening() const { return listening_.load(std::memory_order_acquire); }

  // Held while a message is handed over: a reader that takes it knows that
  // every message that arrived before is queued.
  std::mutex& OrderLock() { return order_; }

  // The end: the ticked ports are closed and the queue takes nothing more,
  // so no incoming message reaches its reader afterwards.
  void Close();

 private:
  void HandOver(IncomingEntry&& entry);

  TMidiInput& (*inputs_)();
  TMidiOutput& (*outputs_)();
  bool enumerated_ = false;
  std::vector<bool> inputTicked_;
  std::vector<bool> outputTicked_;
  std::vector<SendLog*> logs_;

  std::mutex order_;
  IncomingQueue incoming_;
  IncomingQueue tap_;
  std::atomic<bool> listening_{false};
  // Read on the drivers' threads under order_.
  std::function<void()> incomingWake_;
  std::function<void()> tapWake_;
};

}  // namespace quillon
