#!/usr/bin/env bash
# examples/bazel-content under Debian's Bazel, offline: a clean build runs an
# export for each model (the same bytes as orvend export), a second build
# runs no action, and a second checkout elsewhere (its own output root, as on
# another machine) sharing the first one's --disk_cache runs no action
# either. Skipped, saying so, where bazel-bootstrap is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bazel="$(command -v bazel-4 || true)"
if [ -z "$bazel" ]; then
  echo "test-bazel: skipped: Debian's bazel-bootstrap (bazel-4) is not installed"
  exit 0
fi
orvend="$(pwd)/build/release/orvend/orvend"
[ -x "$orvend" ] || scripts/build.sh release

scratch="$(mktemp -d /tmp/orvend-bazel.XXXXXX)"
checkouts=()
cleanup() {
  for checkout in "${checkouts[@]}"; do
    (cd "$checkout/examples/bazel-content" &&
      "$bazel" --nosystem_rc --nohome_rc --output_user_root="$checkout.root" shutdown) 2>/dev/null || true
  done
  chmod -R u+w "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A checkout in $scratch/$1: the examples (without what a build left in the
# source tree) and the orvend to run.
checkout() {
  local dir="$scratch/$1"
  mkdir -p "$dir/examples"
  tar -C examples --exclude='./bazel-content/bazel-*' -cf - . | tar -C "$dir/examples" -xf -
  cp "$orvend" "$dir/examples/bazel-content/tools/orvend"
  checkouts+=("$dir")
}

# Builds //:content in checkout $1; prints the number of actions that ran
# (neither internal nor taken from a cache) from Bazel's summary line.
build() {
  local dir="$1" log
  log="$(cd "$dir/examples/bazel-content" &&
    "$bazel" --nosystem_rc --nohome_rc --output_user_root="$dir.root" build //:content \
      --disk_cache="$scratch/disk-cache" --noshow_progress 2>&1)" || { echo "$log" >&2; return 1; }
  local summary
  summary="$(grep -E '^INFO: [0-9]+ process(es)?' <<<"$log" | tail -1)"
  [ -n "$summary" ] || { echo "$log" >&2; return 1; }
  echo "test-bazel: $summary" >&2
  sed -e 's/^INFO: [0-9]* process\(es\)\?[:.]//' <<<"$summary" | tr ',' '\n' |
    { grep -vE 'internal|cache hit|^ *$' || true; } | { grep -oE '[0-9]+' || true; } |
    paste -sd+ | sed 's/^$/0/' | bc
}

checkout first
first="$scratch/first"
ran="$(build "$first")"
[ "$ran" -eq 3 ] || { echo "test-bazel: the clean build ran $ran exports, not 3"; exit 1; }
"$orvend" export examples/crate.json "$scratch/crate.rob" --defaults --quiet \
  --catalog examples/building.cxp --log /dev/null
cmp "$scratch/crate.rob" "$first/examples/bazel-content/bazel-bin/crate.rob"

ran="$(build "$first")"
[ "$ran" -eq 0 ] || { echo "test-bazel: the second build ran $ran actions"; exit 1; }

checkout second
second="$scratch/second"
ran="$(build "$second")"
[ "$ran" -eq 0 ] || { echo "test-bazel: the second checkout ran $ran actions"; exit 1; }
cmp "$first/examples/bazel-content/bazel-bin/building.rob" \
  "$second/examples/bazel-content/bazel-bin/building.rob"
echo "test-bazel: clean build 3 exports; second build and second checkout (shared disk cache): none"
