#include "reports/text_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "reports/csv_cells.h"
#include "reports/report_files.h"
#include "table/table_file.h"

namespace quillon {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextEscape, XmlAndJsonForms) {
  struct Case {
    std::string in, xml, json;
  };
  const Case cases[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;", R"("a<b>&\"'")"},
      {"\t\n\r", "&#9;&#10;&#13;", R"("\t\n\r")"},
      {"\b\f\\/", kFffd + kFffd + "\\/", R"("\b\f\\/")"},
      {std::string("\x00\x01\x1F\x7F", 4), kFffd + kFffd + kFffd + "\x7F", "\"\\u0000\\u0001\\u001F\x7F\""},
      {"Gr\xC3\xB6\xC3\x9F" "e \xE9\x9F\xB3 \xF0\x9F\x8E\xB9", "Gr\xC3\xB6\xC3\x9F" "e \xE9\x9F\xB3 \xF0\x9F\x8E\xB9",
       "\"Gr\xC3\xB6\xC3\x9F" "e \xE9\x9F\xB3 \xF0\x9F\x8E\xB9\""},
      // U+FFFE and U+FFFF are no XML characters; U+FFFD and U+10FFFF are.
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF", kFffd + kFffd + kFffd + "\xF4\x8F\xBF\xBF",
       "\"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF\""},
      // No UTF-8: a stray byte, a surrogate, an overlong form, a cut-off
      // character; one U+FFFD for each byte that starts no character.
      {"a\xFF" "b", "a" + kFffd + "b", "\"a" + kFffd + "b\""},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, "\"" + kFffd + kFffd + kFffd + "\""},
      {"\xC0\xAF", kFffd + kFffd, "\"" + kFffd + kFffd + "\""},
      {"x\xE9\x9F", "x" + kFffd + kFffd, "\"x" + kFffd + kFffd + "\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlText(c.in), c.xml) << c.in;
    EXPECT_EQ(JsonString(c.in), c.json) << c.in;
  }
}

TEST(TextEscape, SpreadsheetTextIsGuardedOnlyWhereASpreadsheetWouldRunIt) {
  struct Case {
    std::string in, cell;  // the cell as AppendSpreadsheetText writes it
  };
  const Case cases[] = {
      {"=1+1", "'=1+1,"},
      {"+SUM(A1)", "'+SUM(A1),"},
      {"-2+3", "'-2+3,"},
      {"@cmd", "'@cmd,"},
      {"\tTab", "\"'\tTab\","},
      // The guard looks at the text before its line break becomes a blank.
      {"\r=1", "\"' =1\","},
      {"-", "'-,"},
      // Plain numbers and text that starts otherwise stay as they are.
      {"-1", "-1,"},
      {"+0.5", "+0.5,"},
      {"$0768", "$0768,"},
      {" =1", "\" =1\","},
      {"a=b", "a=b,"},
      {"", ","},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSpreadsheetText(out, c.in);
    EXPECT_EQ(out, c.cell) << c.in;
    // The guard and the text come back from the table reader.
    EXPECT_EQ(SplitFields(out).front(), c.cell.front() == '"' ? c.cell.substr(1, c.cell.size() - 3)
                                                              : c.cell.substr(0, c.cell.size() - 1));
  }
  // Data lists keep the text as it is.
  std::string plain;
  AppendOneLineCell(plain, "=1+1\r\n");
  EXPECT_EQ(plain, "\"=1+1  \",");
}

// Every string of a large set, escaped, is read back by real parsers: the
// JSON form gives the text back with only its invalid bytes replaced, the
// XML form the same with the characters XML cannot hold replaced too, in an
// attribute as in element text.
TEST(TextEscape, EveryByteStringGivesValidXmlAndJson) {
  if (!test::ReportFiles::Have("python3")) GTEST_SKIP() << "python3 is missing";
  std::vector<std::string> set;
  for (int a = 0; a < 256; ++a) {
    set.emplace_back(1, static_cast<char>(a));
    if (a >= 0xC0) {
      for (int b = 0; b < 256; ++b) set.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    set.push_back(std::string("\xEF\xBF") + static_cast<char>(a));
    set.push_back(std::string("\xED") + static_cast<char>(a) + "\x80");
    set.push_back(std::string("\xF4") + static_cast<char>(a) + "\x80\x80");
  }
  const std::string alphabet = "<&\"'\t\n\r\x01\x1B\x7F\x80\xBF\xC3\xA9\xE9\x9F\xB3\xF0\x8E\xEF\xBE\xED\xA0 a";
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string s(1 + random() % 8, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    set.push_back(s);
  }

  std::string json = "[";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<all>\n";
  for (size_t i = 0; i < set.size(); ++i) {
    json += (i ? ",\n" : "\n") + JsonString(set[i]);
    xml += "<s a=\"" + XmlText(set[i]) + "\" b='" + XmlText(set[i]) + "'>" + XmlText(set[i]) + "</s>\n";
  }
  json += "\n]\n";
  xml += "</all>\n";

  test::ReportFiles files;
  std::string error;
  const auto fromJson = files.ReadBack("json", files.Write("all.json", json), error);
  ASSERT_EQ(error, "");
  const auto fromXml = files.ReadBack("xml", files.Write("all.xml", xml), error);
  ASSERT_EQ(error, "");
  for (size_t i = 0; i < set.size(); ++i) {
    const std::string sane = platform::Utf8Sanitize(set[i]);
    EXPECT_EQ(fromJson.at("[" + std::to_string(i) + "]"), "s:" + sane) << i;
    std::string inXml;
    for (size_t k = 0; k < sane.size(); ++k) {
      const auto u = static_cast<unsigned char>(sane[k]);
      if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
        inXml += kFffd;
      } else if (sane.compare(k, 3, "\xEF\xBF\xBE") == 0 || sane.compare(k, 3, "\xEF\xBF\xBF") == 0) {
        inXml += kFffd;
        k += 2;
      } else {
        inXml += sane[k];
      }
    }
    const std::string element = "/all/s[" + std::to_string(i) + "]";
    EXPECT_EQ(fromXml.at(element + "@a"), "s:" + inXml) << i;
    EXPECT_EQ(fromXml.at(element + "@b"), "s:" + inXml) << i;
    if (!inXml.empty()) {
      EXPECT_EQ(fromXml.at(element + "#text"), "s:" + inXml) << i;
    }
  }
}

}  // namespace
}  // namespace quillon
