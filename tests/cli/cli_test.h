#pragma once

// The fixture of the command tests: a temporary home and configuration
// folder for each test, which must stay empty (the commands neither read
// nor write settings), and the files a test works with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_rig.h"

namespace quillon::test {

inline const std::string kGmTable = QUILLON_SOURCE_DIR "/data/gm_ccvals.csv";

class CliTest : public ::testing::Test {
 protected:
  void TearDown() override {
    const std::vector<std::string> written = places_.Written();
    EXPECT_TRUE(written.empty()) << "the command wrote under HOME or XDG_CONFIG_HOME: " << written.front();
  }

  // A table file of the files folder: the header, then `rows`.
  std::string TableFile(const std::string& name, const std::vector<std::string>& rows) const {
    std::string text = "Send,Number,Name,Value,Edit,Max,Help,\r\n";
    for (const std::string& r : rows) text += r + "\r\n";
    return places_.Write(name, text);
  }

  Places places_;
};

}  // namespace quillon::test
