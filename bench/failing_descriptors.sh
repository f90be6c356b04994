#!/usr/bin/env bash
# The service's open descriptors (ls /proc/PID/fd) on YouTracks that fail in
# every way: one `mcp serve`, one account, and a round of CALLS (2000) tool
# calls for each of the account's instances in turn: a closed port, one that
# resets every connection, one that answers 500, and one that answers plain
# HTTP on an HTTPS port; each round over SESSIONS (100) sessions, each deleted
# a while after half its calls are sent, and GONE (80) calls cut by their client.
# Sampled at the start, every 2 s of each round and 1 s after it, with the
# service's sockets by state.
# Usage: bench/failing_descriptors.sh [path/to/orvane]   (default build/orvane)
# Environment: CALLS (2000), CONCURRENCY (300), SESSIONS (100), GONE (80), DELETING (1),
# DELETE_AFTER (200: ms from half its calls sent to its deletion),
# MODES (closed reset 500 plain), LATER (a later sample, that many seconds on), DETAIL (the
# descriptors by kind after each round).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
calls=${CALLS:-2000}
concurrency=${CONCURRENCY:-300}
sessions=${SESSIONS:-100}
export GONE=${GONE:-80} DELETE_AFTER=${DELETE_AFTER:-200}
source "$here/service.sh"
needs "$orvane" node

closed=$(free_port)
declare -A url=([closed]="http://127.0.0.1:$closed")
for mode in reset 500 plain; do
  port=$(free_port)
  node "$here/failing_youtrack.js" "$mode" "$port" & pids+=($!)
  url[$mode]="http://127.0.0.1:$port"
done
url[plain]=${url[plain]/http:/https:}
start_service "$orvane"

# The count, then the kinds (sockets by TCP state).
descriptors() {
  local total states
  total=$(ls "/proc/$svc_pid/fd" | wc -l)
  states=$(ss -tanp 2>/dev/null | grep "pid=$svc_pid," | awk '{print $1}' | sort | uniq -c | awk '{printf "%s %s, ", $1, $2}')
  echo "$total ($(ls -l "/proc/$svc_pid/fd" | grep -c socket) sockets: ${states%, })"
}
echo "start: $(descriptors)"
for mode in ${MODES:-closed reset 500 plain}; do
  curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=${url[$mode]}" \
    --data-urlencode token=perm:failing "$base/instance"
  (while sleep 2; do echo "  during: $(descriptors)"; done) & sampler=$!
  echo "$mode: $calls calls"
  node "$here/failing_calls.js" "$svc_port" "$token" "$calls" "$concurrency" "$sessions" "${DELETING:-1}" | cut -c1-240 || true
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  sleep 1
  echo "  1 s after: $(descriptors)"
  [ -n "${LATER:-}" ] && sleep "$LATER" && echo "  $((LATER + 1)) s after: $(descriptors)"
  [ -n "${DETAIL:-}" ] && ls -l "/proc/$svc_pid/fd" | awk '{print $NF}' | sed -E "s/[0-9]+\]/N]/" | sort | uniq -c
done
