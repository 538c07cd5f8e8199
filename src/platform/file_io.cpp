/*
 * Opens, reads and replaces files, with a Windows and a POSIX implementation of the same
 * functions. WriteFileAtomically writes and flushes a temporary file beside the target, then
 * renames it over the target, so a failure before the rename leaves the old contents. If the
 * temporary file is denied, an existing target is written in place, and the old contents are then
 * not kept on failure. Errors that stop an operation are thrown as FileError through Fail.
 */
#include "platform/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillon::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The char8_t string tells the path that the bytes are UTF-8; on Windows, plain char would be
  // read in the system's code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {

// Gives each write in this process its own temporary name, also across threads; the process id in
// the name separates processes.
std::atomic<unsigned> gTempCounter{0};
std::atomic<bool> gDenyTemporaryFiles{false};

[[noreturn]] void Fail(const std::string& verb, const std::string& path, const std::string& reason) {
  throw FileError("Cannot " + verb + " file \"" + path + "\": " + reason);
}

}  // namespace

// While set, both writers skip the temporary file and act as if access had been denied, which
// leads them to the in-place route.
void DenyTemporaryFilesForTesting(bool deny) { gDenyTemporaryFiles.store(deny); }

#ifdef _WIN32

namespace {

std::string LastErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own block in buf,
  // hence the cast, and LocalFree must release it.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L'.')) w.pop_back();
  // The first call only measures the UTF-8 length, the second fills the string.
  const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), len, nullptr, nullptr);
  return s;
}

// Writes all bytes from the file's start (ending the file after them when
// it held more) and flushes them; the system's error code, or
// ERROR_SUCCESS.
DWORD WriteAllAndFlush(HANDLE h, std::string_view bytes, bool endAfter) {
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit length, so the bytes go out in pieces of at most 1 MiB: 2.5 MiB
    // takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr)) return GetLastError();
    done += wrote;
  }
  // Cuts at the current position, just after the last byte written: 100 bytes written over an old
  // 300 leave a file of 100.
  if (endAfter && !SetEndOfFile(h)) return GetLastError();
  if (!FlushFileBuffers(h)) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

InputFile::InputFile(const std::string& utf8Path) : path_(utf8Path) {
  const std::filesystem::path p = PathFromUtf8(utf8Path);
  // Others may go on reading the file while we read it, but not write it.
  handle_ = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) Fail("open", utf8Path, LastErrorText(GetLastError()));
}

// A constructor that throws runs no destructor, so the handle here is one that was opened.
InputFile::~InputFile() { CloseHandle(handle_); }

uint64_t InputFile::SizeHint() const {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

size_t InputFile::Read(char* buffer, size_t size) {
  DWORD got = 0;
  // One call reads at most 1 GiB, as the length must fit a DWORD; callers read on until they get
  // 0.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(handle_, buffer, want, &got, nullptr)) Fail("read", path_, LastErrorText(GetLastError()));
  return got;
}

void WriteFileAtomically(const std::string& utf8Path, std::string_view bytes) {
  const std::filesystem::path target = PathFromUtf8(utf8Path);
  std::filesystem::path temp = target;
  // The temporary file stays in the target's folder so that the final move is a rename on the same
  // volume. For "a.syx" the name looks like "a.syx.~save1234-0".
  temp += L".~save" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(gTempCounter++);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD createError = ERROR_ACCESS_DENIED;
  if (!gDenyTemporaryFiles.load()) {
    // CREATE_NEW fails when the name exists, so a file already there is not overwritten.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) createError = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE) {
    // No new file may be made in the folder: write the file itself, if it
    // is there and may be written.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Only a refusal leads to writing in place; another error, such as a missing folder, is
    // reported below.
    const bool denied = createError == ERROR_ACCESS_DENIED || createError == ERROR_WRITE_PROTECT;
    if (denied && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Reports why the temporary file could not be made, even when opening the target was what
    // failed last.
    if (h == INVALID_HANDLE_VALUE) Fail("create", utf8Path, LastErrorText(createError));
    const DWORD code = WriteAllAndFlush(h, bytes, true);
    CloseHandle(h);
    if (code != ERROR_SUCCESS) Fail("write", utf8Path, LastErrorText(code));
    return;
  }
  const DWORD code = WriteAllAndFlush(h, bytes, false);
  // The handle was opened without sharing, so it must be closed before the file can be deleted or
  // renamed.
  CloseHandle(h);
  if (code != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    Fail("write", utf8Path, LastErrorText(code));
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Taken before DeleteFileW, which may replace the thread's last error.
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    Fail("replace", utf8Path, LastErrorText(code));
  }
}

#else

InputFile::InputFile(const std::string& utf8Path) : path_(utf8Path) {
  fd_ = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail("open", utf8Path, std::strerror(errno));
}

InputFile::~InputFile() { ::close(fd_); }

uint64_t InputFile::SizeHint() const {
  struct stat st {};
  // Gives 0 for what is not a regular file, such as a pipe, whose size says nothing about the
  // bytes to come.
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

size_t InputFile::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    // A signal that interrupts the read is no failure: the loop tries again.
    if (errno != EINTR) Fail("read", path_, std::strerror(errno));
  }
}

namespace {

// Writes all bytes at the file's position; 0 or the error number.
int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked, so the next turn goes on from where it stopped.
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

}  // namespace

void WriteFileAtomically(const std::string& utf8Path, std::string_view bytes) {
  // Write through a symbolic link to the file it names, keeping the link.
  std::string target = utf8Path;
  std::error_code ec;
  // Without this step the rename would put a regular file in place of the link.
  if (std::filesystem::is_symlink(PathFromUtf8(utf8Path), ec)) {
    const auto resolved = std::filesystem::weakly_canonical(PathFromUtf8(utf8Path), ec);
    if (!ec) {
      const auto u8 = resolved.u8string();
      target.assign(u8.begin(), u8.end());
    }
  }

  // Keep the permissions of the file being replaced.
  mode_t mode = 0666;
  struct stat old {};
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  // Keeps the permission, set-id and sticky bits and leaves out the file type.
  if (hadOld) mode = old.st_mode & 07777;

  const std::string temp =
      target + ".~save" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter++);
  int fd = -1;
  int createError = EACCES;
  if (!gDenyTemporaryFiles.load()) {
    // O_EXCL makes the call fail when the name exists, so another file is not overwritten.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, hadOld ? mode : 0666);
    if (fd < 0) createError = errno;
  }
  if (fd < 0) {
    // No new file may be made in the folder: write the file itself, if it
    // is there and may be written.
    const bool denied = createError == EACCES || createError == EPERM || createError == EROFS;
    // Opened without O_TRUNC, so the old bytes stay until they are written over; ftruncate then
    // removes what is left of a longer old file.
    const int inPlace = denied && hadOld && S_ISREG(old.st_mode) ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (inPlace < 0) Fail("create", utf8Path, std::strerror(createError));
    int err = WriteAll(inPlace, bytes);
    if (err == 0 && ::ftruncate(inPlace, static_cast<off_t>(bytes.size())) != 0) err = errno;
    if (err == 0 && ::fsync(inPlace) != 0) err = errno;
    // Closes in every case, but keeps the earlier error if there was one.
    if (::close(inPlace) != 0 && err == 0) err = errno;
    if (err != 0) Fail("write", utf8Path, std::strerror(err));
    return;
  }

  // Takes the error number by value, since close and unlink may change errno before Fail forms its
  // text.
  auto abandon = [&](const char* verb, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(verb, utf8Path, std::strerror(err));
  };

  // The umask may have narrowed the mode given to open, so the old one is set again. A failure
  // here does not stop the write.
  if (hadOld) (void)::fchmod(fd, mode);
  if (const int err = WriteAll(fd, bytes); err != 0) abandon("write", err);
  if (::fsync(fd) != 0) abandon("write", errno);
  // Does not use abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Fail("write", utf8Path, std::strerror(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Fail("replace", utf8Path, std::strerror(err));
  }
  // Make the rename itself durable.
  const auto dir = std::filesystem::path(target).parent_path();
  // A bare name such as "a.syx" has an empty parent path, so the current folder is opened. Errors
  // from here on are ignored: the new file is already in place.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

#endif

// Reads straight into the string's tail, 64 KiB at a time, until a read gives 0 bytes. It does not
// ask for the size first, so it also works where none is known.
std::string ReadWholeFile(const std::string& utf8Path) {
  InputFile file(utf8Path);
  std::string data;
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t old = data.size();
    data.resize(old + kChunk);
    const size_t got = file.Read(data.data() + old, kChunk);
    // Cuts the unused tail before the next turn, which takes the string's size as its write
    // position. If a chunk brings 34464 bytes, the other 31072 go.
    data.resize(old + got);
    if (got == 0) return data;
  }
}

}  // namespace quillon::platform
