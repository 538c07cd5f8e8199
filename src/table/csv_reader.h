#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

// Reading comma-separated text written by other programs: the common CSV
// quoting, where a field that begins with a double quote runs to the next
// lone double quote and may hold commas, line breaks and doubled quotes
// (each read as one).
namespace quillon {

// A text that cannot be read as CSV: the 1-based line and the reason.
class CsvError : public FileError {
 public:
  CsvError(int line, std::string reason);
  int Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  int line_;
  std::string reason_;
};

// One record: its fields, and the line where it begins (1-based; a line
// break inside a quoted field starts a new line). A field is a piece of the
// text where it can be, else (doubled quotes, text after a closing quote) a
// piece of `rebuilt`: the views are valid while the text lives and until
// the record is read into again.
struct CsvRecord {
  int line = 0;
  std::vector<std::string_view> fields;
  std::string rebuilt;

  CsvRecord() = default;
  // A copy's views would point into the original.
  CsvRecord(const CsvRecord&) = delete;
  CsvRecord& operator=(const CsvRecord&) = delete;
};

// A record with fields of its own.
struct CsvFields {
  int line = 0;
  std::vector<std::string> fields;
  bool operator==(const CsvFields&) const = default;
};

// Reads the records of a text one at a time.
//
// - A leading UTF-8 byte-order mark is skipped.
// - CR LF, a lone CR and a lone LF each end a line; an empty line holds no
//   record.
// - Fields are separated by commas; a comma that ends a line adds one more
//   empty field. Blanks belong to the field.
// - A field that begins with a double quote is quoted: it ends at the next
//   double quote that is not doubled, and keeps commas and line breaks (as
//   they are written) inside. Text between the closing quote and the next
//   comma or line end is added to the field as it is; a double quote
//   inside an unquoted field is an ordinary character.
//
// Refused with CsvError: a text that holds no record ("the file is empty")
// or a control byte other than tab, CR and LF (binary content, reported at
// its line), both before any record is read; and a quoted field still open
// at the end of the text (reported at the line where its quote opened),
// when the reading reaches it.
class CsvReader {
 public:
  // The text must outlive the reader. Throws CsvError for an empty or
  // binary text.
  explicit CsvReader(std::string_view text);

  // Fills `record` with the next record (its buffers are reused); false at
  // the end of the text.
  bool Next(CsvRecord& record);

  // The 1-based line the reader has reached.
  int Line() const { return line_; }

 private:
  // Where a field lies: in the text, or in the record's rebuilt text.
  struct Span {
    size_t begin, end;
    bool rebuilt;
  };
  // Reads the field at the reading position; stops at the comma or line
  // end after it.
  Span ReadField(std::string& rebuilt);
  // Counts the line ends in [from, to) of the text.
  void CountLines(size_t from, size_t to);

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<Span> spans_;
};

// Every record of a text (as CsvReader reads them).
std::vector<CsvFields> ReadCsvRecords(std::string_view text);

}  // namespace quillon
