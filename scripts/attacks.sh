#!/usr/bin/env bash
# Reruns the attacks a hostile user or a busy build farm makes on `orvend`
# and prints a line an attack: what was tried, how often, and what held.
#
#   scripts/attacks.sh [ORVEND] [ROUNDS]     # ROUNDS of the 16-way race, default 100
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
orvend="$(realpath "${1:-$root/build/release/orvend/orvend}")"
rounds="${2:-100}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

row() { printf '%-58s %s\n' "$1" "$2"; }

# Each attack in a folder of its own, with fresh copies of the inputs, so
# that one that damages an input cannot spoil the next.
fresh() {
  mkdir -p "$work/$1" && cd "$work/$1" || exit 1
  export ORVEND_SETTINGS="$PWD/settings.reg"
  cp "$root/examples/crate.json" cr.json
  cp "$root/examples/building.cxp" cat.cxp
  "$orvend" export cr.json crate.qob --quiet >/dev/null 2>&1
}

# 1. A planted link at a temporary name the writer might pick.
fresh planted
echo victim >victim.txt
for name in out.qob.partial .out.qob.tmp; do ln -sf "$PWD/victim.txt" "$name"; done
"$orvend" export "$root/examples/crate.json" out.qob --quiet >/dev/null 2>&1
held=yes
grep -qx victim victim.txt 2>/dev/null || held=no
[ -f out.qob ] && [ ! -L out.qob ] || held=no
row "planted symlink beside the output" "victim intact, output a file: $held"
rm -f out.qob* .out.qob*

# 2. Sixteen exports of different scenes to one output, with one store.
fresh race
scenes=("$root"/examples/{crate,prop,building,level}.json)
for s in "${scenes[@]}"; do
  "$orvend" export "$s" "ref-$(basename "$s" .json).qob" --quiet --settings ref.reg >/dev/null 2>&1
done
torn=0 false_ok=0 lost=0
for ((r = 0; r < rounds; r++)); do
  rm -f race.qob
  pids=()
  for ((j = 0; j < 16; j++)); do
    s="${scenes[$((j % 4))]}"
    "$orvend" export "$s" race.qob --quiet --weld-distance "0.$((j + 10))" >"job$j.out" 2>&1 &
    pids+=($!)
  done
  ok_any=0
  for ((j = 0; j < 16; j++)); do
    if wait "${pids[$j]}"; then ok_any=1; fi
  done
  if [ -f race.qob ]; then
    match=0
    for s in "${scenes[@]}"; do
      cmp -s race.qob "ref-$(basename "$s" .json).qob" && match=1
    done
    # Welding distances differ per job, so a file may match no reference and
    # still be whole: the inspector decides.
    if [ "$match" -eq 0 ] && ! "$orvend" inspect race.qob >/dev/null 2>&1; then torn=$((torn + 1)); fi
  elif [ "$ok_any" -eq 1 ]; then
    false_ok=$((false_ok + 1))
  fi
  grep -q 'Welding Distance' settings.reg 2>/dev/null || lost=$((lost + 1))
done
leftover=$(find . -maxdepth 1 -name '.orvend-*' -o -maxdepth 1 -name '*.partial' | wc -l)
row "16 exports to one path x $rounds rounds" "torn $torn, false successes $false_ok, lost settings $lost, temporaries left $leftover"

# 3. An output that is one of the inputs.
refused=0 total=0
try() {  # expected file, command...
  local file="$1"; shift
  fresh "same-$total"
  local before; before="$(sha256sum "$file")"
  total=$((total + 1))
  "$@" >/dev/null 2>&1
  local code=$?
  [ "$code" -eq 2 ] && [ "$(sha256sum "$file")" = "$before" ] && refused=$((refused + 1))
}
try cr.json "$orvend" export cr.json cr.json --quiet
try cr.json "$orvend" export cr.json CR.JSON --quiet
try settings.reg "$orvend" export cr.json settings.reg --quiet
try cat.cxp "$orvend" export cr.json cat.cxp --catalog cat.cxp --quiet
try cr.json "$orvend" map cr.json cr.json --quiet
try crate.qob "$orvend" gltf crate.qob crate.qob
try crate.qob "$orvend" render crate.qob crate.qob
try cr.json "$orvend" scene cr.json cr.json
row "output equal to an input" "$refused of $total refused (exit 2), inputs intact"

# 4. FIFO outputs.
fresh fifo
mkfifo pipe.glb pipe.png
refused=0
timeout 10 "$orvend" gltf crate.qob pipe.glb >/dev/null 2>&1; [ $? -ne 0 ] && [ -p pipe.glb ] && refused=$((refused + 1))
timeout 10 "$orvend" render crate.qob pipe.png >/dev/null 2>&1; [ $? -ne 0 ] && [ -p pipe.png ] && refused=$((refused + 1))
row "FIFO given as output of gltf and render" "$refused of 2 refused, FIFOs kept"

# 5. The debug log behind a link.
fresh log
echo victim >logvictim.txt
ln -sf "$PWD/logvictim.txt" ExportDebug.txt
"$orvend" export cr.json log.qob --quiet >/dev/null 2>&1
row "debug log planted as a symlink" "target intact: $(grep -qx victim logvictim.txt 2>/dev/null && echo yes || echo no)"
rm -f ExportDebug.txt

# 6. Signals during the write of a big scene.
fresh signals
python3 - "$PWD/big.json" <<'PY'
import sys
n = 180
out = ['{"format":"orvend-scene","version":1,"root":{"name":"Root","children":[{"name":"T","object":{"type":"mesh","vertices":[']
out.append(','.join('[%d,%d,%d]' % (i % n, i // n, (i * 7) % 13) for i in range(n * n)))
out.append('],"faces":[')
f = []
for y in range(n - 1):
    for x in range(n - 1):
        a = y * n + x
        f.append('[%d,%d,%d,1]' % (a, a + 1, a + n)); f.append('[%d,%d,%d,1]' % (a + 1, a + n + 1, a + n))
out.append(','.join(f)); out.append(']}}]}}')
open(sys.argv[1], 'w').write(''.join(out))
PY
clean=0 total=0 codes_ok=0 finished=0
for sig in TERM INT HUP; do
  for delay in 0.01 0.03 0.06 0.1; do
    total=$((total + 1))
    # A background job of a script starts with SIGINT ignored, which the
    # exporter rightly keeps; the wrapper gives it the default back.
    python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
      "$orvend" export big.json big.rob --quiet >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid"
    code=$?
    n=$(find . -maxdepth 1 \( -name '.orvend-*' -o -name '*.partial' \) | wc -l)
    [ "$n" -eq 0 ] && clean=$((clean + 1))
    case "$sig:$code" in TERM:143 | INT:130 | HUP:129) codes_ok=$((codes_ok + 1)) ;; *:0) finished=$((finished + 1)) ;; esac
    rm -f big.rob
  done
done
row "SIGTERM/SIGINT/SIGHUP during an export" "$clean of $total left no temporary; $codes_ok exited 128+N, $finished had finished"

# 7. A settings store of 200,000 keys.
fresh store
python3 - "$PWD/huge.reg" <<'PY'
import sys
with open(sys.argv[1], 'w', newline='') as f:
    f.write('Windows Registry Editor Version 5.00\r\n\r\n')
    for i in range(200000):
        f.write('[HKEY_LOCAL_MACHINE\\Software\\Filler\\Key%06d]\r\n"Value"="x"\r\n\r\n' % i)
PY
start=$(date +%s.%N)
timeout 300 "$orvend" export cr.json huge.qob --quiet --settings huge.reg >/dev/null 2>&1
row "export with a 200,000-key settings store" "$(echo "$(date +%s.%N) - $start" | bc | xargs printf '%.2f s')"

# 8. Cut PLY files.
fresh ply
python3 - "$PWD" <<'PY'
import sys, struct
d = sys.argv[1]
n = 2000
head = ('ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\nproperty float y\n'
        'property float z\nelement face %d\nproperty list uchar int vertex_indices\nend_header\n') % (n, n - 2)
body = b''.join(struct.pack('<3f', i, i % 7, i % 5) for i in range(n))
body += b''.join(struct.pack('<B3i', 3, 0, i + 1, i + 2) for i in range(n - 2))
whole = head.encode() + body
open(d + '/cut84.ply', 'wb').write(whole[:84])
open(d + '/cuthalf.ply', 'wb').write(whole[:len(whole) // 2])
PY
held=0
for f in cut84.ply cuthalf.ply; do
  timeout 120 "$orvend" scene "$f" out.json >/dev/null 2>&1
  code=$?
  [ "$code" -eq 1 ] && held=$((held + 1))
done
row "PLY cut to 84 bytes and in half (scene)" "$held of 2 ended with exit 1, no hang, no abort"

# 9. Endless inputs.
fresh endless
held=0
for cmd in "inspect /dev/zero" "render /dev/zero z.png" "gltf /dev/zero z.glb" "scene /dev/zero z.json" \
           "export cr.json z.qob --catalog /dev/zero --quiet" "map cr.json z.map --lists /dev --quiet"; do
  # shellcheck disable=SC2086
  timeout 20 "$orvend" $cmd >/dev/null 2>&1
  [ $? -ne 124 ] && held=$((held + 1))
done
row "/dev/zero as scene, model, catalog, lists" "$held of 6 ended within 20 s"

# 10. Lost standard output, and a 255-byte name.
fresh names
"$orvend" --help >/dev/full 2>/dev/null
row "--help into a full device" "exit $?"
long="$(printf 'a%.0s' $(seq 1 251)).qob"
"$orvend" export cr.json "$long" --quiet >/dev/null 2>&1
row "output name of 255 bytes" "exit $?, written: $([ -f "$long" ] && echo yes || echo no)"
