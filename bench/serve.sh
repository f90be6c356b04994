#!/usr/bin/env bash
# Throughput and latency of `orvane mcp serve` on loopback, side by side with
# node's http module serving the same bytes:
#   - /healthz and the protected-resource metadata document under wrk;
#   - /healthz p50/p99 while 256 tool calls wait on a YouTrack that answers
#     after 2 s, and the wall time of those 256 calls;
#   - the wall time of 64 parallel calls over `mcp stdio` against it.
# Usage: bench/serve.sh [path/to/orvane]   (default build/orvane)
# Environment: DURATION (wrk seconds, 10), CONNECTIONS (wrk, 64), CALLS (256),
# DELAY_MS (the fake YouTrack's delay, 2000), STDIO_CALLS (64).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
duration=${DURATION:-10}
connections=${CONNECTIONS:-64}
calls=${CALLS:-256}
stdio_calls=${STDIO_CALLS:-64}
delay_ms=${DELAY_MS:-2000}

source "$here/service.sh"
needs "$orvane" node
if ! command -v wrk >/dev/null; then
  echo "installing wrk" >&2
  if [ "$(id -u)" = 0 ]; then apt-get install -y wrk >/dev/null; else sudo apt-get install -y wrk >/dev/null; fi
fi

yt_port=$(free_port)
node "$here/fake_youtrack.js" "$yt_port" "$delay_ms" &
pids+=($!)

# An account with the fake YouTrack as its instance, and an access token.
start_service "$orvane"
curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=http://127.0.0.1:$yt_port" \
  --data-urlencode token=perm:bench "$base/instance"

# node serving the bytes the service serves.
curl -fs "$base/healthz" >"$work/healthz"
curl -fs "$base/.well-known/oauth-protected-resource" >"$work/metadata"
node_port=$(free_port)
node "$here/same_bytes.js" "$node_port" "$work/healthz" "$work/metadata" &
pids+=($!)
wait_for "http://127.0.0.1:$node_port/healthz"

rate() { wrk -t4 -c"$connections" -d"${duration}s" "$1" | awk '/Requests\/sec/ {print $2}'; }
echo "throughput (wrk, $connections connections, ${duration} s), requests/s"
printf '  %-40s %12s %12s\n' "" "orvane" "node http"
for path in /healthz /.well-known/oauth-protected-resource; do
  printf '  %-40s %12s %12s\n' "$path" "$(rate "$base$path")" "$(rate "http://127.0.0.1:$node_port$path")"
done

echo "$calls tool calls against a YouTrack answering after ${delay_ms} ms"
node "$here/slow_calls.js" "$svc_port" "$token" "$calls"

echo "$stdio_calls tool calls over mcp stdio against the same YouTrack"
mkdir -p "$work/home"
node "$here/stdio_calls.js" "$orvane" "$yt_port" "$stdio_calls" "$work/home"
