#!/usr/bin/env bash
# Builds the Windows plug-in (orvend_export.dle) and its test host with
# mingw-w64, runs the host under Wine on a virtual X display, and checks that
# the plug-in and `orvend export` write the same bytes for every example scene
# with the same options and seed.
#
# Installs what it needs when it is missing (Debian, as root or with sudo).
# Wine gets a prefix of its own in build/win32/wineprefix. A screenshot of
# each dialog is left in build/win32/artefacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build="$root/build/win32"
work="$build/out"
artefacts="$build/artefacts"
linux_out="$build/linux-out"
# The Linux command to compare with; scripts/test.sh has built it already.
orvend="${ORVEND_BINARY:-$root/build/release/orvend/orvend}"

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The voxel placement of both exporters starts from this seed.
export ORVEND_SEED="${ORVEND_SEED:-20261218}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

install_missing() {
  # Wine's 32-bit part, the X libraries its display driver loads, and its
  # fonts; Xvfb with xauth for xvfb-run; xwd and ImageMagick for screenshots.
  local packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
    libx11-6:i386 libxext6:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386
    libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386
    fonts-wine fonts-liberation xvfb xauth x11-apps imagemagick)
  local missing=()
  for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "test-win32: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

prepare_prefix() {
  # A prefix is ready once wineboot finished and Wine draws its windows on
  # a desktop of its own: Xvfb has no window manager, and waiting for one
  # costs two seconds at every window that closes.
  if [ -f "$WINEPREFIX/.orvend-ready" ]; then
    return 0
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  echo "test-win32: creating the Wine prefix"
  wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.orvend-ready"
}

# Shoots the X screen whenever the test host asks for it.
screenshot_watcher() {
  while :; do
    for request in "$artefacts"/*.request; do
      [ -e "$request" ] || continue
      local name
      name="$(basename "$request" .request)"
      if ! xwd -root -silent | /usr/bin/convert xwd:- "$artefacts/$name.png"; then
        echo "test-win32: screenshot $name failed" >&2
      fi
      rm -f "$request"
      : >"$artefacts/$name.done"
    done
    sleep 0.1
  done
}

compare_with_orvend() {
  # The options the test host set in the dialog for every model export.
  local options=(--no-remove-tvertices --weld --weld-distance 0.2 --clean-attributes --no-snap
    --voxel-size 1 --coordinates 0 --texture-coordinates 0 --catalog "$work/catalog.cxp")
  local passed=0 failed=0
  rm -rf "$linux_out"
  mkdir -p "$linux_out"
  for scene in "$root"/examples/*.json; do
    local name
    name="$(basename "$scene" .json)"
    for kind in qob rob; do
      rm -f "$linux_out/settings.reg"
      if ! "$orvend" export "$scene" "$linux_out/$name.$kind" --settings "$linux_out/settings.reg" \
        --log "$linux_out/ExportDebug.txt" --seed "$ORVEND_SEED" --quiet "${options[@]}"; then
        echo "  failed: orvend export $name.$kind"
        failed=$((failed + 1))
      elif cmp -s "$work/$name.$kind" "$linux_out/$name.$kind"; then
        passed=$((passed + 1))
      else
        echo "  failed: $name.$kind from the plug-in differs from orvend's:" \
          "$(cmp "$work/$name.$kind" "$linux_out/$name.$kind" 2>&1 | head -1)"
        failed=$((failed + 1))
      fi
    done
  done
  echo "$([ "$failed" -eq 0 ] && echo ok || echo FAIL)   plug-in under Wine and orvend on Linux write the same bytes ($((passed + failed)) files)"
  [ "$failed" -eq 0 ]
}

inside_display() {
  rm -rf "$work" "$artefacts"
  mkdir -p "$work" "$artefacts"
  screenshot_watcher &
  local watcher=$!

  # Paths for Wine are made here, on the display: a wine process started
  # without one would leave the session's desktop without a display driver.
  local scenes=()
  for scene in "$root"/examples/*.json; do
    scenes+=("$(winepath -w "$scene")")
  done
  local status=0
  timeout 600 wine "$build/tests/win32/orvend_plugin_host.exe" \
    "$(winepath -w "$build/orvend_export.dle")" "$(winepath -w "$work")" \
    --artefacts "$(winepath -w "$artefacts")" "${scenes[@]}" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "test-win32: the test host did not finish in time"
    wineserver -k || true
  fi
  wineserver -w || true
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true

  compare_with_orvend || status=1
  return "$status"
}

if [ "${1:-}" = "--inside-display" ]; then
  inside_display
  exit $?
fi

started=$(date +%s)
install_missing
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc 2>/dev/null || echo 2)"
if [ ! -x "$orvend" ]; then
  scripts/build.sh release
fi
prepare_prefix
status=0
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside-display || status=$?
echo "test-win32: $(($(date +%s) - started)) s; screenshots in ${artefacts#"$root"/}/"
exit "$status"
