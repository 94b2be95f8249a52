#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), assembles their seed corpora from examples/ and
# fuzz/seeds/, and runs each target for a while. A crash, leak or time-out
# fails the run; what libFuzzer found is kept in <build>/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 30). Environment: FUZZ_BUILD (the build folder,
# default build/fuzz), FUZZ_WORKERS (processes per target, default 1: with
# more, libFuzzer's fork mode; FUZZ_WORKERS_<target> for one), FUZZ_PARALLEL (targets at once, default half
# the cores), FUZZ_RUNS (stop a target sooner, after this many executions).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-30}"
shift || true
all_targets=(json_scene obj_scene scene_export user_properties material_catalog name_table settings_store read_model inspect model_file
  fast_forms view_page three_ds_smoothing smoothing)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

build="${FUZZ_BUILD:-$root/build/fuzz}"
workers="${FUZZ_WORKERS:-1}"
cores="$(nproc 2>/dev/null || echo 2)"
parallel="${FUZZ_PARALLEL:-$(((cores + 1) / 2))}"

dictionary_of() {
  case "$1" in
    read_model | inspect | model_file | view_page) echo "$root/fuzz/model_file.dict" ;;
    scene_export) echo "$root/fuzz/json_scene.dict" ;;
    fast_forms | three_ds_smoothing | smoothing) ;;  # binary input: no words to suggest
    *) echo "$root/fuzz/$1.dict" ;;
  esac
}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$cores" >/dev/null

# Seeds: the examples, the files the exporter makes of them, and the small
# hand-made ones in fuzz/seeds/.
corpus="$build/corpus"
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for target in "${all_targets[@]}"; do
  mkdir -p "$seeds/$target" "$corpus/$target"
  if [ -d "$root/fuzz/seeds/$target" ]; then
    cp "$root/fuzz/seeds/$target"/* "$seeds/$target/"
  fi
done
cp "$root"/examples/*.json "$seeds/json_scene/"
cp "$root"/tests/data/imported/*.obj "$seeds/obj_scene/"
cp "$root"/tests/data/imported/*.3ds "$seeds/three_ds_smoothing/"
cp "$seeds/json_scene"/* "$seeds/scene_export/"
cp "$root"/examples/*.cxp "$seeds/material_catalog/"
cp "$root"/examples/level-lists/*.txt "$seeds/name_table/"
{ grep -ho '"userProperties": *"[^"]*"' "$root"/examples/*.json || true; } | sed 's/.*: *"//; s/"$//' |
  split -l 1 - "$seeds/user_properties/example-"

orvend="$build/orvend/orvend"
made="$seeds/exports"
mkdir -p "$made"
printf '{"format": "orvend-scene", "version": 1, "root": {"name": "empty"}}' >"$made/empty.json"
export_seed() {
  ASAN_OPTIONS=detect_leaks=0 "$orvend" "$@" --settings "$made/settings.reg" --log "$made/ExportDebug.txt" \
    --quiet >/dev/null
}
for scene in "$root"/examples/*.json "$made/empty.json"; do
  name="$(basename "$scene" .json)"
  [ "$name" = level ] && continue
  export_seed export "$scene" "$made/$name.qob" --catalog "$root/examples/building.cxp" --weld
  export_seed export "$scene" "$made/$name.rob" --catalog "$root/examples/building.cxp"
done
export_seed map "$root/examples/level.json" "$made/level.map" --lists "$root/examples/level-lists"
for target in read_model inspect model_file view_page; do
  cp "$made"/*.qob "$made"/*.rob "$made"/*.map "$seeds/$target/"
done
rm -rf "$made"

run_target() {
  local target="$1"
  local findings="$build/findings/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$findings" "$(dirname "$log")"
  local limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit+=(-runs="$FUZZ_RUNS")
  local own="FUZZ_WORKERS_$target"
  local count="${!own:-$workers}"
  local mode=()
  [ "$count" -gt 1 ] && mode=(-fork="$count")
  local words=()
  local dictionary
  dictionary="$(dictionary_of "$target")"
  [ -n "$dictionary" ] && words=(-dict="$dictionary")
  local status=0
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/${target}_fuzz" "${limit[@]}" "${mode[@]}" -timeout=10 -rss_limit_mb=2560 \
    -malloc_limit_mb=2048 -print_final_stats=1 "${words[@]}" \
    -artifact_prefix="$findings/" "$corpus/$target" "$seeds/$target" >"$log" 2>&1 || status=$?
  local runs cov
  # Fork mode prints no final stats; its last progress line has the total.
  runs="$({ grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" || true; } | awk '{s += $2} END {print s + 0}')"
  [ "$runs" -gt 0 ] || runs="$({ grep -o '^#[0-9]*' "$log" || true; } | tail -1 | tr -d '#')"
  cov="$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -1 | awk '{print $2}')"
  if [ "$status" -eq 0 ]; then
    echo "ok     $target: $runs executions, coverage ${cov:-?} edges, corpus $(ls "$corpus/$target" | wc -l) files"
  else
    echo "FAIL   $target: exit $status after $runs executions; see ${log#"$root"/} and ${findings#"$root"/}/"
    { grep -m 20 -E 'ERROR|SUMMARY|fuzz:|Test unit written' "$log" || true; } | sed 's/^/         /'
  fi
  return "$status"
}

echo "fuzz: ${#targets[@]} targets, $seconds s${FUZZ_RUNS:+ or $FUZZ_RUNS executions} each, $parallel at once"
# Each target leaves its exit status in a file: `jobs` reaps the targets
# that end while the loop waits for a free slot, and `wait` on one of those
# would answer 127 however it ended.
statuses="$(mktemp -d)"
trap 'rm -rf "$statuses"' EXIT
failed=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    sleep 1
  done
  { status=0; run_target "$target" || status=$?; echo "$status" >"$statuses/$target"; } &
done
wait
for target in "${targets[@]}"; do
  [ "$(cat "$statuses/$target" 2>/dev/null || echo missing)" = 0 ] || failed=$((failed + 1))
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
