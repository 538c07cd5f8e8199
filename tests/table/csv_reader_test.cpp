#include "table/csv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {
namespace {

using Fields = std::vector<std::string>;
using Records = std::vector<std::pair<int, Fields>>;  // line, fields

Records Read(std::string_view text) {
  Records out;
  for (CsvFields& r : ReadCsvRecords(text)) out.emplace_back(r.line, std::move(r.fields));
  return out;
}

TEST(CsvReader, RecordsAndTheirLines) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, Records> cases[] = {
      {"a,b,c", {{1, {"a", "b", "c"}}}},
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"a\rb\nc", {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}}},
      {"\xEF\xBB\xBF" "name,x\n", {{1, {"name", "x"}}}},
      // Quoted fields: a comma, doubled quotes, line breaks of each kind.
      {"\"x,y\",z", {{1, {"x,y", "z"}}}},
      {"\"say \"\"hi\"\"\",2", {{1, {"say \"hi\"", "2"}}}},
      {"\"\"\"\"", {{1, {"\""}}}},
      {"\"l1\r\nl2\",next\r\nq,r", {{1, {"l1\r\nl2", "next"}}, {3, {"q", "r"}}}},
      {"\"l1\rl2\nl3\",x\ny", {{1, {"l1\rl2\nl3", "x"}}, {4, {"y"}}}},
      {"\"a\"\r\n\"\",\"\"", {{1, {"a"}}, {2, {"", ""}}}},
      // Empty fields, a comma at the end of a line and of the text.
      {"a,\n,b\n", {{1, {"a", ""}}, {2, {"", "b"}}}},
      {"a,b,", {{1, {"a", "b", ""}}}},
      {",", {{1, {"", ""}}}},
      // Empty lines hold no record but count as lines.
      {"\n\na\n\r\nb", {{3, {"a"}}, {5, {"b"}}}},
      // Blanks and tabs belong to the field; other text is taken as it is.
      {" a , b ", {{1, {" a ", " b "}}}},
      {"a\tb,\xC3\xA9", {{1, {"a\tb", "\xC3\xA9"}}}},
      {"ab\"c\",d", {{1, {"ab\"c\"", "d"}}}},
      {"\"ab\"c ,d", {{1, {"abc ", "d"}}}},
      {" \"q\",d", {{1, {" \"q\"", "d"}}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Read(text), expected) << "[" << text << "]";
}

TEST(CsvReader, RefusedTextsNameTheLineAndTheReason) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    int line;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", 1, "the file is empty"},
      {"\xEF\xBB\xBF", 1, "the file is empty"},
      {"\r\n\n\r", 1, "the file is empty"},
      {"a,b\nc,\"open\nmore\n", 2, "a quoted field that opens on this line is not closed before the end of the file"},
      {"a\n\n\"x\"\"\n", 3, "a quoted field that opens on this line is not closed before the end of the file"},
      {"\"", 1, "a quoted field that opens on this line is not closed before the end of the file"},
      {"a,b\nc\0d"sv, 2, "the file holds binary content (a byte 0x00)"},
      {"\"q\n\x01\"", 2, "the file holds binary content (a byte 0x01)"},
      {"\"ok\"\x1B,x", 1, "the file holds binary content (a byte 0x1B)"},
      {"\x89PNG\r\n\x1A\n", 2, "the file holds binary content (a byte 0x1A)"},
      {"\0"sv, 1, "the file holds binary content (a byte 0x00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    try {
      ReadCsvRecords(c.text);
      ADD_FAILURE() << "not refused";
    } catch (const CsvError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Reason(), c.reason);
      EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + std::string(c.reason));
    }
  }
}

// The records before a fault are delivered; the fault comes when the
// reader reaches it.
TEST(CsvReader, FaultStopsTheReadingWhereItIs) {
  CsvReader reader("h\r\na,b\r\n\"c\r\n");
  CsvRecord r;
  ASSERT_TRUE(reader.Next(r));
  ASSERT_TRUE(reader.Next(r));
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(Fields(r.fields.begin(), r.fields.end()), Fields({"a", "b"}));
  EXPECT_EQ(r.text, "a,b");
  EXPECT_THROW(reader.Next(r), CsvError);

  CsvReader binary("a\r\nb\x01\r\n");
  ASSERT_TRUE(binary.Next(r));
  EXPECT_EQ(r.text, "a");
  EXPECT_THROW(binary.Next(r), CsvError);
}

// A reused record holds only its own fields: none of an earlier, longer
// record, nor an earlier record's rebuilt text.
TEST(CsvReader, ReusedRecordHoldsOnlyItsOwnFields) {
  CsvReader reader("a,b,c\n\"x\"\"\"y\n\"e\"\"\",\"f\"g\n\"h\"\n");
  CsvRecord r;
  std::vector<Fields> seen;
  std::vector<std::string_view> texts;
  while (reader.Next(r)) {
    seen.emplace_back(r.fields.begin(), r.fields.end());
    texts.push_back(r.text);
  }
  EXPECT_EQ(seen, (std::vector<Fields>{{"a", "b", "c"}, {"x\"y"}, {"e\"", "fg"}, {"h"}}));
  EXPECT_EQ(texts, (std::vector<std::string_view>{"a,b,c", "\"x\"\"\"y", "\"e\"\"\",\"f\"g", "\"h\""}));
}

// What reading a text gives: its records, or the line and reason of the
// refusal.
struct Outcome {
  Records records;
  int errorLine = 0;
  std::string reason;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.records.size() << " records, error at " << o.errorLine << ": " << o.reason;
}

Outcome ReadWhole(std::string_view text) {
  Outcome o;
  try {
    o.records = Read(text);
  } catch (const CsvError& e) {
    o = {{}, e.Line(), e.Reason()};
  }
  return o;
}

// As a file read in chunks of `chunk` bytes: each piece is what was left
// unread followed by the next chunk; a read that gives nothing ends it.
Outcome ReadInPieces(std::string_view text, size_t chunk) {
  Outcome o;
  try {
    CsvReader reader;
    CsvRecord record;
    std::string buffer;
    size_t fed = 0;
    for (;;) {
      const size_t take = std::min(chunk, text.size() - fed);
      buffer.append(text.substr(fed, take));
      fed += take;
      reader.Continue(buffer, take == 0);
      while (reader.Next(record)) {
        o.records.emplace_back(record.line, Fields(record.fields.begin(), record.fields.end()));
      }
      if (take == 0) break;
      buffer.erase(0, reader.Unread());
    }
  } catch (const CsvError& e) {
    o = {{}, e.Line(), e.Reason()};
  }
  return o;
}

// A text read in pieces, cut anywhere (inside a byte-order mark, a CR LF,
// a doubled quote, a quoted line break), gives what the whole text gives.
TEST(CsvReader, PiecesGiveWhatTheWholeTextGives) {
  using namespace std::string_view_literals;
  const std::string_view texts[] = {
      "a,b,c",
      "\xEF\xBB\xBF" "name,x\r\n1,2\r\n",
      "\"x,y\",z\r\n\"say \"\"hi\"\"\",2\r\n\"\"\"\"",
      "\"l1\r\nl2\",next\r\nq,r",
      "\"l1\rl2\nl3\",x\ny\r",
      "a,\n,b\n\n\r\n\rc,",
      "\"ab\"c ,d\r\n ab\"c\"\r",
      "",
      "\r\n\r\n",
      "\xEF\xBB",
      "a,b\nc,\"open\nmore\n",
      "a,b\r\nc\0d"sv,
      "h\r\n\"q\r\n\x01\"",
  };
  for (std::string_view text : texts) {
    const Outcome whole = ReadWhole(text);
    for (size_t chunk : {1u, 2u, 3u, 5u, 8u, 64u}) {
      EXPECT_EQ(ReadInPieces(text, chunk), whole) << "[" << text << "] in " << chunk;
    }
  }
}

}  // namespace
}  // namespace quillon
