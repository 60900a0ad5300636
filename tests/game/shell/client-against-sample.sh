#!/usr/bin/env bash
# xr-client against xr-fakeserver's sample script, as `./dev run` starts them,
# headless on virtual time, with data, config and cache folders of its own (a
# temporary folder, removed afterwards). Checked from the actions the server
# lists when it stops, from the screenshot (xr-pngcheck) and from the logs.
#
#   client-against-sample.sh SERVER CLIENT PNGCHECK SCRIPT FRAMES
#       [--expect A]... [--refuse A]... [--picture "XR-PNGCHECK CHECK"]... [--clean-log]
#       [-- CLIENT OPTIONS]
#
# --clean-log: no library or image failed to load (the client's log) and the
# script had every file the client asked for (the server's).
set -euo pipefail
server=$1 client=$2 pngcheck=$3 script=$4 frames=$5
shift 5
expect=() refuse=() picture=() clean=0
while [ $# -gt 0 ]; do
  case $1 in
    --expect) expect+=("$2"); shift 2 ;;
    --refuse) refuse+=("$2"); shift 2 ;;
    --picture) read -r -a words <<<"$2"; picture+=("${words[@]}"); shift 2 ;;
    --clean-log) clean=1; shift ;;
    --) shift; break ;;
    *) echo "client-against-sample: unknown option $1" >&2; exit 2 ;;
  esac
done
out=$(mktemp -d "${TMPDIR:-/tmp}/xr-client-sample-XXXXXX")
fake_pid=
cleanup() {
  [ -z "$fake_pid" ] || kill "$fake_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
export XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache" EGL_PLATFORM=surfaceless
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$out/cache/mesa_shader_cache}
# Both programs fail when a thread of theirs still runs as main returns.
export XR_EXIT_CHECK=1
coproc fake { exec "$server" --script "$script" 2>"$out/server.log"; }
fake_pid=$fake_PID
read -r -t 120 url pin ca <&"${fake[0]}" || { echo "client-against-sample: the fake server did not start" >&2; exit 1; }
# A client or server that hangs fails the test with its log, within limits far
# above a run's length even under the thread sanitizer on two cores.
limit=${XR_CLIENT_TEST_LIMIT:-600}
status=0
timeout -k 10 "$limit" "$client" --server "$url" --pin "$pin" --ca "$ca" --headless --frames "$frames" \
  --screenshot "$out/client.png" "$@" >"$out/client.log" 2>&1 || status=$?
kill "$fake_pid"
server_status=0
timeout 60 tail --pid="$fake_pid" -f /dev/null || { server_status=$?; kill -KILL "$fake_pid" 2>/dev/null || true; }
wait "$fake_pid" || true
fake_pid=
grep '^xr-fakeserver: action ' "$out/server.log" || true
fail() {
  echo "client-against-sample: $*" >&2
  echo "--- the client's log:" >&2
  tail -n 40 "$out/client.log" >&2
  exit 1
}
[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "xr-client did not finish within $limit s"
[ "$status" -eq 0 ] || fail "xr-client exited with $status"
[ "$server_status" -eq 0 ] || { tail -n 20 "$out/server.log" >&2; fail "xr-fakeserver did not stop within 60 s of being asked"; }
if grep 'still running at exit' "$out/server.log" >&2; then fail "xr-fakeserver left threads running"; fi
[ -s "$out/client.png" ] || fail "no screenshot"
for action in "${expect[@]}"; do
  grep -qx "xr-fakeserver: action $action" "$out/server.log" || fail "$action was not asked for"
done
for action in "${refuse[@]}"; do
  if grep -qx "xr-fakeserver: action $action" "$out/server.log"; then fail "$action was asked for"; fi
done
if [ "$clean" -eq 1 ]; then
  if grep -E '^\[error\]|failed to load|could not be loaded|cannot (read|decode) image|is unreadable' "$out/client.log" >&2; then
    fail "a library or an image did not load"
  fi
  if grep '^xr-fakeserver: the script has no file' "$out/server.log" >&2; then
    fail "the sample script lacks files the client asked for"
  fi
fi
if [ ${#picture[@]} -gt 0 ]; then
  "$pngcheck" "$out/client.png" "${picture[@]}" || fail "the screenshot does not show what it should"
fi
echo "client-against-sample: passed"
