#pragma once

// Reports written to files and read back by outside tools: xmllint checks a
// JUnit file against tests/reports/junit.xsd, read_back.py (python3) parses
// JSON and XML with real parsers. Where a tool is missing (a Windows build
// under Wine has neither) the caller skips.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace quillon::test {

class ReportFiles {
 public:
  ReportFiles()
      : dir_(std::filesystem::temp_directory_path() /
             ("quillon-reports-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ReportFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ReportFiles(const ReportFiles&) = delete;
  ReportFiles& operator=(const ReportFiles&) = delete;

  static bool Have(const char* tool) {
#ifdef _WIN32
    (void)tool;
    return false;
#else
    return std::system((std::string(tool) + " --version > /dev/null 2>&1").c_str()) == 0;
#endif
  }

  std::string Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

  // Empty when the file is valid; else xmllint's words.
  std::string SchemaErrors(const std::string& xmlFile) const {
    const std::string log = (dir_ / "xmllint.log").string();
    const std::string command = "xmllint --noout --schema '" + std::string(QUILLON_SOURCE_DIR) +
                                "/tests/reports/junit.xsd' '" + xmlFile + "' > '" + log + "' 2>&1";
    return std::system(command.c_str()) == 0 ? std::string() : "xmllint: " + Read(log);
  }

  // What read_back.py lists: path to "s:" and the string, "n:" and the
  // number, or "null". Sets `error` to the parser's reason when it refused.
  std::map<std::string, std::string> ReadBack(const char* kind, const std::string& file, std::string& error) const {
    const std::string out = (dir_ / "read_back.out").string();
    const std::string err = (dir_ / "read_back.err").string();
    const std::string command = "python3 '" + std::string(QUILLON_SOURCE_DIR) + "/tests/reports/read_back.py' " +
                                kind + " '" + file + "' > '" + out + "' 2> '" + err + "'";
    std::map<std::string, std::string> values;
    if (std::system(command.c_str()) != 0) {
      error = "read_back.py: " + Read(err);
      return values;
    }
    std::istringstream lines(Read(out));
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      std::string value = line.substr(tab + 1);
      if (value.rfind("s:", 0) == 0) value = "s:" + FromHex(value.substr(2));
      values[line.substr(0, tab)] = value;
    }
    return values;
  }

 private:
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  }

  std::filesystem::path dir_;
};

}  // namespace quillon::test
