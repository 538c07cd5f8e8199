/*
 * Sorts a command line into positional arguments and options according to a list of rules, then
 * hands out the values as text, whole numbers or seconds. The constructor does the sorting and
 * refuses options that are unknown, wrongly repeated or lack a value. The content of a value is
 * checked only when Number or Seconds asks for it. Bad input ends in a UsageError, while an absent
 * option is an empty result unless it is read through Required.
 */
#include "cli/arguments.h"

#include <charconv>
#include <cstdlib>

namespace quillon::cli {

namespace {

const OptionRule* Find(const std::vector<OptionRule>& rules, const std::string& name) {
  for (const OptionRule& s : rules) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// from_chars takes no leading space or plus sign and stops at the first character that does not
// fit, so "12x" is refused by the comparison with end. A number too large for long long sets ec.
std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules) {
  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and single-dash texts such as "-5" count as positional, as does all that follows
    // "--". The size test must come before a[1] is read.
    if (onlyPositional || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    std::string name = a.substr(2);
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so a value may contain more of them: "--a=b=c" gives the name "a"
    // and the value "b=c".
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionRule* rule = Find(rules, name);
    if (rule == nullptr) throw UsageError("unknown option --" + name);
    std::vector<std::string>& values = values_[name];
    if (!values.empty() && !rule->repeatable) throw UsageError("--" + name + " is given more than once");
    if (!rule->takesValue) {
      if (inlineValue) throw UsageError("--" + name + " takes no value");
      // A flag stores an empty text, so that its second use is noticed above and Value can tell it
      // from an absent one.
      values.emplace_back();
      continue;
    }
    if (inlineValue) {
      values.push_back(*inlineValue);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it begins with "--"; the increment keeps
      // the loop from reading it again.
      values.push_back(args[++i]);
    } else {
      throw UsageError("--" + name + " needs a value");
    }
  }
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::string Arguments::Required(const std::string& name) const {
  if (std::optional<std::string> v = Value(name)) return *v;
  throw UsageError("--" + name + " is missing");
}

std::optional<long long> Arguments::Number(const std::string& name, long long min, long long max) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  const std::optional<long long> n = WholeNumber(*text);
  if (!n || *n < min || *n > max) {
    throw UsageError("--" + name + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + *text + "\"");
  }
  return n;
}

std::optional<double> Arguments::Seconds(const std::string& name, double max) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  // Digits with at most one decimal point, whatever the locale.
  bool digit = false, point = false, ok = !text->empty();
  for (char c : *text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      ok = false;
    }
  }
  double value = 0;
  if (ok && digit) {
    // Scale 0 means the point has not come yet. For "2.5" the value is 2, the point sets scale to
    // 1, and the 5 adds 5 * 0.1.
    double scale = 0;
    for (char c : *text) {
      if (c == '.') {
        scale = 1;
        continue;
      }
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
    }
  }
  if (!ok || !digit || value <= 0 || value > max) {
    throw UsageError("--" + name + " takes a number of seconds above 0 and at most " +
                     std::to_string(static_cast<long long>(max)) + ", not \"" + *text + "\"");
  }
  return value;
}

RowRange ParseRowRange(const std::string& text) {
  const size_t dash = text.find('-');
  const std::optional<long long> first = WholeNumber(text.substr(0, dash));
  // Without a dash the one number is both ends: "7" means rows 7 to 7. A text such as "-3" leaves
  // the first part empty and is refused.
  const std::optional<long long> last = dash == std::string::npos ? first : WholeNumber(text.substr(dash + 1));
  // The upper limit also makes sure that both numbers fit the int they are cast to.
  if (!first || !last || *first < 1 || *last < *first || *last > 1000000000) {
    throw UsageError("--rows takes FIRST-LAST, rows counted from 1 with FIRST <= LAST, not \"" + text + "\"");
  }
  return {static_cast<int>(*first), static_cast<int>(*last)};
}

}  // namespace quillon::cli
