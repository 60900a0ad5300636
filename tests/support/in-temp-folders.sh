#!/usr/bin/env bash
# Runs a program as a test, with data, config and cache folders of its own
# (XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME in a temporary folder,
# removed afterwards), so that nothing reaches the user's folders or the next
# run, and with XR_EXIT_CHECK set (platform/foundation/ExitCheck.h). Mesa
# keeps its shader cache where MESA_SHADER_CACHE_DIR says (the tests' build
# folder), else in the temporary folder. "@TMP@" in an argument
# stands for the temporary folder; "--then" starts another command, run
# when the one before it succeeded. The status is the last command's.
#
#   in-temp-folders.sh xr-client --screenshot @TMP@/shot.png --then xr-pngcheck @TMP@/shot.png --size 320x480
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/xr-test-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/config" "$tmp/cache"
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$tmp/cache/mesa_shader_cache}
# Our programs fail when a thread of theirs still runs as main returns.
export XR_EXIT_CHECK=1
status=0
command=()
run() {
  [ ${#command[@]} -gt 0 ] || return 0
  "${command[@]}" || status=$?
  command=()
}
for arg in "$@"; do
  if [ "$arg" = "--then" ]; then
    run
    [ "$status" -eq 0 ] || exit "$status"
  else
    command+=("${arg//@TMP@/$tmp}")
  fi
done
run
exit "$status"
