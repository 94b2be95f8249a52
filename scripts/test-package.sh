#!/usr/bin/env bash
# The Debian package of the release build: made by CPack, unpacked into a
# scratch root (dpkg -x, as an install there would lay it out), its man page
# and bash completion checked, and the CMake content example built with the
# orvend from that root: the second build runs nothing. With a Windows build
# in build/win32, the plug-in's zip too.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$(pwd)"
[ -x build/release/orvend/orvend ] || scripts/build.sh release
cmake --build --preset release --target orvend_man_page >/dev/null

scratch="$(mktemp -d /tmp/orvend-package.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
echo "== package: Debian package"
(cd build/release && cpack -G DEB -B "$scratch/packages" >/dev/null)
deb="$(ls "$scratch"/packages/orvend_*.deb)"
dpkg-deb --info "$deb" | grep -E "^ (Package|Version|Depends):"
dpkg-deb --field "$deb" Depends | grep -q libassimp
root="$scratch/root"
dpkg -x "$deb" "$root"

orvend="$root/usr/bin/orvend"
"$orvend" --version
# The importer module is found where the package puts it.
"$orvend" export --defaults --quiet tests/data/imported/pyramid-y.obj "$scratch/pyramid.rob"
test -s "$scratch/pyramid.rob"
grep -q '^\.SH BUILD' "$root/usr/share/man/man1/orvend.1"
man -l "$root/usr/share/man/man1/orvend.1" 2>/dev/null | grep -q "orvend build SOURCE_DIR OUTPUT_DIR" ||
  { command -v man >/dev/null && { echo "package: the man page does not read"; exit 1; }; }
# The completion offers the commands and a command's options from the help.
words="$(bash -c "source '$root/usr/share/bash-completion/completions/orvend'
  COMP_WORDS=('$orvend' b); COMP_CWORD=1; _orvend; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=('$orvend' export --de); COMP_CWORD=2; _orvend; echo \"\${COMPREPLY[*]}\"")"
grep -qx "build" <<<"$(head -1 <<<"$words")"
grep -q -- "--defaults" <<<"$(tail -1 <<<"$words")"
grep -q -- "--depfile" <<<"$(tail -1 <<<"$words")"

# The example as installed, with the installed orvend and scenes.
examples="$root/usr/share/doc/orvend/examples"
cp "$examples/building.cxp" "$scratch/catalog.cxp"
cmake -S "$examples/cmake-content" -B "$scratch/content" -DORVEND="$orvend" \
  -DCONTENT_SCENES="$examples" -DCONTENT_CATALOG="$scratch/catalog.cxp" >/dev/null
first="$(cmake --build "$scratch/content")"
[ "$(grep -c Exporting <<<"$first")" -eq 3 ] || { echo "$first"; exit 1; }
# The installed (stripped) program writes the bytes of the one built here.
build/release/orvend/orvend export examples/crate.json "$scratch/crate.rob" --defaults --quiet \
  --catalog "$scratch/catalog.cxp" --log "$scratch/log.txt"
cmp "$scratch/crate.rob" "$scratch/content/models/crate.rob"
second="$(cmake --build "$scratch/content")"
if grep -q Exporting <<<"$second"; then
  echo "$second"
  exit 1
fi
echo "package: the installed orvend built the example; the second build ran nothing"

if command -v i686-w64-mingw32-g++ >/dev/null; then
  echo "== package: Windows plug-in zip"
  [ -f build/win32/CMakeCache.txt ] || cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$(nproc)" >/dev/null
  (cd build/win32 && cpack -G ZIP -B "$scratch/packages" >/dev/null)
  listing="$(unzip -l "$scratch/packages/orvend-plugin-"*-win32.zip)"
  for file in orvend_export.dle docs/windows-plugin.md docs/model-format.md docs/map-format.md; do
    grep -q " $file\$" <<<"$listing" || { echo "package: the zip lacks $file"; echo "$listing"; exit 1; }
  done
  echo "package: orvend-plugin zip with the plug-in and its documents"
fi
