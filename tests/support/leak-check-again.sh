#!/usr/bin/env bash
# Runs a test program; when it fails only because LeakSanitizer's own tracer
# crashed at exit ("Tracer caught signal 11 ... LeakSanitizer has encountered
# a fatal error", seen now and then under heavy load), a failure of the
# checker and not a leak it found, the program runs once more. A leak report
# or any other failure stands.
#
#   leak-check-again.sh build/test/test_shell [arguments]
set -u
first=$(mktemp "${TMPDIR:-/tmp}/xr-test-run-XXXXXX") || exit 1
status=0
"$@" >"$first" 2>&1 || status=$?
if [ "$status" -ne 0 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$first" &&
   ! grep -q 'LeakSanitizer: detected memory leaks' "$first"; then
  rm -f "$first"
  echo "leak-check-again: LeakSanitizer's tracer failed at exit (no leak found); running once more"
  exec "$@"
fi
cat "$first"
rm -f "$first"
exit "$status"
