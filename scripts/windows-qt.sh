#!/bin/bash
# Builds Qt for 64-bit Windows (mingw-w64), static, from the source of
# Debian's own qt6-base package: the version the Linux build uses, with its
# bundled third-party code. Prints the folder Qt is installed in as the last
# line of its output. A later run finds the build in the cache folder and
# returns at once while the version and the options match.
#
#   scripts/windows-qt.sh            (called by scripts/windows-gui.sh)
#
# Cache folder: $QUILLON_WIN_QT_CACHE, else ~/.cache/quillon/windows-qt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

CACHE=${QUILLON_WIN_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon/windows-qt}
mkdir -p "$CACHE"

bash scripts/deps.sh dpkg-dev cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools >&2

# The host's Qt tools (moc, uic, rcc) must be the same version as the
# source, so the source is the one of the installed qt6-base-dev.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version#*:}
upstream=${upstream%%+*}
upstream=${upstream%%-*}

# Options that change what is built; a change rebuilds.
QT_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON
  # The Windows platform plugin needs wintab.h for tablet events, a header
  # Debian's source leaves out.
  -DFEATURE_tabletevent=OFF
  # In 6.4 Gui builds its DirectWrite font database only with Direct2D,
  # while the plugin asks for it whenever DirectWrite 3 is on.
  -DFEATURE_directwrite3=OFF
  # 6.4's Windows platform plugin does not compile without OpenGL; desktop
  # OpenGL comes from mingw-w64's own headers and libraries.
  -DINPUT_opengl=desktop
  # Bundled copies, so that the static program needs no DLL.
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
)

stamp="qt ${version}; ${QT_OPTIONS[*]}; $(sha256sum cmake/mingw-w64-x86_64.cmake | cut -c1-16)"
INSTALL=$CACHE/install-$upstream
if [ -f "$INSTALL/.quillon-stamp" ] && [ "$(cat "$INSTALL/.quillon-stamp")" = "$stamp" ]; then
  echo "Qt $version for Windows: found in $INSTALL" >&2
  echo "$INSTALL"
  exit 0
fi

# Qt's source from Debian: apt needs a deb-src entry for the suites the
# machine installs from. It goes into a file of its own.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
SRC=$CACHE/source-$version
if [ ! -f "$SRC/.quillon-complete" ]; then
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $version\$"; then
    list=/etc/apt/sources.list.d/quillon-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/; p' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      list=/etc/apt/sources.list.d/quillon-deb-src.list
      sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | $SUDO tee "$list" >/dev/null
    else
      echo "no apt source found to add a deb-src entry beside" >&2
      exit 1
    fi
    echo "Added Debian's source archive to apt, in $list, to fetch Qt's source" >&2
    $SUDO apt-get update -qq >&2
  fi
  rm -rf "$SRC"
  mkdir -p "$SRC"
  (cd "$SRC" && apt-get source -qq "qt6-base=$version") >&2
  touch "$SRC/.quillon-complete"
fi
qtsrc=$(find "$SRC" -mindepth 1 -maxdepth 1 -type d \( -name 'qtbase-*' -o -name 'qt6-base-*' \) | head -n 1)
[ -n "$qtsrc" ] || { echo "no Qt source folder in $SRC" >&2; exit 1; }

# Configured once; when the options change, configured again in place so
# that what did not change is not built again.
BUILD=$CACHE/build-$upstream
if [ ! -f "$BUILD/.quillon-options" ] || [ "$(cat "$BUILD/.quillon-options")" != "$stamp" ]; then
  echo "Configuring Qt $version for Windows in $BUILD" >&2
  cmake -S "$qtsrc" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$INSTALL" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    "${QT_OPTIONS[@]}" >"$CACHE/configure.log" 2>&1 ||
    { tail -n 40 "$CACHE/configure.log" >&2; exit 1; }
  echo "$stamp" >"$BUILD/.quillon-options"
fi

start=$SECONDS
echo "Building Qt for Windows (the first time takes about an hour on 2 cores; log: $CACHE/build.log)" >&2
if ! cmake --build "$BUILD" >"$CACHE/build.log" 2>&1; then
  grep -m 20 -B 2 -A 8 'error' "$CACHE/build.log" >&2 || tail -n 40 "$CACHE/build.log" >&2
  exit 1
fi
rm -rf "$INSTALL"
cmake --install "$BUILD" >"$CACHE/install.log" 2>&1
echo "$stamp" >"$INSTALL/.quillon-stamp"
echo "Qt $version for Windows built in $((SECONDS - start)) s, installed in $INSTALL" >&2
echo "$INSTALL"
