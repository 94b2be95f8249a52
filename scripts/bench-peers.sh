#!/usr/bin/env bash
# End to end against peers: the largest terrain a model file holds (181 × 181
# quads, 65,522 triangles, unwelded: three positions per triangle, with
# normals and texture coordinates), written as OBJ and as a JSON scene. Times
# `orvend export` (weld and clean on) on the scene, `assimp export -jiv` and
# `gltfpack` on the OBJ, alternating, and prints each median, the ratios and
# the peak memory (maximum resident set).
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
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

orvend="${ORVEND:-build/release/orvend/orvend}"
if [ ! -x "$orvend" ]; then
  scripts/build.sh release
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Heights in 32-bit floats, numbers in their shortest round-trip text, so
# that both files carry the same mesh.
python3 - "$work" <<'EOF'
import math, struct, sys
out = sys.argv[1]
side = 181

def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]

def text(v):
    v = f32(v)
    for digits in (6, 7, 8, 9):
        s = '%.*g' % (digits, v)
        if f32(float(s)) == v:
            return s
    return repr(v)

def height(x, y):
    return f32(1.5 * math.sin(x * 0.05) * math.cos(y * 0.04))

positions, uvs, normals, triangles = [], [], [], []
for y in range(side):
    for x in range(side):
        for tri in (((x, y), (x + 1, y), (x + 1, y + 1)), ((x, y), (x + 1, y + 1), (x, y + 1))):
            p = [(float(a), float(b), height(a, b)) for a, b in tri]
            e1 = [p[1][k] - p[0][k] for k in range(3)]
            e2 = [p[2][k] - p[0][k] for k in range(3)]
            n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
            length = math.sqrt(sum(c * c for c in n))
            first = len(positions)
            for (a, b), q in zip(tri, p):
                positions.append(q)
                uvs.append((a / side, b / side))
                normals.append(tuple(c / length for c in n))
            triangles.append((first, first + 1, first + 2))

def triple(values):
    return '[' + ','.join(text(v) for v in values) + ']'

with open(out + '/terrain.json', 'w') as f:
    f.write('{"format":"orvend-scene","version":1,"root":{"name":"Scene Root","children":[\n')
    f.write('{"name":"Terrain","object":{"type":"mesh",\n"vertices":[')
    f.write(',\n'.join(triple(p) for p in positions))
    f.write('],\n"faces":[')
    f.write(',\n'.join('[%d,%d,%d,2]' % t for t in triangles))
    f.write('],\n"textureVertices":[')
    f.write(',\n'.join(triple((u, v, 0.0)) for u, v in uvs))
    f.write('],\n"textureFaces":[')
    f.write(',\n'.join('[%d,%d,%d]' % t for t in triangles))
    f.write(']}}]}}\n')

with open(out + '/terrain.obj', 'w') as f:
    f.write('o Terrain\n')
    f.writelines('v %s %s %s\n' % tuple(text(c) for c in p) for p in positions)
    f.writelines('vt %s %s\n' % (text(u), text(v)) for u, v in uvs)
    f.writelines('vn %s %s %s\n' % tuple(text(c) for c in n) for n in normals)
    f.writelines('f %d/%d/%d %d/%d/%d %d/%d/%d\n' % tuple(i + 1 for t in tri for i in (t, t, t))
                 for tri in triangles)
print('terrain: %d faces, %d positions' % (len(triangles), len(positions)))
EOF
ls -l "$work"/terrain.json "$work"/terrain.obj | awk '{print "  " $NF ": " $5 " bytes"}'

tools=(orvend assimp gltfpack)
command_of() {
  case "$1" in
    orvend) cmd=("$orvend" export "$work/terrain.json" "$work/terrain.qob" --weld --clean-attributes
                 --quiet --settings "$work/settings.reg" --log "$work/ExportDebug.txt") ;;
    assimp) cmd=(assimp export "$work/terrain.obj" "$work/assimp.glb" -jiv) ;;
    gltfpack) cmd=(gltfpack -i "$work/terrain.obj" -o "$work/gltfpack.glb") ;;
  esac
}

# One warm-up each, then the runs in turn, so that load on the machine falls
# on every tool alike. Wall time from the nanosecond clock around each run;
# peak memory from /usr/bin/time.
declare -A times memory
for tool in "${tools[@]}"; do
  command_of "$tool"
  "${cmd[@]}" >/dev/null 2>&1 || { echo "bench-peers: $tool failed" >&2; "${cmd[@]}"; exit 1; }
done
for ((r = 0; r < runs; r++)); do
  for tool in "${tools[@]}"; do
    command_of "$tool"
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/memory.txt" "${cmd[@]}" >/dev/null 2>&1
    end=$(date +%s%N)
    times[$tool]+="$(( (end - start) / 1000 )) "
    memory[$tool]+="$(cat "$work/memory.txt") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
declare -A mt mm
for tool in "${tools[@]}"; do
  mt[$tool]="$(echo "${times[$tool]}" | median)"
  mm[$tool]="$(echo "${memory[$tool]}" | median)"
  printf '%-9s median %9.1f ms   peak memory %8d KiB\n' "$tool" "$(awk -v t="${mt[$tool]}" 'BEGIN {print t / 1000}')" "${mm[$tool]}"
done
awk -v o="${mt[orvend]}" -v a="${mt[assimp]}" -v g="${mt[gltfpack]}" \
    -v om="${mm[orvend]}" -v am="${mm[assimp]}" -v gm="${mm[gltfpack]}" 'BEGIN {
  printf "orvend / assimp   time %.3f   memory %.3f\n", o / a, om / am
  printf "orvend / gltfpack time %.3f   memory %.3f\n", o / g, om / gm
}'
