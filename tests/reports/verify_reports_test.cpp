/*
 * Checks the three texts made from a VerifyReport: JUnit XML, JSON and CSV. The first three tests
 * format the same sample and compare the whole text character by character, so a changed blank or
 * line break in the output fails them. The last test puts difficult strings through the formatters
 * and compares what real parsers, or the table reader, give back. Exact comparisons and CSV checks
 * come before a test asks for an outside tool, so they run even where xmllint or python3 is
 * missing and the rest is skipped.
 */
#include "reports/verify_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/report_files.h"
#include "table/table_file.h"

namespace quillon {
namespace {

// Holds one row for each verdict, with NoAnswer twice: row 14 got an answer too late, row 15 none
// at all and has no name either. Only rows 12 and 13 have a latency. Three tests spell out the
// full text made from these values, so a change here must be carried into each of them.
VerifyReport Sample() {
  VerifyReport report;
  report.table = "tables/gm_ccvals.csv";
  report.output = "Synth <A>";
  report.input = "Synth & B";
  report.started = "2026-12-15T20:53:45Z";
  // Shows rounding to three decimals: both XML and JSON expect 1.500, where cutting off would give
  // 1.499.
  report.seconds = 1.4996;
  report.rows = {
      {12, "Channel Volume", "CC", "7", 100, "Value: <100>", ReportVerdict::Passed, "", 1234},
      {13, "Pan", "CC", "10", 64, "Value: <5>", ReportVerdict::Failed, "mismatch", 2500000},
      {14, "Reverb", "NRPN14", "$0768", 3, "late: Value: <3>", ReportVerdict::NoAnswer, "", std::nullopt},
      {15, "", "CC", "91", 0, "", ReportVerdict::NoAnswer, "", std::nullopt},
      {16, "Chorus", "CC", "93", 40, "", ReportVerdict::Skipped, "", std::nullopt},
  };
  return report;
}

TEST(VerifyReports, JUnitOfEachVerdict) {
  const std::string xml = FormatJUnit(Sample());
  // A row without an answer counts as a failure: one Failed and two NoAnswer make failures="3",
  // while the skipped row is counted apart. Latencies become seconds, so 1234 microseconds read
  // 0.001234, and a missing one reads 0. The class name is the table's file name without its
  // extension. Row 15 shows that an empty name leaves no double blank before the bracket.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites tests=\"5\" failures=\"3\" errors=\"0\" time=\"1.500\">\n"
            "  <testsuite name=\"gm_ccvals.csv\" tests=\"5\" failures=\"3\" errors=\"0\" skipped=\"1\" time=\"1.500\""
            " timestamp=\"2026-12-15T20:53:45Z\">\n"
            "    <properties>\n"
            "      <property name=\"table\" value=\"tables/gm_ccvals.csv\"/>\n"
            "      <property name=\"output\" value=\"Synth &lt;A&gt;\"/>\n"
            "      <property name=\"input\" value=\"Synth &amp; B\"/>\n"
            "    </properties>\n"
            "    <testcase name=\"row 12: Channel Volume (CC 7 = 100)\" classname=\"gm_ccvals\" time=\"0.001234\"/>\n"
            "    <testcase name=\"row 13: Pan (CC 10 = 64)\" classname=\"gm_ccvals\" time=\"2.500000\">\n"
            "      <failure message=\"Value: &lt;5&gt;\" type=\"mismatch\">"
            "expected the value 64 back; answer: Value: &lt;5&gt;</failure>\n"
            "    </testcase>\n"
            "    <testcase name=\"row 14: Reverb (NRPN14 $0768 = 3)\" classname=\"gm_ccvals\" time=\"0\">\n"
            "      <failure message=\"no answer; late: Value: &lt;3&gt;\" type=\"timeout\">"
            "expected the value 3 back; answer: late: Value: &lt;3&gt;</failure>\n"
            "    </testcase>\n"
            "    <testcase name=\"row 15: (CC 91 = 0)\" classname=\"gm_ccvals\" time=\"0\">\n"
            "      <failure message=\"no answer\" type=\"timeout\">expected the value 0 back; answer: none</failure>\n"
            "    </testcase>\n"
            "    <testcase name=\"row 16: Chorus (CC 93 = 40)\" classname=\"gm_ccvals\" time=\"0\">\n"
            "      <skipped/>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
  if (!test::ReportFiles::Have("xmllint")) GTEST_SKIP() << "xmllint is missing (package libxml2-utils)";
  // Owns a temporary directory that is deleted with the object, so the paths Write returns are
  // good only until the end of the test.
  test::ReportFiles files;
  EXPECT_EQ(files.SchemaErrors(files.Write("sample.xml", xml)), "");
  // A run of no rows is a valid suite too.
  EXPECT_EQ(files.SchemaErrors(files.Write("empty.xml", FormatJUnit(VerifyReport{}))), "");
}

TEST(VerifyReports, JsonOfEachVerdict) {
  const std::string json = FormatVerifyJson(Sample());
  // Unlike the XML, the summary keeps failed (1) and no_answer (2) apart. The latency figures use
  // only the rows that have one, here 1234 and 2500000: the median of the two is the lower value,
  // not their mean, and p95 is the upper. A row without a latency gets null, not 0.
  EXPECT_EQ(json,
            "{\n"
            "  \"table\": \"tables/gm_ccvals.csv\",\n"
            "  \"output\": \"Synth <A>\",\n"
            "  \"input\": \"Synth & B\",\n"
            "  \"started\": \"2026-12-15T20:53:45Z\",\n"
            "  \"rows\": [\n"
            "    {\"row\": 12, \"name\": \"Channel Volume\", \"type\": \"CC\", \"number\": \"7\", \"value\": 100, "
            "\"answer\": \"Value: <100>\", \"verdict\": \"passed\", \"latency_us\": 1234},\n"
            "    {\"row\": 13, \"name\": \"Pan\", \"type\": \"CC\", \"number\": \"10\", \"value\": 64, "
            "\"answer\": \"Value: <5>\", \"verdict\": \"failed\", \"latency_us\": 2500000},\n"
            "    {\"row\": 14, \"name\": \"Reverb\", \"type\": \"NRPN14\", \"number\": \"$0768\", \"value\": 3, "
            "\"answer\": \"late: Value: <3>\", \"verdict\": \"no answer\", \"latency_us\": null},\n"
            "    {\"row\": 15, \"name\": \"\", \"type\": \"CC\", \"number\": \"91\", \"value\": 0, "
            "\"answer\": \"\", \"verdict\": \"no answer\", \"latency_us\": null},\n"
            "    {\"row\": 16, \"name\": \"Chorus\", \"type\": \"CC\", \"number\": \"93\", \"value\": 40, "
            "\"answer\": \"\", \"verdict\": \"skipped\", \"latency_us\": null}\n"
            "  ],\n"
            "  \"summary\": {\"passed\": 1, \"failed\": 1, \"no_answer\": 2, \"skipped\": 1, \"seconds\": 1.500,\n"
            "              \"latency_us\": {\"min\": 1234, \"median\": 1234, \"p95\": 2500000, \"max\": 2500000}}\n"
            "}\n");

  if (!test::ReportFiles::Have("python3")) GTEST_SKIP() << "python3 is missing";
  test::ReportFiles files;
  // ReadBack sets this only when the parser refuses and does not clear it, so it must still be
  // empty before each further call for the next check to mean anything.
  std::string error;
  files.ReadBack("json", files.Write("sample.json", json), error);
  EXPECT_EQ(error, "");
  // Without rows, and so without any latency: an empty list and nulls.
  VerifyReport none = Sample();
  // Only the rows go; the names, start time and seconds stay filled in.
  none.rows.clear();
  const auto back = files.ReadBack("json", files.Write("none.json", FormatVerifyJson(none)), error);
  ASSERT_EQ(error, "");
  // Uses count because the key must be absent; at() would throw for a missing key, which is what
  // makes the lookups below fail if a summary entry is left out.
  EXPECT_EQ(back.count("/rows[0]/row"), 0u);
  for (const char* key : {"passed", "failed", "no_answer", "skipped"}) {
    EXPECT_EQ(back.at(std::string("/summary/") + key), "n:0") << key;
  }
  for (const char* key : {"min", "median", "p95", "max"}) {
    EXPECT_EQ(back.at(std::string("/summary/latency_us/") + key), "null") << key;
  }
}

TEST(VerifyReports, CsvOfEachVerdict) {
  // Each line ends with a comma and CR LF. Cells holding a blank are quoted, so "Channel Volume"
  // is and Pan is not. The verdict words are shorter than in JSON (pass, fail), a missing latency
  // is an empty cell, and neither the message type nor the failure type is written.
  EXPECT_EQ(FormatVerifyReportCsv(Sample()),
            "Row,Name,Number,\"Value sent\",Answer,Verdict,latency_us,\r\n"
            "12,\"Channel Volume\",7,100,\"Value: <100>\",pass,1234,\r\n"
            "13,Pan,10,64,\"Value: <5>\",fail,2500000,\r\n"
            "14,Reverb,$0768,3,\"late: Value: <3>\",\"no answer\",,\r\n"
            "15,,91,0,,\"no answer\",,\r\n"
            "16,Chorus,93,40,,skipped,,\r\n");
}

// Text of every awkward kind through the three reports and back through
// real readers (the table reader for the CSV): each comes back as it was,
// but for what a format cannot hold, and the CSV guards formulas in text
// cells only.
TEST(VerifyReports, AwkwardTextReadsBack) {
  const std::string fffd = "\xEF\xBF\xBD";
  // One text and what each reader should return for it, unescaped. The number has its own pair
  // because the CSV guard treats it as text too: "=2" comes back as "'=2", while "-1" and "+5" are
  // plain numbers and stay.
  struct Case {
    std::string text, xml, json, csv;
    std::string number = "7", csvNumber = "7";
  };
  // The formats differ in what they lose. XML replaces control characters and U+FFFE, which JSON
  // keeps; both put one U+FFFD for each invalid byte, so "\xED\xA0\x80" gives three. CSV keeps
  // such bytes but turns each CR and LF into a blank, so CR LF gives two.
  const std::vector<Case> cases = {
      {"Say \"hi\" & 'bye'", "Say \"hi\" & 'bye'", "Say \"hi\" & 'bye'", "Say \"hi\" & 'bye'", "-1", "-1"},
      {"<b>&amp;</b>", "<b>&amp;</b>", "<b>&amp;</b>", "<b>&amp;</b>", "$0768", "$0768"},
      {"ctl\x01 esc\x1B", "ctl" + fffd + " esc" + fffd, "ctl\x01 esc\x1B", "ctl\x01 esc\x1B"},
      {"lone\rCR", "lone\rCR", "lone\rCR", "lone CR"},
      {"two\r\nlines\n", "two\r\nlines\n", "two\r\nlines\n", "two  lines "},
      {"=1+1", "=1+1", "=1+1", "'=1+1", "=2", "'=2"},
      {"+SUM(A1)", "+SUM(A1)", "+SUM(A1)", "'+SUM(A1)", "+5", "+5"},
      {"-2+3", "-2+3", "-2+3", "'-2+3"},
      {"@cmd", "@cmd", "@cmd", "'@cmd"},
      {"\tTab", "\tTab", "\tTab", "'\tTab"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
      {"\xE9\x9F\xB3\xE9\x87\x8F", "\xE9\x9F\xB3\xE9\x87\x8F", "\xE9\x9F\xB3\xE9\x87\x8F", "\xE9\x9F\xB3\xE9\x87\x8F"},
      {"\xF0\x9F\x8E\xB9 keys", "\xF0\x9F\x8E\xB9 keys", "\xF0\x9F\x8E\xB9 keys", "\xF0\x9F\x8E\xB9 keys"},
      {"bad\xFF\xFE end", "bad" + fffd + fffd + " end", "bad" + fffd + fffd + " end", "bad\xFF\xFE end"},
      {"\xED\xA0\x80sur", fffd + fffd + fffd + "sur", fffd + fffd + fffd + "sur", "\xED\xA0\x80sur"},
      {"\xEF\xBF\xBEnon", fffd + "non", "\xEF\xBF\xBEnon", "\xEF\xBF\xBEnon"},
  };
  VerifyReport report;
  // Backslashes must count as separators on every platform, and only the last extension may go:
  // the suite is gm.ccvals.csv, the class gm.ccvals.
  report.table = "C:\\Tables\\gm.ccvals.csv";
  report.output = "Out \"1\" <&>";
  report.input = "In\x01";
  for (size_t i = 0; i < cases.size(); ++i) {
    // Value and latency follow the index, so swapped rows would show. The first latency is a real
    // 0, which must not be taken for a missing one.
    report.rows.push_back({static_cast<int>(i + 1), cases[i].text, "CC", cases[i].number, static_cast<int32_t>(i),
                           cases[i].text, ReportVerdict::Failed, "mismatch", static_cast<int64_t>(i) * 1000});
  }

  // CSV: one line per row, read by the table reader.
  const std::string csv = FormatVerifyReportCsv(report);
  const std::vector<std::string_view> lines = SplitLines(csv);
  // One header line plus one per row; a line break surviving inside a cell would raise the count.
  // It is an ASSERT because the loop indexes the lines.
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::string> cells = SplitFields(lines[i + 1]);
    // Seven columns, and the comma at the end of the line opens an eighth, empty cell.
    ASSERT_EQ(cells.size(), 8u) << i;
    EXPECT_EQ(cells[0], std::to_string(i + 1));
    EXPECT_EQ(cells[1], cases[i].csv) << i;
    EXPECT_EQ(cells[2], cases[i].csvNumber) << i;
    EXPECT_EQ(cells[3], std::to_string(i));
    EXPECT_EQ(cells[4], cases[i].csv) << i;
    EXPECT_EQ(cells[5], "fail");
    EXPECT_EQ(cells[6], std::to_string(i * 1000));
  }

  if (!test::ReportFiles::Have("python3")) GTEST_SKIP() << "python3 is missing";
  test::ReportFiles files;
  const std::string xmlFile = files.Write("awkward.xml", FormatJUnit(report));
  // Without xmllint only the schema check is left out; the read-back below needs python3 alone.
  if (test::ReportFiles::Have("xmllint")) {
    EXPECT_EQ(files.SchemaErrors(xmlFile), "");
  }
  std::string error;
  const auto xml = files.ReadBack("xml", xmlFile, error);
  ASSERT_EQ(error, "");
  const auto json = files.ReadBack("json", files.Write("awkward.json", FormatVerifyJson(report)), error);
  ASSERT_EQ(error, "");

  const std::string suite = "/testsuites/testsuite[0]";
  EXPECT_EQ(xml.at(suite + "@name"), "s:gm.ccvals.csv");
  // Indexes start at 0 and follow the order written: table, output, input.
  EXPECT_EQ(xml.at(suite + "/properties[0]/property[1]@value"), "s:Out \"1\" <&>");
  EXPECT_EQ(xml.at(suite + "/properties[0]/property[2]@value"), "s:In" + fffd);
  EXPECT_EQ(json.at("/table"), "s:C:\\Tables\\gm.ccvals.csv");
  EXPECT_EQ(json.at("/input"), "s:In\x01");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string testcase = suite + "/testcase[" + std::to_string(i) + "]";
    // Line breaks survive in this attribute only if written as character references, since an XML
    // parser turns raw ones into blanks.
    EXPECT_EQ(xml.at(testcase + "@name"),
              "s:row " + std::to_string(i + 1) + ": " + c.xml + " (CC " + c.number + " = " + std::to_string(i) + ")")
        << i;
    EXPECT_EQ(xml.at(testcase + "@classname"), "s:gm.ccvals");
    // For a mismatch the message is the answer alone, without the "no answer" words a timeout
    // gets.
    EXPECT_EQ(xml.at(testcase + "/failure[0]@message"), "s:" + c.xml) << i;
    EXPECT_EQ(xml.at(testcase + "/failure[0]#text"),
              "s:expected the value " + std::to_string(i) + " back; answer: " + c.xml)
        << i;
    const std::string row = "/rows[" + std::to_string(i) + "]";
    EXPECT_EQ(json.at(row + "/name"), "s:" + c.json) << i;
    EXPECT_EQ(json.at(row + "/answer"), "s:" + c.json) << i;
    // The number comes back unguarded here: "=2" stays "=2", as the apostrophe belongs to the CSV
    // only.
    EXPECT_EQ(json.at(row + "/number"), "s:" + c.number) << i;
    EXPECT_EQ(json.at(row + "/latency_us"), "n:" + std::to_string(i * 1000)) << i;
  }
  EXPECT_EQ(json.at("/summary/failed"), "n:" + std::to_string(cases.size()));
  // Comes from the first row, whose latency of 0 counts as measured.
  EXPECT_EQ(json.at("/summary/latency_us/min"), "n:0");
}

}  // namespace
}  // namespace quillon
