#!/usr/bin/env bash
# Installs the Debian packages named that are not installed yet, as root or
# through sudo; does nothing when all are there. The setup scripts share it.
#
#   scripts/install-packages.sh LABEL PACKAGE...
#
# LABEL starts the line that says what is being installed.
set -euo pipefail
label="$1"
shift
missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "$label: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
