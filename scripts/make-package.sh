#!/usr/bin/env bash
# Makes the installation package of tarnwk from a build tree: a folder holding the setup program
# tarnsetup, the archive tarnsetup.7z (the program tarnwk, the HTML-to-text converter HtoX32c.exe, the
# help document tarnwk.html and the templates PLUS/PLS*.TXT under its top folder trntemp/) and the read-me tarnsetup.txt (CP932,
# CR LF, as the program's other texts). Needs 7zr (Debian p7zip, scripts/deps.sh).
# Usage: scripts/make-package.sh [build-folder [package-folder]]
#   build-folder    the built programs (default: build)
#   package-folder  where the package goes (default: <build-folder>/package); the package's files
#                   in it are replaced, anything else there is left alone
set -euo pipefail

fail() {
  echo "make-package: $*" >&2
  exit 1
}

repo="$(cd "$(dirname "$0")/.." && pwd -P)"
build="${1:-$repo/build}"
[ -d "$build" ] || fail "no build folder $build"
build="$(cd "$build" && pwd -P)"
out="${2:-$build/package}"
command -v 7zr >/dev/null || fail "7zr is missing; install p7zip (scripts/deps.sh)"
for program in tarnwk tarnsetup HtoX32c.exe; do
  [ -x "$build/$program" ] || fail "$build/$program is missing; build the tree first"
done
mkdir -p "$out"
out="$(cd "$out" && pwd -P)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/trntemp/PLUS"
cp "$build/tarnwk" "$build/HtoX32c.exe" "$repo/program/tarnwk.html" "$stage/trntemp/"
cp "$repo"/setup/templates/PLS*.TXT "$stage/trntemp/PLUS/"
# A new archive each time: 7zr would add to an old one.
rm -f "$out/tarnsetup.7z"
(cd "$stage" && 7zr a -bd "$out/tarnsetup.7z" trntemp >/dev/null)
sed 's/$/\r/' "$repo/setup/tarnsetup.txt" | iconv -f UTF-8 -t CP932 >"$stage/tarnsetup.txt"
cp "$stage/tarnsetup.txt" "$out/tarnsetup.txt"
cp "$build/tarnsetup" "$out/tarnsetup"
echo "$out"
