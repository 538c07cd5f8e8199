# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64). The posix thread model is the one whose runtime
# has std::thread and std::mutex.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQUILLON_BUILD_GUI=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quillon_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quillon_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quillon_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_quillon_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_quillon_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so that a program runs
# (under Wine too) without copying the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
