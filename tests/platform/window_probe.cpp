// A small Windows program for scripts/windows-gui.sh: waits for a top-level
// window with an exact caption, or asks it to close as the system does
// (WM_CLOSE) and waits until it is gone. Captions are UTF-8 arguments.
//
//   window_probe wait  <caption> <milliseconds>   exit 0 when it is shown
//   window_probe close <caption> <milliseconds>   exit 0 when it is gone
//
// Exit 1 when the time ran out, 2 for wrong arguments.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}

HWND Shown(const std::wstring& caption) {
  HWND w = FindWindowW(nullptr, caption.c_str());
  return w && IsWindowVisible(w) ? w : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_probe wait|close <caption> <milliseconds>\n");
    return 2;
  }
  const std::string verb = argv[1];
  const std::wstring caption = Wide(argv[2]);
  const DWORD limit = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  if (verb != "wait" && verb != "close") {
    std::fprintf(stderr, "window_probe: unknown verb %s\n", argv[1]);
    return 2;
  }
  const DWORD start = GetTickCount();
  bool asked = false;
  while (GetTickCount() - start < limit) {
    HWND w = Shown(caption);
    if (verb == "wait" && w) return 0;
    if (verb == "close") {
      if (!FindWindowW(nullptr, caption.c_str())) return 0;
      if (w && !asked) asked = PostMessageW(w, WM_CLOSE, 0, 0) != 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "window_probe: the window \"%s\" %s within %lu ms\n", argv[2],
               verb == "wait" ? "was not shown" : "did not close", static_cast<unsigned long>(limit));
  return 1;
}
