#!/usr/bin/env bash
# Prints a SHA-256 digest of every file the exporter writes for the example
# scenes, the fuzz seed scenes and a few imported files, over several option
# sets: the model files, the maps, `inspect --full`, `render`, `gltf` and
# `scene`. Two trees whose digests match write the same bytes, which is what a
# change that only moves code must keep.
#
#   scripts/output-digests.sh [ORVEND] > digests.txt
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
orvend="${1:-$root/build/release/orvend/orvend}"
# Every run starts in a folder of its own, so a relative ORVEND would name
# nothing there and every digest would be that of the shell's complaint.
if [ ! -x "$orvend" ]; then
  echo "output-digests.sh: $orvend is not an executable program" >&2
  exit 2
fi
orvend="$(cd "$(dirname "$orvend")" && pwd)/$(basename "$orvend")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 ORVEND_SEED=20261218

# Inputs are copied beside the runs and named relatively, so that messages
# naming them read the same from any checkout.
mkdir -p "$work/in"
cp "$root"/examples/*.json "$root"/examples/*.cxp "$root"/fuzz/seeds/json_scene/*.json \
  "$root"/fuzz/seeds/scene_export/*.json "$work/in/"
cp -r "$root/examples/level-lists" "$work/in/"
scenes=()
for scene in "$root"/examples/*.json "$root"/fuzz/seeds/json_scene/*.json "$root"/fuzz/seeds/scene_export/*.json; do
  scenes+=("../in/$(basename "$scene")")
done
option_sets=(
  ""
  "--weld"
  "--weld --weld-distance 0.5 --clean-attributes"
  "--coordinates 2 --texture-coordinates 1"
  "--weld --voxel-size 50 --varnock-light-format"
  "--catalog ../in/building.cxp --coordinates 1"
)

run() {  # name, command...: runs in a fresh folder, then digests what it wrote
  local name="$1"; shift
  local dir="$work/$name"
  mkdir -p "$dir"
  local code=0
  (cd "$dir" && "$@" >stdout.txt 2>stderr.txt) || code=$?
  echo "exit $code  $name"
  (cd "$dir" && find . -type f ! -name ExportDebug.txt ! -name settings.reg -print0 | sort -z |
    xargs -0 sha256sum | sed "s|  \./|  $name/|")
}

for scene in "${scenes[@]}"; do
  base="$(basename "$scene" .json)"
  i=0
  for options in "${option_sets[@]}"; do
    # shellcheck disable=SC2086
    for ext in qob rob; do
      run "$base.$i.$ext" "$orvend" export "$scene" "out.$ext" --settings "$work/$base.$i.$ext.reg" --quiet $options
      out="$work/$base.$i.$ext/out.$ext"
      if [ -f "$out" ]; then
        run "$base.$i.$ext.inspect" "$orvend" inspect "$out" --full
        run "$base.$i.$ext.render" "$orvend" render "$out" pic.png --size 160x120 --color batch
        run "$base.$i.$ext.gltf" "$orvend" gltf "$out" out.glb
      fi
    done
    lists=()
    [ -d "$work/in/level-lists" ] && lists=(--lists ../in/level-lists)
    # shellcheck disable=SC2086
    run "$base.$i.map" "$orvend" map "$scene" out.map --settings "$work/$base.$i.map.reg" --quiet "${lists[@]}" $options
    out="$work/$base.$i.map/out.map"
    if [ -f "$out" ]; then
      run "$base.$i.map.inspect" "$orvend" inspect "$out" --full
      run "$base.$i.map.render" "$orvend" render "$out" pic.png --size 160x120
    fi
    i=$((i + 1))
  done
  run "$base.scene" "$orvend" scene "$scene" out.json
done

# Imported files: the examples written out as OBJ and glTF by the scene
# command's own route are not available, so a small OBJ is made here.
cat >"$work/quad.obj" <<'OBJ'
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
f 1/1/1 2/2/1 3/3/1
f 1/1/1 3/3/1 4/4/1
OBJ
run quad.scene "$orvend" scene ../quad.obj out.json
run quad.qob "$orvend" export ../quad.obj out.qob --settings "$work/quad.reg" --quiet
