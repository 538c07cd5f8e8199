// The SysEx file reader on arbitrary bytes: it accepts exactly the files
// that are whole F0 ... F7 messages back to back, gives them back byte for
// byte, and refuses any other file with a message that names the offset a
// plain byte-by-byte reading stops at.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "monitor/syx_file.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillon;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Where a reading that walks the bytes with an "inside a message" flag
  // stops, and what it expects there.
  std::string expected;  // empty: the file is good
  bool inside = false;
  size_t start = 0;
  for (size_t i = 0; i < size && expected.empty(); ++i) {
    const uint8_t b = data[i];
    if (!inside) {
      if (b == 0xF0) {
        inside = true;
        start = i;
      } else if (i == 0) {
        expected = "does not begin with $F0";
      } else {
        expected = " at offset " + std::to_string(i) + " outside a message";
      }
    } else if (b == 0xF7) {
      inside = false;
    } else if (b >= 0x80) {
      expected = " at offset " + std::to_string(i) + " inside the message that begins at offset " + std::to_string(start);
    }
  }
  if (size == 0) expected = "is empty";
  if (expected.empty() && inside) expected = "ends inside the message that begins at offset " + std::to_string(start);

  const std::string head = "The SysEx file \"f.syx\" ";
  try {
    const std::vector<SysExMessage> messages = ParseSysExFile(bytes, "f.syx");
    FUZZ_CHECK(expected.empty());
    FUZZ_CHECK(SysExFileBytes(messages) == bytes);
    for (const SysExMessage& m : messages) {
      FUZZ_CHECK(m.size() >= 2 && m.front() == 0xF0 && m.back() == 0xF7);
      for (size_t k = 1; k + 1 < m.size(); ++k) FUZZ_CHECK(m[k] < 0x80);
    }
  } catch (const FileError& e) {
    const std::string_view what = e.what();
    FUZZ_CHECK(!expected.empty());
    FUZZ_CHECK(what.starts_with(head));
    FUZZ_CHECK(what.find(expected) != std::string_view::npos);
  }
  return 0;
}
