#pragma once

// The options of a command: "--name value", "--name=value" and flags, in any
// order among the positional arguments.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::cli {

struct OptionRule {
  std::string name;        // without the dashes: "output"
  bool takesValue = true;  // else a flag
  bool repeatable = false;
};

// A command line that is wrong; the message says what.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Arguments {
 public:
  // Reads `args` (the words after the command's name). "-h" and "--help"
  // set Help(). Throws UsageError for an unknown option, a value missing or
  // given to a flag, or an option given twice that may be given once.
  Arguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules);

  bool Help() const { return help_; }
  bool Flag(const std::string& name) const { return values_.count(name) > 0; }
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional_; }

  // The value, or UsageError "--name is missing".
  std::string Required(const std::string& name) const;
  // A whole number within [min, max], or UsageError naming the option and
  // the text.
  std::optional<long long> Number(const std::string& name, long long min, long long max) const;
  // A number of seconds (a decimal point allowed) within (0, max].
  std::optional<double> Seconds(const std::string& name, double max) const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
  bool help_ = false;
};

// "12-20" or "12": rows FIRST to LAST, 1 <= FIRST <= LAST; UsageError
// otherwise.
struct RowRange {
  int first = 1;
  int last = 0;
};
RowRange ParseRowRange(const std::string& text);

}  // namespace quillon::cli
