#!/usr/bin/env bash
# Memory of the servers while tool calls with large bodies wait on a YouTrack
# that never answers (a TCP listener that accepts and never answers):
#   - large: `mcp serve` with COUNT (64) calls of SIZE (1 MiB) bytes;
#   - small: `mcp serve` with HOSTED_SMALL (900) calls of 16 KB (parsed in
#     place), each round on a fresh service, /healthz probed meanwhile;
#   - stdio: `mcp stdio` with STDIO_COUNT (256) lines of STDIO_SIZE (1 MiB).
# ROUNDS picks them (default "large small stdio").
# Each call is a tools/call of get_current_user whose params._meta holds
# {"a":[{},{},...]}. Prints the peak resident memory of each server.
# Usage: bench/hung_calls.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

# A fresh service whose account's instance is at `yt_port`: saved while a
# YouTrack stand-in answers there (the save checks the token), which then
# leaves the port to the hung listener.
hosted_round() {
  local calls=$1 size=$2 yt
  yt_port=$(free_port)
  node "$here/fake_youtrack.js" "$yt_port" 0 & yt=$!
  start_service "$orvane"
  curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=http://127.0.0.1:$yt_port" \
    --data-urlencode token=perm:bench "$base/instance"
  kill "$yt"; wait "$yt" 2>/dev/null || true
  echo "mcp serve: $calls calls of $size bytes"
  COUNT=$calls SIZE=$size node "$here/hung_calls.js" hosted "$svc_port" "$token" "$svc_pid" "$yt_port"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  rm -f "$work"/bench.db*
}

for round in ${ROUNDS:-large small stdio}; do
  case $round in
    large) hosted_round "${COUNT:-64}" "${SIZE:-1048576}" ;;
    small) hosted_round "${HOSTED_SMALL:-900}" 16000 ;;
    stdio)
      echo "mcp stdio: ${STDIO_COUNT:-256} lines of ${STDIO_SIZE:-1048576} bytes"
      mkdir -p "$work/home"
      COUNT=${STDIO_COUNT:-256} SIZE=${STDIO_SIZE:-1048576} node "$here/hung_calls.js" stdio "$orvane" "$(free_port)" "$work/home"
      ;;
  esac
done
