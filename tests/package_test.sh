#!/usr/bin/env bash
# Makes the Debian package the way an operator builds it (Release, no tests,
# warnings not errors) in build-package/, with a contact of its own, and
# checks the package as shipped: lintian finds no error and no warning; its
# version and dependencies; that it holds the programs, the compressed man
# pages, the README, the copyright, the changelog, the example boards and the
# scheduling examples; that the man pages format without a warning and show
# the usage line of --help, and the systemd units verify; and that the
# packaged dlcount brings a scratch copy of the packaged example board up to
# date, with its built-in interpreter and with the packaged dlcmd.
#   tests/package_test.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-package"
"$top/scripts/setup" --package

contact="dlcount package test <package-test@example.org>"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDLCOUNT_TESTS=OFF \
  -DDLCOUNT_SANITIZE=OFF -DDLCOUNT_FUZZ=OFF -DDLCOUNT_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF -DCPACK_PACKAGE_CONTACT="$contact" >/dev/null
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
quietly "$build/build.log" cmake --build "$build" -j "$(nproc)"
rm -f "$build"/dlcount_*.deb
quietly "$build/cpack.log" bash -c 'cd "$1" && cpack -G DEB' - "$build"
deb=$(echo "$build"/dlcount_*.deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"
doc="$root/usr/share/doc/dlcount"
man1="$root/usr/share/man/man1"

passed=0
failed=0
# check NAME COMMAND...: runs the command and counts it as one check.
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

# ---------------------------------------------------------------- contents

# Errors and warnings fail; informational tags are reported. Those that
# remain: the hardening tags (bindnow, fortify functions), as the build takes
# CMake's Release flags rather than dpkg-buildflags, and .comment sections,
# which the strip of cpack leaves in.
lintian_clean() {
  local found
  found=$(lintian --display-info "$deb" 2>&1 |
    grep -v '^running with root privileges' || true)
  [ -z "$found" ] || echo "$found" | sed 's/^/lintian: /'
  ! echo "$found" | grep -q '^[EW]:'
}
check "lintian: no error, no warning" lintian_clean
check "package version is the project's ($version)" \
  test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "maintainer is the contact given" test "$(dpkg-deb -f "$deb" Maintainer)" = "$contact"
check "changelog names this version and its maker" \
  bash -c 'zcat "$1" | head -1 | grep -qF "dlcount ($2) " &&
           zcat "$1" | grep -qF -- " -- $3  "' - "$doc/changelog.gz" "$version" "$contact"
depends=$(dpkg-deb -f "$deb" Depends)
check "dependencies read off the binaries: $depends" \
  bash -c '[[ $1 == *libc6* && $1 == *libstdc++6* ]]' - "$depends"
check "programs installed" test -x "$bin/dlcount" -a -x "$bin/dlcmd"
check "man pages installed, compressed" \
  bash -c 'cmp "$1/doc/dlcount.1" <(zcat "$2/dlcount.1.gz") &&
           cmp "$1/doc/dlcmd.1" <(zcat "$2/dlcmd.1.gz")' - "$top" "$man1"
check "README and copyright installed" \
  bash -c 'cmp "$1/README.md" "$2/README.md" && cmp "$1/doc/debian/copyright" "$2/copyright"' \
  - "$top" "$doc"
check "example boards and their explanation installed" diff -r "$top/examples" "$doc/examples"
check "scheduling examples installed" diff -r "$top/contrib" "$doc/contrib"

# ---------------------------------------------------------------- documents

man_page_is_clean() {
  local warnings
  warnings=$(zcat "$1" | groff -man -ww -z 2>&1) || return 1
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q '^NAME'
}
for page in "$man1"/*.1.gz; do
  check "$(basename "$page") formats without a warning" man_page_is_clean "$page"
done
# The SYNOPSIS of dlcount(1) is the usage line that --help starts with.
synopsis_is_usage() {
  local synopsis usage
  synopsis=$(MANWIDTH=200 man -l "$man1/dlcount.1.gz" 2>/dev/null |
    sed -n '/^SYNOPSIS/{n;p;q}' | sed 's/^ *//')
  usage=$("$bin/dlcount" --help </dev/null | head -1)
  [ "usage: $synopsis" = "$usage" ] || { echo "SYNOPSIS: $synopsis; --help: $usage"; return 1; }
}
check "dlcount(1) SYNOPSIS is the usage line" synopsis_is_usage

# The units name /usr/bin/dlcount, which is not installed here: they are
# verified as they would be with the package's binary in place.
units_verify() {
  local units="$work/units"
  mkdir -p "$units"
  sed "s|/usr/bin/dlcount|$bin/dlcount|" "$doc/contrib/dlcount.service" >"$units/dlcount.service"
  cp "$doc/contrib/dlcount.timer" "$units/"
  MANPATH="$root/usr/share/man" systemd-analyze verify "$units/dlcount.service" "$units/dlcount.timer"
}
if command -v systemd-analyze >/dev/null; then
  check "systemd units verify" units_verify
else
  echo "skipped: systemd units (no systemd-analyze)"
fi

# ---------------------------------------------------------------- runs

export DLCOUNT_TEST_CLOCK="2026-01-02 03:04:05.00"
# run_example DIR [ENV...]: the packaged dlcount on a fresh copy of the
# packaged example board in DIR, headless, as a scheduled run is.
run_example() {
  local dir=$1
  shift
  cp -r "$doc/examples/board" "$dir"
  (cd "$dir" && env "$@" "$bin/dlcount" DLCOUNT.CFG </dev/null >"$dir.out" 2>"$dir.err") || echo $? >"$dir.status"
}
run_succeeded() {
  local dir=$1 original="$doc/examples/board"
  [ ! -e "$dir.status" ] || { echo "status $(cat "$dir.status")"; return 1; }
  [ ! -s "$dir.err" ] || { cat "$dir.err"; return 1; }
  for listing in DIR1 DIR2 DIR3; do
    ! cmp -s "$original/FILES/$listing" "$dir/FILES/$listing" || { echo "$listing unchanged"; return 1; }
  done
  # BLASTER.ZIP had 250 downloads and is downloaded six times in the log.
  grep -q 'Downloaded @X0F 256 ' "$dir/FILES/DIR3" || { echo "BLASTER.ZIP not counted"; return 1; }
  cmp -s "$original/DL.LOG" "$dir/DL.ARC" || { echo "log not archived"; return 1; }
  [ -s "$dir/BULLETIN.BBS" ] || { echo "no bulletin"; return 1; }
  local left
  left=$(cd "$dir" && ls -d DL.LOG NAMES.DAT number.tmp FILES/*.d\$\$ 2>/dev/null || true)
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
}

run_example "$work/builtin"
check "packaged dlcount brings the example board up to date" run_succeeded "$work/builtin"

# The packaged dlcmd as the external interpreter, through a wrapper that
# records each command line. COMSPEC is the older name of the setting.
cat >"$work/interpreter" <<EOF
#!/bin/sh
printf '%s\n' "\$2" >>"$work/commands"
exec "$bin/dlcmd" "\$@"
EOF
chmod +x "$work/interpreter"
run_example "$work/dlcmd" DLCOUNT_COMSPEC="$work/interpreter" COMSPEC="$work/interpreter"
check "packaged dlcmd as the interpreter brings the example board up to date" \
  run_succeeded "$work/dlcmd"
check "every command went through dlcmd" \
  test "$(grep -c . "$work/commands" 2>/dev/null)" = 9
check "both interpreters leave the same board" diff -r "$work/builtin" "$work/dlcmd"

mkdir "$work/empty"
check "--version prints dlcount $version" \
  test "$(cd "$work/empty" && "$bin/dlcount" --version </dev/null)" = "dlcount $version"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
