#!/usr/bin/env bash
# Installs what the content-build tests need, if it is missing (Debian):
# libfaketime (exports at another time), Bazel from Debian's bootstrap
# package (examples/bazel-content), and dpkg-dev for the package's
# library dependencies; unzip and bc for the package and Bazel checks.
set -euo pipefail

packages=(faketime bazel-bootstrap dpkg-dev unzip bc)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
