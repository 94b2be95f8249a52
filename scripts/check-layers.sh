#!/usr/bin/env bash
# Fails on an #include that points up the layers or sideways between front
# ends, by the table in scripts/layers.txt.
#
#   scripts/check-layers.sh [--count]   # --count: print the arrows, fail on none
set -euo pipefail
set -f  # the table holds "*", which must stay a word
cd "$(dirname "$0")/.."

# folder: the folders it builds on directly, from scripts/layers.txt.
declare -A below=()
while IFS= read -r entry; do
  case "$entry" in '#'* | '') continue ;; esac
  below["${entry%%:*}"]="$(echo "${entry#*:}" | xargs)"
done < scripts/layers.txt

# The folder a path belongs to: its first part, or the two-part rooms.
folder_of() {
  case "$1" in
    platform/posix/*) echo platform/posix ;;
    platform/win32/*) echo platform/win32 ;;
    tests/win32/*) echo tests/win32 ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

declare -A allowed=()
closure() {  # folder → every folder it may include, itself among them
  local name="$1"
  [ -n "${allowed[$name]+set}" ] && return
  local result=" $name "
  local next
  for next in ${below[$name]:-}; do
    [ "$next" = "*" ] && { result="*"; break; }
    closure "$next"
    result+=" ${allowed[$next]} "
  done
  allowed[$name]="$result"
}
for name in "${!below[@]}"; do closure "$name"; done

bad=0
arrows=0
while IFS= read -r file; do
  from="$(folder_of "$file")"
  [ -z "$from" ] && continue
  if [ -z "${below[$from]+set}" ]; then
    echo "$file: folder $from is not in the layer table of scripts/check-layers.sh"
    bad=$((bad + 1))
    continue
  fi
  while IFS=: read -r line target; do
    to="$(folder_of "$target")"
    [ -z "$to" ] || [ -z "${below[$to]+set}" ] || [ "$to" = "$from" ] && continue
    arrows=$((arrows + 1))
    if [ "${allowed[$from]}" != "*" ] && [[ "${allowed[$from]}" != *" $to "* ]]; then
      echo "$file:$line: $from may not include $target ($to is not below $from)"
      bad=$((bad + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' |
           grep -v '^tools/' | sort)

if [ "${1:-}" = "--count" ]; then
  echo "$arrows include arrows between folders, $bad against the layers"
fi
if [ "$bad" -ne 0 ]; then
  echo "check-layers: $bad include(s) against the layers"
  exit 1
fi
