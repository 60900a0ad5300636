#!/usr/bin/env bash
# Runs a test program; when it fails only because LeakSanitizer's own tracer
# crashed at exit ("Tracer caught signal 11 ... LeakSanitizer has encountered
# a fatal error", seen now and then under heavy load), a failure of the
# checker and not a leak it found, the program runs once more. A leak report
# or any other failure stands.
#
# The program runs with AddressSanitizer's symbolizer off (a caller's own
# ASAN_OPTIONS still win): a leak suppressed by library name then costs no
# llvm-symbolizer at exit. A report's frames are named afterwards, from
# their module and offset (symbolize-report).
#
#   leak-check-again.sh build/test/test_shell [arguments]
set -u
here=$(dirname "$0")
export ASAN_OPTIONS="symbolize=0:${ASAN_OPTIONS:-}"
show() { # output file
  if grep -q ' (/[^()]*+0x[0-9a-f]*)' "$1"; then "$here/symbolize-report" <"$1"; else cat "$1"; fi
}
run() { # output file, command...
  local out=$1 status=0
  shift
  "$@" >"$out" 2>&1 || status=$?
  return "$status"
}
first=$(mktemp "${TMPDIR:-/tmp}/xr-test-run-XXXXXX") || exit 1
trap 'rm -f "$first"' EXIT
status=0
run "$first" "$@" || status=$?
if [ "$status" -ne 0 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$first" &&
   ! grep -q 'LeakSanitizer: detected memory leaks' "$first"; then
  echo "leak-check-again: LeakSanitizer's tracer failed at exit (no leak found); running once more"
  status=0
  run "$first" "$@" || status=$?
fi
show "$first"
exit "$status"
