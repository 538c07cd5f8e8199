#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillon::platform {

bool ReleaseOwnConsole() {
#ifdef _WIN32
  // The list holds this process and every other one attached to the same
  // console: a shell that started us from its window is among them.
  DWORD processes[2];
  const DWORD attached = GetConsoleProcessList(processes, 2);
  if (attached != 1) return false;
  return FreeConsole() != 0;
#else
  return false;
#endif
}

}  // namespace quillon::platform
