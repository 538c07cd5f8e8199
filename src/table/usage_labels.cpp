#include "table/usage_labels.h"

#include <algorithm>

namespace quillon {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole number of at most 9 digits at `p`; moves `p` past it.
std::optional<int32_t> Number(std::string_view s, size_t& p) {
  const size_t start = p;
  int32_t n = 0;
  while (p < s.size() && IsDigit(s[p]) && p - start < 9) n = n * 10 + (s[p++] - '0');
  if (p == start || (p < s.size() && IsDigit(s[p]))) return std::nullopt;
  return n;
}

void SkipBlanks(std::string_view s, size_t& p) {
  while (p < s.size() && IsBlank(s[p])) ++p;
}

// One entry "N: label" or "N-M: label" (or "N~M"), the whole of `entry`.
std::optional<ValueLabel> Entry(std::string_view entry) {
  size_t p = 0;
  SkipBlanks(entry, p);
  const std::optional<int32_t> first = Number(entry, p);
  if (!first) return std::nullopt;
  SkipBlanks(entry, p);
  std::optional<int32_t> last = first;
  if (p < entry.size() && (entry[p] == '-' || entry[p] == '~')) {
    ++p;
    SkipBlanks(entry, p);
    last = Number(entry, p);
    if (!last) return std::nullopt;
    SkipBlanks(entry, p);
  }
  if (p >= entry.size() || entry[p] != ':') return std::nullopt;
  const std::string_view label = Trim(entry.substr(p + 1));
  if (label.empty()) return std::nullopt;
  return ValueLabel{std::min(*first, *last), std::max(*first, *last), std::string(label)};
}

// The whole of `text` as entries separated by ";" (a ";" at the end is
// allowed).
std::optional<std::vector<ValueLabel>> Entries(std::string_view text) {
  std::vector<ValueLabel> labels;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (Trim(part).empty()) {
      // Only a final empty part (a trailing ";") is allowed.
      if (end != text.size() || labels.empty()) return std::nullopt;
    } else {
      std::optional<ValueLabel> entry = Entry(part);
      if (!entry) return std::nullopt;
      labels.push_back(std::move(*entry));
    }
    start = end + 1;
  }
  // One value alone ("Sound Controller 2: resonance") is more likely prose
  // than a note: a note is a range or a list.
  if (labels.empty() || (labels.size() == 1 && labels[0].first == labels[0].last)) return std::nullopt;
  return labels;
}

}  // namespace

std::optional<UsageNote> FindUsageNote(std::string_view text) {
  for (size_t p = 0; p < text.size(); ++p) {
    if (!IsDigit(text[p]) || (p > 0 && !IsBlank(text[p - 1]))) continue;
    if (std::optional<std::vector<ValueLabel>> labels = Entries(text.substr(p))) {
      return UsageNote{std::move(*labels), p};
    }
  }
  return std::nullopt;
}

std::vector<ValueLabel> ValueLabels(std::string_view text) {
  std::optional<UsageNote> note = FindUsageNote(text);
  return note ? std::move(note->labels) : std::vector<ValueLabel>{};
}

std::optional<std::string> LabelOf(const std::vector<ValueLabel>& labels, int32_t value) {
  for (const ValueLabel& l : labels) {
    if (value >= l.first && value <= l.last) return l.label;
  }
  return std::nullopt;
}

HelpParts SplitHelp(std::string_view help) {
  const std::optional<UsageNote> note = FindUsageNote(help);
  if (!note) return {std::string(Trim(help)), {}};
  return {std::string(Trim(help.substr(0, note->begin))), std::string(Trim(help.substr(note->begin)))};
}

}  // namespace quillon
