#pragma once

// Text written into XML and JSON files. The input is the program's UTF-8;
// bytes that are no UTF-8 (as a table file in another code page may hold)
// become U+FFFD, one for each byte that starts no valid sequence, as
// platform::Utf8Sanitize replaces them. A surrogate written in UTF-8 counts
// as such bytes.

#include <string>
#include <string_view>

namespace quillon {

// The text as XML character data, fit for element content and for attribute
// values in double or single quotes: & < > " ' as entities; tab, LF and CR
// as character references, so that a reader's line-end and attribute
// normalisation gives them back; what XML 1.0 cannot hold at all (C0
// controls other than tab, LF and CR, U+FFFE, U+FFFF) as U+FFFD.
std::string XmlText(std::string_view utf8);

// The text as a JSON string, double quotes included: \" \\ \n \r \t \b \f,
// \u00XX for the other C0 controls, everything else (beyond ASCII too) as
// UTF-8. The result is always valid JSON.
std::string JsonString(std::string_view utf8);

}  // namespace quillon
