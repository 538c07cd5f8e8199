// The ALSA sequencer backend (through RtMidi). These machines have no
// sequencer device: what can be checked here is that its absence gives no
// devices, refuses every open and prints nothing.

#include "midi/rtmidi/rtmidi_alsa_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "midi/driver.h"

namespace quillon::midi {
namespace {

void IgnoreInput(InPort*, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

TEST(RtMidiAlsaBackendTest, AlsaWithoutSequencerHasNoDevicesAndStaysQuiet) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  auto backend = MakeRtMidiAlsaBackend();
  EXPECT_STREQ(backend->ShortName(), "alsa");
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend->OutGetNumDevs(), 0u);
  EXPECT_EQ(backend->InGetNumDevs(), 0u);
  std::string name;
  EXPECT_EQ(backend->OutGetDevCaps(0, name), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(backend->InGetDevCaps(0, name), MMSYSERR_BADDEVICEID);
  std::unique_ptr<OutPort> out;
  std::unique_ptr<InPort> in;
  EXPECT_EQ(backend->OutOpen(0, out), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(backend->InOpen(0, &IgnoreInput, 0, in), MMSYSERR_BADDEVICEID);
  EXPECT_FALSE(out);
  EXPECT_FALSE(in);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quillon::midi
