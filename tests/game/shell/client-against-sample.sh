#!/usr/bin/env bash
# xr-client against xr-fakeserver's sample script, as `./dev run` starts them,
# headless on virtual time: the client logs in and the shell asks the server
# for what it should. Checked from the actions the server lists when it stops.
#
#   client-against-sample.sh SERVER CLIENT SCRIPT OUTDIR FRAMES [--expect A]... [--refuse A]... [-- CLIENT OPTIONS]
set -euo pipefail
server=$1 client=$2 script=$3 out=$4 frames=$5
shift 5
expect=() refuse=()
while [ $# -gt 0 ]; do
  case $1 in
    --expect) expect+=("$2"); shift 2 ;;
    --refuse) refuse+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "client-against-sample: unknown option $1" >&2; exit 2 ;;
  esac
done
rm -rf "$out"
mkdir -p "$out"
coproc fake { exec "$server" --script "$script" 2>"$out/server.log"; }
fake_pid=$fake_PID
trap 'kill "$fake_pid" 2>/dev/null || true' EXIT
read -r url pin ca <&"${fake[0]}" || { echo "client-against-sample: the fake server did not start" >&2; exit 1; }
status=0
XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" EGL_PLATFORM=surfaceless \
  "$client" --server "$url" --pin "$pin" --ca "$ca" --headless --frames "$frames" \
  --screenshot "$out/client.png" "$@" || status=$?
kill "$fake_pid"
wait "$fake_pid" || true
trap - EXIT
grep '^xr-fakeserver: action ' "$out/server.log" || true
[ "$status" -eq 0 ] || { echo "client-against-sample: xr-client exited with $status" >&2; exit 1; }
[ -s "$out/client.png" ] || { echo "client-against-sample: no screenshot" >&2; exit 1; }
for action in "${expect[@]}"; do
  grep -qx "xr-fakeserver: action $action" "$out/server.log" || { echo "client-against-sample: $action was not asked for" >&2; exit 1; }
done
for action in "${refuse[@]}"; do
  if grep -qx "xr-fakeserver: action $action" "$out/server.log"; then echo "client-against-sample: $action was asked for" >&2; exit 1; fi
done
echo "client-against-sample: passed"
