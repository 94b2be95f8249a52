#!/usr/bin/env bash
# Installs Debian's Blender for the add-on tests (scripts/test-blender.sh), if it
# is missing, with the numpy its Python needs for the add-on. Headless runs
# (blender -b) need no display server.
set -euo pipefail

"$(dirname "$0")/install-packages.sh" setup blender python3-numpy
