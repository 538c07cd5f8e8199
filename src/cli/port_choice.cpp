/*
 * Resolves what the user typed to an index in a list of port names, trying a number, then an exact
 * name, then a part of a name. When no single port fits, the exception lists the numbers to choose
 * from.
 */
#include "cli/port_choice.h"

#include <algorithm>
#include <charconv>

namespace quillon::cli {

namespace {

// Changes ASCII letters only, whatever the locale, and leaves the bytes of other characters as
// they are.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Listed(const std::vector<std::string>& names, const std::vector<int>& which) {
  std::string text;
  for (const int i : which) text += "\n  " + std::to_string(i) + " " + names[static_cast<size_t>(i)];
  return text;
}

}  // namespace

int ChoosePort(const std::string& wanted, const std::vector<std::string>& names, const std::string& direction) {
  int index = -1;
  const auto [ptr, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
  // The whole text must be a number. One out of range goes on as a name: with two ports, "7" can
  // still find "Synth 7".
  if (!wanted.empty() && ec == std::errc() && ptr == wanted.data() + wanted.size()) {
    if (index >= 0 && static_cast<size_t>(index) < names.size()) return index;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // Of several ports with the same name the first is taken; the others can be reached by number.
    if (names[i] == wanted) return static_cast<int>(i);
  }
  std::vector<int> matches;
  const std::string part = Lower(wanted);
  // An empty text is found in every name, so it is kept from matching at all.
  for (size_t i = 0; i < names.size() && !part.empty(); ++i) {
    if (Lower(names[i]).find(part) != std::string::npos) matches.push_back(static_cast<int>(i));
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1) {
    throw PortChoiceError("the MIDI " + direction + " \"" + wanted + "\" is ambiguous; it names" +
                          Listed(names, matches));
  }
  std::vector<int> all(names.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  throw PortChoiceError("no MIDI " + direction + " \"" + wanted + "\"" +
                        (names.empty() ? std::string("; there are none") : "; the " + direction + "s are" +
                                                                                Listed(names, all)));
}

}  // namespace quillon::cli
