#!/usr/bin/env bash
# check-headers.sh COMPILER ARGS-FILE...
# Compiles each generated all-headers file with COMPILER, two at a
# time; prints every diagnostic and fails if any file has an error.
set -uo pipefail
cxx=$1; shift
failed=0
out=$(mktemp -d "${TMPDIR:-/tmp}/xr-headers.XXXXXX")
trap 'rm -rf "$out"' EXIT
printf '%s\n' "$@" | xargs -P 2 -I{} sh -c '"$1" @"$2" >"$3/$(basename "$2").log" 2>&1 || echo "$2" >>"$3/failed"' _ "$cxx" {} "$out"
for log in "$out"/*.log; do
  [ -s "$log" ] && { echo "== $(basename "$log" .args.log)"; cat "$log"; }
done
if [ -f "$out/failed" ]; then
  echo "check-headers: $(wc -l <"$out/failed") of $# header groups fail with $cxx:"
  sed 's|.*/||; s|\.args$||' "$out/failed"
  exit 1
fi
echo "check-headers: $# header groups compile with $cxx"
