#!/usr/bin/env bash
# Request heads held by many connections and by a few accounts, against
# `mcp serve` (see held_heads.js), each round on a fresh service:
#   - anonymous: CONNECTIONS (300) connections each holding an unfinished
#     head of 63,936 bytes to /healthz; meanwhile /healthz on a new one;
#   - accounts: ACCOUNTS (3) accounts, one after another, each asking for
#     more than its share of tool calls waiting on a YouTrack that never
#     answers and of event streams, every one of those requests with a head
#     of 30 KiB in 100 field lines; meanwhile another account's tool call
#     (its YouTrack answers), its sign-in and /healthz;
#   - small: CONNECTIONS (860) connections not signed in each holding an
#     unfinished head of HEAD_BYTES (4,096); meanwhile an account's tool call
#     on a connection kept from before them and on a new one, a fresh
#     account's first call, the sign-in page, a sign-in and /healthz.
# ROUNDS picks them (default "anonymous accounts small").
# Usage: bench/held_heads.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

stop_service() {
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  rm -f "$work"/bench.db* "$work"/cookies "$work"/other "$work"/jar*
}

warnings() {
  echo "  the service's warnings:"
  sed -n 's/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sed 's/ bound=.*//' | sort | uniq -c | sed 's/^/   /'
}

anonymous_round() {
  start_service "$orvane"
  echo "mcp serve: ${CONNECTIONS:-300} connections each holding an unfinished head of 63,936 bytes"
  ROUND=anonymous CONNECTIONS=${CONNECTIONS:-300} node "$here/held_heads.js" "$svc_port" "$svc_pid"
  warnings
  stop_service
}

accounts_round() {
  local hung_port live_port hung tokens="" i
  hung_port=$(free_port)
  live_port=$(free_port)
  node "$here/fake_youtrack.js" "$live_port" 0 & pids+=($!)
  node "$here/fake_youtrack.js" "$hung_port" 0 & hung=$!
  wait_for "http://127.0.0.1:$hung_port/api/users/me"
  wait_for "http://127.0.0.1:$live_port/api/users/me"
  start_service "$orvane"
  for i in $(seq "${ACCOUNTS:-3}"); do
    sign_up "heads$i@example.com" "$work/jar$i" "heads-token-$i"
    bind_instance "$work/jar$i" "$hung_port"
    tokens+="${tokens:+,}heads-token-$i"
  done
  sign_up other@example.com "$work/other" other-token
  bind_instance "$work/other" "$live_port"
  # The hung listener takes the port over.
  kill "$hung"; wait "$hung" 2>/dev/null || true
  echo "mcp serve: ${ACCOUNTS:-3} accounts each asking for more than its share of hung calls and event streams," \
       "each request with a head of 30 KiB in 100 field lines"
  ROUND=accounts HUNG_PORT=$hung_port node "$here/held_heads.js" "$svc_port" "$svc_pid" "$tokens" other-token \
    other@example.com
  warnings
  stop_service
}

small_round() {
  local live_port
  live_port=$(free_port)
  node "$here/fake_youtrack.js" "$live_port" 0 & pids+=($!)
  wait_for "http://127.0.0.1:$live_port/api/users/me"
  start_service "$orvane"
  bind_instance "$jar" "$live_port"
  sign_up fresh@example.com "$work/jar1" fresh-token
  bind_instance "$work/jar1" "$live_port"
  echo "mcp serve: ${CONNECTIONS:-860} connections not signed in each holding an unfinished head of" \
       "${HEAD_BYTES:-4096} bytes, and meanwhile accounts' calls, a sign-in and /healthz"
  ROUND=small CONNECTIONS=${CONNECTIONS:-860} node "$here/held_heads.js" "$svc_port" "$svc_pid" "$token" fresh-token \
    bench@example.com
  warnings
  stop_service
}

for round in ${ROUNDS:-anonymous accounts small}; do
  "${round}_round"
done
