#!/usr/bin/env bash
# Installs Debian's Blender for the add-on tests (scripts/test-blender.sh), if it
# is missing, with the numpy its Python needs for the add-on. Headless runs
# (blender -b) need no display server.
set -euo pipefail

missing=()
for package in blender python3-numpy; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
