#!/usr/bin/env bash
# Installs what the content-build tests need, if it is missing (Debian):
# libfaketime (exports at another time), Bazel from Debian's bootstrap
# package (examples/bazel-content), and dpkg-dev for the package's
# library dependencies; unzip and bc for the package and Bazel checks.
set -euo pipefail

packages=(faketime bazel-bootstrap dpkg-dev unzip bc)
"$(dirname "$0")/install-packages.sh" setup "${packages[@]}"
