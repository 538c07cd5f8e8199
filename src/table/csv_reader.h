#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  std::string_view text;  // the record as written, without its line end
  bool lineBreaks = false;  // whether a quoted field holds a line break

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
// Refused with CsvError, when the reading reaches it: a text that holds no
// record ("the file is empty"), a control byte other than tab, CR and LF
// (binary content, reported at its line), and a quoted field still open at
// the end of the text (reported at the line where its quote opened; binary
// content in it is reported first).
//
// The text may come in pieces (a file read in chunks): each piece is the
// part of the previous one not yet read (from Unread() on) followed by more
// of the text. A record that may go on in the next piece is left unread.
class CsvReader {
 public:
  // A reader of a whole text, which must outlive the reader. Throws
  // CsvError for an empty text, before any record is read.
  explicit CsvReader(std::string_view text);

  // A reader of a text that comes in pieces, given by Continue.
  CsvReader() = default;

  // The next piece; `last` when the text ends with it. The piece must
  // outlive the records read from it.
  void Continue(std::string_view piece, bool last);

  // Fills `record` with the next record (its buffers are reused); false at
  // the end of the piece, or where a record may go on in the next piece.
  // Throws CsvError at the end of the last piece when no record was read.
  bool Next(CsvRecord& record);

  // Where the part of the piece not yet read begins.
  size_t Unread() const { return pos_; }

  // The 1-based line the reader has reached.
  int Line() const { return line_; }

 private:
  // Where a field lies: in the text, or in the record's rebuilt text.
  struct Span {
    size_t begin, end;
    bool rebuilt;
  };
  // Reads the field at the reading position; stops at the comma or line
  // end after it. Sets incomplete_ when the piece ends before the field
  // surely does.
  Span ReadField(std::string& rebuilt);
  // Counts the line ends in the quoted text [from, to); refuses a binary
  // byte there.
  void TakeQuotedText(size_t from, size_t to);
  // Throws the CsvError for the binary byte at `pos`, on the current line.
  [[noreturn]] void RefuseBinary(size_t pos) const;

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool last_ = true;
  bool started_ = false;  // past a possible byte-order mark
  bool anyRecord_ = false;
  bool incomplete_ = false;
  // The fields of the record being read that lie in its rebuilt text.
  std::vector<std::pair<size_t, Span>> rebuiltFields_;
};

// The CsvError that reading `text` gives for its first binary byte (lines
// counted from the text's start), if it holds one.
std::optional<CsvError> BinaryContentError(std::string_view text);

// Every record of a text (as CsvReader reads them).
std::vector<CsvFields> ReadCsvRecords(std::string_view text);

}  // namespace quillon
