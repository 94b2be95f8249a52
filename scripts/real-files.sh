#!/usr/bin/env bash
# Exports real model files and prints a Markdown table of what came out: the
# file's triangles and distinct positions, the positions handed over and
# exported, render batches, the positions whose corners share normals as in
# the file (3DS files: as their own smoothing groups give them, marked
# "groups"; see scripts/real-files-compare.py), time and peak memory of the
# export, and the message of a file that fails. Pictures (`orvend render`,
# front view) go to PICTURES, to look at whether each model stands upright.
#
#   scripts/real-files.sh ORVEND PICTURES FILE...
#
# Needs Debian's assimp-utils (the importer's own dump gives the file's
# counts and normals), python3 and GNU time (/usr/bin/time). Real files come from Debian
# packages, e.g. assimp-testmodels, gl-117-data, minetest-data,
# qt3d5-examples: `apt-get download PKG && dpkg -x PKG*.deb DIR`.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
orvend="$(realpath "$1")"
pictures="$(realpath -m "$2")"
shift 2
mkdir -p "$pictures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "| file | faces file / export | positions file / handed / export | batches | normals as in the file | time s | peak MiB | message |"
echo "|---|---|---|---|---|---|---|---|"
n=0
for file in "$@"; do
  n=$((n + 1))
  dir="$work/$n"
  mkdir -p "$dir"
  name="$(basename "$file")"
  code=0
  /usr/bin/time -v -o "$dir/time.txt" "$orvend" export "$file" "$dir/out.qob" \
    --settings "$dir/s.reg" --quiet >"$dir/out.txt" 2>"$dir/err.txt" || code=$?
  seconds="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')"
  peak="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt" |
    awk '{ printf "%.0f", $1 / 1024 }')"
  message="$(grep -v '^Command exited' "$dir/err.txt" | sed 's/^orvend: //; s/|/\\|/g' |
    tr '\n' ' ' | cut -c1-200)"
  if [ "$code" -ne 0 ] || [ ! -f "$dir/out.qob" ]; then
    echo "| $name | | | | | $seconds | $peak | exit $code: $message |"
    continue
  fi
  "$orvend" scene "$file" "$dir/scene.json" 2>/dev/null
  "$orvend" inspect "$dir/out.qob" --full >"$dir/inspect.json"
  "$orvend" render "$dir/out.qob" "$pictures/$n-${name%.*}.png" --view front --size 320x240 \
    >/dev/null 2>&1
  assimp dump "$file" "$dir/dump.xml" -tri -sbpt >/dev/null 2>&1
  counts="$(python3 "$root/scripts/real-files-compare.py" "$dir/dump.xml" "$dir/scene.json" \
    "$dir/inspect.json" "$file" 2>"$dir/compare.txt")"
  if [ -z "$counts" ]; then
    echo "| $name | | | | | $seconds | $peak | compare failed: $(tail -1 "$dir/compare.txt") |"
    continue
  fi
  python3 - "$name" "$seconds" "$peak" "$message" "$counts" <<'PY'
import json, sys
name, seconds, peak, message, counts = sys.argv[1:6]
c = json.loads(counts)
checked = c.get("checkedPositions")
shared = (f"{100.0 * c['sharedPositions'] / checked:.1f}% of {checked}"
          if checked else c.get("note", "no normals in the file"))
if checked and c.get("groupNodes"):
    # A 3DS file judged by its own smoothing groups (in all nodes or some).
    shared += (" (groups)" if c["groupNodes"] == c["nodes"]
               else f" (groups in {c['groupNodes']} of {c['nodes']} nodes)")
print(f"| {name} | {c['fileFaces']} / {c['exportFaces']} | {c['filePositions']} / "
      f"{c['scenePositions']} / {c['exportPositions']} | {c['batches']} | {shared} | "
      f"{seconds} | {peak} | {message} |")
PY
done
