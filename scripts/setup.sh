#!/usr/bin/env bash
# Installs what the build and the tests need, if it is missing (Debian).
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev locales libassimp-dev
  libpng-dev libtinygltf-dev nlohmann-json3-dev assimp-utils clang libclang-rt-14-dev)
# node and npm run the glTF validator; an npm that came with node is kept.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

"$(dirname "$0")/install-packages.sh" setup "${packages[@]}"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# A locale with a decimal comma, so the tests can show that number text does
# not depend on the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not make the de_DE.UTF-8 locale"
fi

# What the content-build tests need (faketime, Bazel, dpkg-dev).
"$(dirname "$0")/setup-content.sh"

# The glTF validator that the tests run, at the version tools/package-lock.json
# pins.
tools="$(cd "$(dirname "$0")/../tools" && pwd)"
if [ ! -f "$tools/node_modules/gltf-validator/package.json" ] ||
   [ "$tools/package-lock.json" -nt "$tools/node_modules/.package-lock.json" ]; then
  echo "setup: installing the glTF validator into tools/node_modules"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
fi
"$(dirname "$0")/setup-blender.sh"
"$(dirname "$0")/setup-viewer.sh"
