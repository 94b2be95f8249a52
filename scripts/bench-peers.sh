#!/usr/bin/env bash
# End to end against peers, on every input of scripts/bench-scenes.py (each
# written as a JSON scene and as OBJ with the same mesh): the largest terrain
# a model file holds (65,522 unwelded triangles with normals and texture
# coordinates), the same terrain in 64 textured tiles, and 2,000 box nodes.
# Times `orvend export` (weld and clean on) on each JSON scene and on the
# terrain's OBJ, `gltfpack` on each OBJ and `assimp export -jiv` on the
# terrain's OBJ, and orvend's weld at distance 50 against distance 2, all in
# turn, run after run. Prints one table: the median wall time and peak memory
# (maximum resident set) of each, and each orvend row's ratio to its peer.
#
#   scripts/bench-peers.sh [RUNS]     (default 9 runs of each)
#
# Builds the release preset if needed; installs assimp-utils, gltfpack, time
# and python3 when they are missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"

need=()
command -v assimp >/dev/null || need+=(assimp-utils)
command -v gltfpack >/dev/null || need+=(gltfpack)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  scripts/install-packages.sh bench-peers "${need[@]}"
fi

orvend="${ORVEND:-build/release/orvend/orvend}"
if [ ! -x "$orvend" ]; then
  scripts/build.sh release
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 scripts/bench-scenes.py "$work"
ls -l "$work" | awk '/\.(json|obj)$/ {print "  " $NF ": " $5 " bytes"}'

# Each case: name, then its command. Every case writes files of its own,
# settings too: a run stores its options, which the next run would start from.
cases=(terrain textured nodes terrain-obj weld-2 weld-50
       gltfpack-terrain gltfpack-textured gltfpack-nodes assimp-terrain)
command_of() {
  local export=("$orvend" export --weld --clean-attributes --quiet
                --settings "$work/$1.reg" --log "$work/$1.txt")
  case "$1" in
    terrain | textured | nodes) cmd=("${export[@]}" "$work/$1.json" "$work/$1.qob") ;;
    terrain-obj) cmd=("${export[@]}" "$work/terrain.obj" "$work/terrain-obj.qob") ;;
    weld-*) cmd=("${export[@]}" --weld-distance "${1#weld-}" "$work/terrain.json" "$work/$1.qob") ;;
    gltfpack-*) cmd=(gltfpack -i "$work/${1#gltfpack-}.obj" -o "$work/$1.glb") ;;
    assimp-terrain) cmd=(assimp export "$work/terrain.obj" "$work/assimp.glb" -jiv) ;;
  esac
}

# One warm-up each, then the runs in turn, so that load on the machine falls
# on every case alike. Wall time from the nanosecond clock around each run;
# peak memory from /usr/bin/time.
declare -A times memory
# At distance 2 and 50 the weld joins every position of the terrain, so the
# export stops after it with exit 1 and writes nothing (the same for both, so
# their ratio is the weld's); any other failure ends the bench.
for c in "${cases[@]}"; do
  command_of "$c"
  status=0
  "${cmd[@]}" >/dev/null 2>&1 || status=$?
  case "$c:$status" in
    *:0 | weld-*:1) ;;
    *) echo "bench-peers: $c failed" >&2; "${cmd[@]}"; exit 1 ;;
  esac
done
for ((r = 0; r < runs; r++)); do
  for c in "${cases[@]}"; do
    command_of "$c"
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/memory.txt" "${cmd[@]}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times[$c]+="$(( (end - start) / 1000 )) "
    memory[$c]+="$(tail -n 1 "$work/memory.txt") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
declare -A mt mm
for c in "${cases[@]}"; do
  mt[$c]="$(echo "${times[$c]}" | median)"
  mm[$c]="$(echo "${memory[$c]}" | median)"
done

# Each orvend row against its peer: gltfpack on the same mesh, the weld at 50
# against the weld at 2.
peer_of() {
  case "$1" in
    terrain | terrain-obj) echo gltfpack-terrain ;;
    textured) echo gltfpack-textured ;;
    nodes) echo gltfpack-nodes ;;
    weld-50) echo weld-2 ;;
    *) echo "" ;;
  esac
}
printf '%-18s %10s %12s   %-18s %7s %7s\n' case "median ms" "peak KiB" "against" time memory
for c in "${cases[@]}"; do
  peer="$(peer_of "$c")"
  if [ -n "$peer" ]; then
    awk -v c="$c" -v t="${mt[$c]}" -v m="${mm[$c]}" -v p="$peer" -v pt="${mt[$peer]}" -v pm="${mm[$peer]}" \
      'BEGIN {printf "%-18s %10.1f %12d   %-18s %7.3f %7.3f\n", c, t / 1000, m, p, t / pt, m / pm}'
  else
    awk -v c="$c" -v t="${mt[$c]}" -v m="${mm[$c]}" \
      'BEGIN {printf "%-18s %10.1f %12d\n", c, t / 1000, m}'
  fi
done
awk -v o="${mt[terrain]}" -v a="${mt[assimp-terrain]}" -v om="${mm[terrain]}" -v am="${mm[assimp-terrain]}" \
  'BEGIN {printf "terrain against assimp-terrain: time %.3f, memory %.3f\n", o / a, om / am}'
