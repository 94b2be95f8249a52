#!/usr/bin/env bash
# Installs what the browser tests of `orvend view` need, if it is missing
# (Debian): Chromium, which playwright-core from tools/ drives headless with
# software WebGL. three.js, esbuild and playwright-core come with
# tools/node_modules (scripts/setup.sh runs npm ci there).
set -euo pipefail
tools="$(cd "$(dirname "$0")/../tools" && pwd)"
for module in three esbuild playwright-core; do
  if [ ! -f "$tools/node_modules/$module/package.json" ]; then
    echo "setup-viewer: installing tools/node_modules"
    (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
    break
  fi
done
if command -v chromium >/dev/null 2>&1; then
  exit 0
fi
"$(dirname "$0")/install-packages.sh" setup-viewer chromium
