#!/bin/bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root and checks it: its files, its dependencies, the unpacked program's
# --version and --list-ports with no display, the desktop entry, the
# AppStream description, the manual page, the release documents and what
# lintian says of the package.
#   check_package.sh BUILD_DIR VERSION
# Exits 77 (skipped) where the Debian tools are missing.
set -euo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli man dpkg-parsechangelog lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
}
deb="$work/out/quillon_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no package named $(basename "$deb")"; exit 1; }

fail=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi
}

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/quillon usr/share/quillon/gm_ccvals.csv usr/share/applications/quillon.desktop \
  usr/share/icons/hicolor/scalable/apps/quillon.svg usr/share/metainfo/org.orlavent.quillon.metainfo.xml \
  usr/share/man/man1/quillon.1.gz usr/share/doc/quillon/copyright usr/share/doc/quillon/changelog.gz; do
  check "the package holds /$f" test -f "$work/root/$f"
done
check "the program is executable" test -x "$work/root/usr/bin/quillon"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "the dependencies name Qt's widgets library" grep -q 'libqt6widgets6' <<<"$depends"
check "the dependencies name the JACK library" grep -q 'libjack' <<<"$depends"

# No display at all: neither X nor Wayland nor a chosen Qt platform.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${nodisplay[@]}" "$work/root/usr/bin/quillon" --version 2>&1) || true
check "--version prints \"Quillon $version\" with no display" test "$out" = "Quillon $version"
out=$("${nodisplay[@]}" timeout 60 "$work/root/usr/bin/quillon" --list-ports 2>&1) || true
echo "$out"
check "--list-ports lists the loopback among the outputs and the inputs" \
  test "$(grep -c '^[0-9]* Quillon Loopback$' <<<"$out")" -eq 2
status=0
"${nodisplay[@]}" "$work/root/usr/bin/quillon" --no-such-option >/dev/null 2>"$work/err" || status=$?
check "an unknown option exits 2 with the usage" test "$status" -eq 2 -a -n "$(grep 'Usage: quillon' "$work/err")"

check "the desktop entry is valid" desktop-file-validate "$work/root/usr/share/applications/quillon.desktop"
# The whole tree, so that the launchable must name an installed desktop
# entry; warnings fail as errors do.
check "the AppStream description is valid with its desktop entry" \
  appstreamcli validate-tree --no-net "$work/root"

# man prints troff's complaints (unknown macros, lines it cannot break at
# 80 columns) on standard error and still renders the page.
manpage=$work/root/usr/share/man/man1/quillon.1.gz
MANWIDTH=80 man --warnings -l "$manpage" >"$work/man.txt" 2>"$work/man.err" || true
cat "$work/man.err"
check "the manual page renders with no complaint" test ! -s "$work/man.err"
check "the manual page is the page of quillon(1)" grep -q '^QUILLON(1)' "$work/man.txt"

# Every document that names a release names this one: the newest changelog
# entry, the newest AppStream release and the manual page's footer.
changelog_version=$(dpkg-parsechangelog -l "$work/root/usr/share/doc/quillon/changelog.gz" -S Version)
check "the changelog's newest entry is version $version (not $changelog_version)" \
  test "$changelog_version" = "$version"
release=$(grep -o -m1 '<release version="[^"]*"' "$work/root/usr/share/metainfo/org.orlavent.quillon.metainfo.xml")
check "the AppStream description's newest release is version $version ($release)" \
  test "$release" = "<release version=\"$version\""
check "the manual page is the page of Quillon $version" grep -q "^Quillon $version " "$work/man.txt"

# lintian judges the package as Debian's archive would: no error and no
# warning may remain (informational tags do not count).
lintian_status=0
lintian --fail-on error,warning --info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
cat "$work/lintian.txt"
check "lintian reports no error and no warning" test "$lintian_status" -eq 0
# The shipped table opens from the installed tree wherever it was unpacked.
check "the installed tree keeps its table at ../share/quillon from the program" \
  test -f "$work/root/usr/bin/../share/quillon/gm_ccvals.csv"

exit $fail
