#pragma once

// A driver API for the widget tests: three outputs that record every short
// message as "port: B0 07 64" and every SysEx message as
// "port: SysEx F0 .. F7", in the order they were sent. An output may be
// made to refuse messages, as a driver does; a refused message is not
// recorded.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/driver.h"
#include "midi/midi_bytes.h"

namespace quillon::testing {

struct SentLog {
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<std::string> Take() {
    std::lock_guard lock(m);
    return std::exchange(lines, {});
  }
  void Add(std::string line) {
    std::lock_guard lock(m);
    lines.push_back(std::move(line));
  }

  // Makes an output refuse every message with the code (0: take them again).
  void RefuseAll(uint32_t port, midi::MMRESULT code) {
    std::lock_guard lock(m);
    refuseAll[port] = code;
  }
  // Makes an output refuse SysEx messages longer than `limit` bytes with
  // QMIDIERR_TOOLONG, giving the size and the limit (0: no limit).
  void LimitSysEx(uint32_t port, uint32_t limit) {
    std::lock_guard lock(m);
    sysExLimit[port] = limit;
  }
  // Makes an output refuse to open with the code, the backend saying why
  // in its own words (0: it opens again).
  void RefuseOpen(uint32_t port, midi::MMRESULT code, std::string why) {
    std::lock_guard lock(m);
    refuseOpen[port] = {code, std::move(why)};
  }
  std::pair<midi::MMRESULT, std::string> OpenRefusalOf(uint32_t port) {
    std::lock_guard lock(m);
    const auto it = refuseOpen.find(port);
    return it == refuseOpen.end() ? std::pair<midi::MMRESULT, std::string>{} : it->second;
  }
  // Every output opens and takes every message again.
  void TakeEverything() {
    std::lock_guard lock(m);
    refuseAll.clear();
    sysExLimit.clear();
    refuseOpen.clear();
  }
  midi::MMRESULT RefusalOf(uint32_t port) {
    std::lock_guard lock(m);
    const auto it = refuseAll.find(port);
    return it == refuseAll.end() ? midi::MMSYSERR_NOERROR : it->second;
  }
  uint32_t SysExLimitOf(uint32_t port) {
    std::lock_guard lock(m);
    const auto it = sysExLimit.find(port);
    return it == sysExLimit.end() ? 0 : it->second;
  }

 private:
  std::map<uint32_t, midi::MMRESULT> refuseAll;
  std::map<uint32_t, uint32_t> sysExLimit;
  std::map<uint32_t, std::pair<midi::MMRESULT, std::string>> refuseOpen;
};

class RecordingOut : public midi::OutPort {
 public:
  RecordingOut(SentLog& log, uint32_t id) : log_(log), id_(id) {}
  midi::MMRESULT ShortMsg(uint32_t msg) override {
    lastError_.clear();
    if (const midi::MMRESULT refusal = log_.RefusalOf(id_)) return refusal;
    char b[32];
    std::snprintf(b, sizeof b, "%u: %02X %02X %02X", id_, midi::PackedStatus(msg), midi::PackedData1(msg),
                  midi::PackedData2(msg));
    log_.Add(b);
    return 0;
  }
  midi::MMRESULT PrepareHeader(midi::MidiHdr* h) override {
    h->dwFlags |= midi::MHDR_PREPARED;
    return 0;
  }
  midi::MMRESULT UnprepareHeader(midi::MidiHdr* h) override {
    h->dwFlags &= ~midi::MHDR_PREPARED;
    return 0;
  }
  midi::MMRESULT LongMsg(midi::MidiHdr* h) override {
    lastError_.clear();
    if (const midi::MMRESULT refusal = log_.RefusalOf(id_)) return refusal;
    if (const uint32_t limit = log_.SysExLimitOf(id_); limit > 0 && h->dwBufferLength > limit) {
      lastError_ = "SysEx of " + std::to_string(h->dwBufferLength) + " bytes, Recorder " + std::to_string(id_) +
                   " carries at most " + std::to_string(limit);
      return midi::QMIDIERR_TOOLONG;
    }
    std::string line = std::to_string(id_) + ": SysEx";
    for (uint32_t i = 0; i < h->dwBufferLength; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", static_cast<unsigned char>(h->lpData[i]));
      line += b;
    }
    log_.Add(line);
    h->dwFlags |= midi::MHDR_DONE;
    return 0;
  }
  midi::MMRESULT Reset() override { return 0; }
  midi::MMRESULT Close() override { return 0; }
  std::string LastErrorText() const override { return lastError_; }

 private:
  SentLog& log_;
  uint32_t id_;
  std::string lastError_;
};

class RecordingBackend : public midi::Backend {
 public:
  explicit RecordingBackend(SentLog& log) : log_(log) {}
  const char* ShortName() const override { return "recording"; }
  uint32_t OutGetNumDevs() override { return 3; }
  uint32_t InGetNumDevs() override { return 0; }
  midi::MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override {
    name = "Recorder " + std::to_string(id);
    return 0;
  }
  midi::MMRESULT InGetDevCaps(uint32_t, std::string&) override { return midi::MMSYSERR_BADDEVICEID; }
  midi::MMRESULT OutOpen(uint32_t id, std::unique_ptr<midi::OutPort>& port) override {
    auto [code, why] = log_.OpenRefusalOf(id);
    openError_ = std::move(why);
    if (code != midi::MMSYSERR_NOERROR) return code;
    port = std::make_unique<RecordingOut>(log_, id);
    return 0;
  }
  std::string LastErrorText() const override { return openError_; }
  midi::MMRESULT InOpen(uint32_t, midi::MidiInProc, uintptr_t, std::unique_ptr<midi::InPort>&) override {
    return midi::MMSYSERR_BADDEVICEID;
  }

 private:
  SentLog& log_;
  std::string openError_;
};

}  // namespace quillon::testing
