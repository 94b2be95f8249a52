#!/usr/bin/env bash
# `orvend build` on a folder of generated scenes, -j N against -j 1: makes
# COUNT scenes (default 1000, ten folders; each a terrain of SIDE × SIDE quads,
# SIDE 24 by default: 1,152 unwelded triangles, its heights different in every
# scene) with one broken among them, then times a clean
# build (weld and clean on, --defaults) with farm-bench, A/B paired, and
# checks that the broken scene is the one failure and the others are written.
#
#   [SIDE=24] [BENCH_TMP=/tmp] scripts/bench-build.sh [COUNT] [JOBS] [RUNS]
#   (JOBS default: nproc; RUNS 3)
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-1000}"
jobs="${2:-$(nproc)}"
runs="${3:-3}"
orvend="$(realpath "${ORVEND:-build/release/orvend/orvend}")"
[ -x "$orvend" ] || scripts/build.sh release

# BENCH_TMP: the folder to work in (default /tmp); on a tmpfs the syncs cost nothing.
work="$(mktemp -d "${BENCH_TMP:-/tmp}/orvend-bench-build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$work/src" "$count" "${SIDE:-24}" <<'PY'
import json, math, os, sys
root, count, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for n in range(count):
    folder = os.path.join(root, "set%02d" % (n // 100))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Scene%04d.json" % n)
    if n == count // 2:
        with open(path, "w") as f:
            f.write('{"format": "orvend-scene", "version": 1, "root": {"name": ')
        continue
    h = lambda x, y: math.sin(0.3 * x + 0.01 * n) * math.cos(0.2 * y + 0.02 * n) * 2.0
    vertices, faces = [], []
    for y in range(side):
        for x in range(side):
            quad = [(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)]
            base = len(vertices)
            vertices += [[px, py, round(h(px, py), 4)] for px, py in quad]
            faces += [[base, base + 1, base + 2, 1], [base, base + 2, base + 3, 1]]
    scene = {"format": "orvend-scene", "version": 1,
             "materials": {"ground": {"type": "standard", "name": "Ground",
                                      "diffuse": [0.3, 0.5, 0.2]}},
             "root": {"name": "Terrain%04d" % n, "children": [
                 {"name": "Ground", "material": "ground",
                  "object": {"type": "mesh", "vertices": vertices, "faces": faces}}]}}
    with open(path, "w") as f:
        json.dump(scene, f)
PY

build() {
  echo "sh -c 'rm -rf $work/out && exec $orvend build $work/src $work/out -j $1 --defaults --weld --clean-attributes >>$work/log-$1.txt 2>&1'"
}
cd "$work"
eval "farm-bench -n $runs --timeout 1800 --vs \"$(build 1)\" -- $(build "$jobs")"

# The last build of each: the broken scene failed, every other was written.
for j in "$jobs" 1; do
  summary="$(tail -n 14 "$work/log-$j.txt")"
  echo "== -j $j, the last build:"
  echo "$summary"
  written="$(find "$work/out" -name '*.rob' | wc -l)"
  grep -q "^written     $((count - 1))$" <<<"$summary"
  grep -q "^failed      1$" <<<"$summary"
done
echo "bench-build: $((count - 1)) written, 1 failed ($written files in the last output)"

# What the machine gives at the moment: the same busy loop once and JOBS
# times at once. On a machine shared with other work its ratio, not the core
# count, bounds the build's speed-up.
spin='i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done'
start=$(date +%s%N); bash -c "$spin"; one=$(($(date +%s%N) - start))
start=$(date +%s%N)
for _ in $(seq "$jobs"); do bash -c "$spin" & done
wait
many=$(($(date +%s%N) - start))
echo "bench-build: a busy loop $jobs times at once: $(echo "scale=1; $jobs * $one / $many" | bc)x the work of one in the same time"
