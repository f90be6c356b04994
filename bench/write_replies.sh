#!/usr/bin/env bash
# The service's peak resident memory for one call whose YouTrack reply is
# SHAPE (zeros=3145728: P-1 with 3 MiB of [0,0,...] in a custom field, see
# bench/fake_youtrack.js), each TOOL (get_issue update_issue) on a fresh
# service: a write builds its record of the reply as a read does.
# Usage: bench/write_replies.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

shape=${SHAPE:-zeros=3145728}
for tool in ${TOOLS:-get_issue update_issue}; do
  yt_port=$(free_port)
  node "$here/fake_youtrack.js" "$yt_port" 0 "$shape" & yt=$!
  pids+=($yt)
  start_service "$orvane"
  bind_instance "$jar" "$yt_port"
  echo "mcp serve: $tool, YouTrack answering $shape"
  node "$here/write_replies.js" "$tool" "$svc_port" "$svc_pid" "$token"
  kill "$svc_pid" "$yt" 2>/dev/null || true; wait "$svc_pid" "$yt" 2>/dev/null || true
  rm -f "$work"/bench.db*
done
