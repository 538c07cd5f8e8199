#pragma once

// The port layer: the machine's MIDI inputs and outputs as two lists, each
// port opened, closed and used by its position in its list (the port
// index). Every driver result is recorded; none is shown to the user.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/byte_stream.h"
#include "midi/driver.h"

namespace quillon {

using midi::MMRESULT;

// Notifications the port layer posts to the main window (which takes no
// action on them): a driver error, a short message received, an input
// error, a long-message error.
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_MIDI_DRIVER_ERROR = WM_USER + 1;
inline constexpr uint32_t WM_MIDI_SHORT_RECEIVED = WM_USER + 2;
inline constexpr uint32_t WM_MIDI_INPUT_ERROR = WM_USER + 3;
inline constexpr uint32_t WM_MIDI_LONG_ERROR = WM_USER + 4;

// Where notifications go. Called on the user-interface thread and on
// driver threads; it must only queue the message, never wait. Installed
// while no port is open; nothing is posted while none is installed.
struct MessagePoster {
  void (*post)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
  void* context;
};
void SetMainWindowPoster(const MessagePoster* poster);
void PostToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);

// The common base of the two port lists.
class TMidiDevices {
 public:
  virtual ~TMidiDevices() = default;

  // Enumerates the devices afresh, replacing the list. No port may be open.
  virtual void Create() = 0;
  virtual void Open(int aDeviceIndex) = 0;
  virtual void Close(int aDeviceIndex) = 0;

  void CloseAll();
  bool IsOpen(int aDeviceIndex);

  // The device list: its count and names, in enumeration order.
  int Count() const { return static_cast<int>(fDevices.size()); }
  const std::string& Name(int aDeviceIndex) const { return fDevices.at(static_cast<size_t>(aDeviceIndex)).name; }
  std::vector<std::string> Devices() const;

  // The result of the most recent driver call; 0 is success.
  MMRESULT MidiResult() const { return fMidiResult.load(std::memory_order_relaxed); }

  // The message of the last out-of-bounds index lookup (never shown).
  const std::string& LastLookupError() const { return fLastLookupError; }

  // Why the last Open of the device failed: the code's text, with the
  // driver's own words when it has some; empty when it opened.
  std::string OpenError(int aDeviceIndex) const;

 protected:
  struct Entry {
    std::string name;
    uint32_t deviceId = 0;  // the driver's identifier of the device
    std::unique_ptr<midi::OutPort> out;
    std::unique_ptr<midi::InPort> in;
  };

  virtual const char* ClassName() const = 0;

  // Records a driver result and announces a code the driver has a text for.
  void CheckResult(MMRESULT code);
  // Records why the open of the device failed (nothing for success).
  void RecordOpenResult(int aDeviceIndex, MMRESULT code, const std::string& driverText);
  // The entry at the index, or none for an index outside the list (the
  // error is caught here and nothing reaches the user).
  Entry* DeviceHandle(int aDeviceIndex);

  std::vector<Entry> fDevices;
  std::vector<std::string> fOpenErrors;  // per device: why its open failed
  std::atomic<MMRESULT> fMidiResult{0};
  std::string fLastLookupError;
};

// The MIDI outputs.
class TMidiOutput : public TMidiDevices {
 public:
  TMidiOutput();
  ~TMidiOutput() override;

  void Create() override;
  void Open(int aDeviceIndex) override;
  void Close(int aDeviceIndex) override;

  // Each send answers MMSYSERR_NOERROR when the driver took the message,
  // else the code of the refusal (a port that is not open refuses with
  // MMSYSERR_INVALHANDLE); LastSendError then says why.

  // One short message; data bytes go out as given (8 bits each).
  MMRESULT Send(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);
  MMRESULT SendSystemReset(int aDeviceIndex);
  MMRESULT SendAllSoundOff(int aDeviceIndex, uint8_t channel);
  // The bytes as they are, without framing. Waits at most 2 seconds for the
  // driver to finish; after that the time-out is recorded and the bytes are
  // kept until the driver is done or the port is closed (the message counts
  // as taken).
  MMRESULT SendSysEx(int aDeviceIndex, TMemoryStream& aStream);
  MMRESULT SendSysEx(int aDeviceIndex, const uint8_t* bytes, size_t size);
  // Hexadecimal text; a text that is not valid throws before the port is
  // looked at.
  MMRESULT SendSysEx(int aDeviceIndex, std::string_view aString);
  // Why the last refused send to the output was refused: the port's own
  // account when it gives one, else the text of the result code.
  std::string LastSendError(int aDeviceIndex) const;
  // The open port's count of messages taken and when message n went on its
  // way (midi::OutPort::TakenCount and SentAt); 0 and nothing for an index
  // outside the list or a port that is not open.
  uint64_t TakenCount(int aDeviceIndex) const;
  std::optional<std::chrono::steady_clock::time_point> SentAt(int aDeviceIndex, uint64_t n) const;

 protected:
  const char* ClassName() const override { return "TMidiOutput"; }

 private:
  // Records a refused send of the output and its reason.
  MMRESULT Refused(int aDeviceIndex, MMRESULT code, size_t sysExBytes);

  struct PendingSysEx {
    std::vector<char> data;
    midi::MidiHdr header;
  };
  // Long messages the driver had not finished within the wait, per port.
  std::vector<std::vector<std::unique_ptr<PendingSysEx>>> fPending;
  // Per port: why its last send was refused.
  std::vector<std::string> fSendErrors;
};

// The receive record of one input: its one SysEx buffer and the stream in
// which a message is assembled. It never moves while its port is open.
class TSysExData {
 public:
  static constexpr uint32_t kBufferSize = 2048;
  TSysExData();

  TMemoryStream& SysExStream() { return fSysExStream; }

  midi::MidiHdr SysExHeader;
  char SysExData[kBufferSize] = {};
  // Set while the port is being closed: its buffer is not handed back.
  std::atomic<bool> closing{false};

 private:
  TMemoryStream fSysExStream;
};

// The MIDI inputs.
class TMidiInput : public TMidiDevices {
 public:
  // Run on the driver's thread; they must return promptly and never wait
  // for the user-interface thread. The stream is valid only during the call.
  using TOnMidiInData = std::function<void(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2)>;
  using TOnSysExData = std::function<void(int aDeviceIndex, TMemoryStream& aStream)>;

  TMidiInput();
  ~TMidiInput() override;

  void Create() override;
  void Open(int aDeviceIndex) override;
  void Close(int aDeviceIndex) override;

  // Set only while no input is open.
  TOnMidiInData OnMidiData;
  TOnSysExData OnSysExData;

  TSysExData& Record(int aDeviceIndex) { return *fSysExData.at(static_cast<size_t>(aDeviceIndex)); }

  // The driver's callback (driver's thread).
  static void MidiInCallback(midi::InPort* port, uint32_t msg, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

 protected:
  const char* ClassName() const override { return "TMidiInput"; }

 private:
  // A returned buffer: its bytes to the stream, a finished block to the
  // handler, and the buffer back to the driver (driver's thread).
  void ProcessSysExBuffer(int aDeviceIndex, midi::InPort* port);
  void HandBack(TSysExData& record, midi::InPort* port);

  std::vector<std::unique_ptr<TSysExData>> fSysExData;
};

// The single port objects, created (and enumerated) on first use.
TMidiInput& MidiInput();
TMidiOutput& MidiOutput();
// Frees them at the end of the program: input first, then output. Their
// ports must be closed before.
void FreeMidiPorts();

}  // namespace quillon
