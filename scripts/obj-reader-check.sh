#!/usr/bin/env bash
# Compares the OBJ reader with the import route: each OBJ file is exported
# (QOB and ROB) and written as a JSON scene both ways, and the outputs must
# be the same bytes, or both ways must fail. Prints one line a file: "same",
# "same (import route: <why>)" where the reader handed the file over, "same
# (fails both ways: <forms>)", or what differs; exits 1 when anything differs.
#
#   scripts/obj-reader-check.sh ORVEND FILE...
#
# With no FILE, the OBJ files of the repository (tests, examples, fuzz seeds).
set -uo pipefail
cd "$(dirname "$0")/.."
orvend="$(realpath "$1")"
shift
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(find tests examples fuzz -iname '*.obj' -type f | sort)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
same=0
handed=0
for file in "${files[@]}"; do
  verdict=same
  why=""
  failed=""
  for form in qob rob json; do
    if [ "$form" = json ]; then
      own=(scene "$file" "$work/own.$form")
      imp=(scene "$file" "$work/imp.$form")
    else
      own=(export "$file" "$work/own.$form")
      imp=(export "$file" "$work/imp.$form")
    fi
    rm -f "$work/own.$form" "$work/imp.$form"
    ORVEND_OBJ_READER=tell "$orvend" "${own[@]}" >/dev/null 2>"$work/own.err"
    own_rc=$?
    ORVEND_OBJ_READER=importer "$orvend" "${imp[@]}" >/dev/null 2>"$work/imp.err"
    imp_rc=$?
    line="$(grep -m1 'read by the importer: ' "$work/own.err" || true)"
    [ -n "$line" ] && why="${line##*read by the importer: }"
    if [ $own_rc -ne 0 ] && [ $imp_rc -ne 0 ]; then
      failed="$failed $form"
      continue
    fi
    if [ $own_rc -ne $imp_rc ]; then
      verdict="DIFFERS: exit $own_rc against $imp_rc ($(head -c 300 "$work/own.err" "$work/imp.err" | tr '\n' ' '))"
      break
    fi
    if ! cmp -s "$work/own.$form" "$work/imp.$form"; then
      verdict="DIFFERS: $form output"
      break
    fi
    if ! diff -q <(grep -v 'read by the importer: ' "$work/own.err") "$work/imp.err" >/dev/null; then
      verdict="DIFFERS: notes"
      break
    fi
  done
  case "$verdict" in
    DIFFERS*) status=1 ;;
    same) same=$((same + 1)) ;;
  esac
  [ -n "$failed" ] && [ "$verdict" = same ] && verdict="same (fails both ways:$failed)"
  if [ -n "$why" ] && [ "$verdict" = same ]; then
    verdict="same (import route: $why)"
    handed=$((handed + 1))
  fi
  echo "$file: $verdict"
done
echo "${#files[@]} files: $same the same ($handed of them by the import route), $((${#files[@]} - same)) differ"
exit $status
