#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::platform {

// A path given as UTF-8 text.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A file open for reading; others may go on reading it meanwhile. Errors
// throw FileError naming the file and the operating system's reason.
class InputFile {
 public:
  explicit InputFile(const std::string& utf8Path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to `size` bytes; 0 at the end of the file.
  size_t Read(char* buffer, size_t size);

  // The file's size in bytes when it is known (a regular file), else 0.
  uint64_t SizeHint() const;

 private:
  std::string path_;
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

// Reads a whole file. Throws FileError whose message names the file and the
// operating system's reason.
std::string ReadWholeFile(const std::string& utf8Path);

// Replaces the file with `bytes` so that the old file stays whole until the
// new one is completely on disk: the data go to a fresh file beside it,
// which is flushed and then renamed over the old one. On failure the
// temporary file is removed, the old file is untouched, and FileError names
// the file and the reason.
//
// Only where no file may be created beside the target (the folder is
// read-only or denies us new files) while the target itself exists and may
// be written, the bytes are written into the target in place instead; a
// failure then may leave it partly written. Where neither works, the error
// is the one of creating the temporary file.
void WriteFileAtomically(const std::string& utf8Path, std::string_view bytes);

// For tests: while set, creating the temporary file beside a target fails
// as in a folder where we may not create files ("access denied"), whoever
// runs the program (a superuser may create files in any folder).
void DenyTemporaryFilesForTesting(bool deny);

}  // namespace quillon::platform
