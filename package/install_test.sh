#!/usr/bin/env bash
# Installs the build into a fresh folder and builds the Debian package from it, then checks
# what a user gets: the programs under bin/, which run (kesp-support finds the installed kesp
# beside it), a man page for each that man reads without a warning, and a package that holds
# the same files and depends on the libraries the programs link.
# Usage: install_test.sh BUILD_DIR FIXTURE_DIR
set -u -o pipefail
build=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "cmake --install"
}
for program in kesp kesp-import kesp-support; do
  [ -x "$work/usr/bin/$program" ] || fail "bin/$program is not installed"
  page="$work/usr/share/man/man1/$program.1"
  [ -f "$page" ] || fail "share/man/man1/$program.1 is not installed"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $program: $warnings"
done
for program in kesp-import kesp-support; do
  "$work/usr/bin/$program" --version | grep -q "^$program [0-9]" || fail "$program --version"
  "$work/usr/bin/$program" --help | grep -q "^Usage: $program" || fail "$program --help"
done

# The installed kesp-support runs the installed kesp.
mkdir "$work/job"
printf '(Ana,Bo,((Cy,Dee),((Eva,Fin),(Gus,Hal))));\n' >"$work/job/best.tre"
(cd "$work/job" && env -u KESP_PROGRAM "$work/usr/bin/kesp-support" best.tre \
  "$fixtures/iqtree_primates8.boottrees" >out.log 2>&1) || {
  cat "$work/job/out.log"
  fail "the installed kesp-support"
}
grep -q ')95.00' "$work/job/best.support.tre" 2>/dev/null || fail "the installed job's labels"

# The Debian package, when the tools are there.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" \
    >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    fail "cpack -G DEB"
  }
  deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -1)
  if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb")
    for file in usr/bin/kesp usr/bin/kesp-import usr/bin/kesp-support \
      usr/share/man/man1/kesp.1 usr/share/man/man1/kesp-support.1; do
      grep -q "\./$file\$" <<<"$contents" || fail "the package lacks $file"
    done
    dpkg-deb -f "$deb" Depends | grep -q libncl || fail "the package does not depend on libncl"
  else
    fail "cpack made no .deb"
  fi
fi
exit $failed
