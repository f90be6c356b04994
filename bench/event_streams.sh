#!/usr/bin/env bash
# Event streams and sessions against `mcp serve` (see event_streams.js), each
# round on a fresh service:
#   - hold: ACCOUNTS (10) accounts each open SESSIONS (100) sessions, each
#     with a GET /mcp event stream held open; meanwhile /healthz, a sign-in, a
#     /token refresh and another account's tool call; then the client closes
#     its streams, and the bench times a new connection's answer, a new
#     stream of an account that was at its share, and the service's
#     descriptors coming back; last, a client writes FLOOD_MB (300) MB into
#     its open stream's connection: whether the stream ends, and the CPU time
#     the service spends meanwhile;
#   - store: STORE_ACCOUNTS (200) accounts at SESSIONS (100) sessions each:
#     2,000 initializes at a tenth of the sessions and at all of them, and
#     another account's tools/list with nobody opening sessions and while 8
#     clients do;
#   - ended: an account banned, one signed out and one deleted at /admin,
#     and one deleting itself, each while it has an open event stream and a
#     call waiting on a YouTrack that never answers: when the stream ended
#     and the call was answered, and the requests YouTrack got for it after.
# ROUNDS picks them (default "hold").
# Usage: bench/event_streams.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

# The value of the signed-in cookie in the curl jar $1.
cookie_of() { awk '$6 == "orvane_web_session" { print $7 }' "$1"; }

stop_service() {
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  rm -f "$work"/bench.db* "$work"/cookies "$work"/other "$work"/jar*
}

# `sign_up_accounts PREFIX COUNT`: accounts 2 to COUNT (the bench's own is the
# first), PREFIXi@example.com with jar $work/jari and token token-i; `tokens`
# holds all COUNT tokens, comma-separated.
sign_up_accounts() {
  local i
  tokens=$token
  for ((i = 2; i <= $2; i++)); do
    sign_up "$1$i@example.com" "$work/jar$i" "token-$i"
    tokens+=",token-$i"
  done
}

hold_round() {
  local live_port
  live_port=$(free_port)
  node "$here/fake_youtrack.js" "$live_port" 0 & pids+=($!)
  wait_for "http://127.0.0.1:$live_port/api/users/me"
  start_service "$orvane"
  sign_up_accounts streamer "${ACCOUNTS:-10}"
  sign_up other@example.com "$work/other" other-token
  bind_instance "$work/other" "$live_port"
  echo "mcp serve: ${ACCOUNTS:-10} accounts x ${SESSIONS:-100} sessions, each with an event stream held open"
  CLK_TCK=$(getconf CLK_TCK) SESSIONS=${SESSIONS:-100} node "$here/event_streams.js" "$svc_port" "$svc_pid" "$tokens" other-token other@example.com
  echo "  the service's warnings:"
  sed -n 's/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sed 's/ bound=.*//' | sort | uniq -c | sed 's/^/   /'
  stop_service
}

store_round() {
  start_service "$orvane"
  sign_up_accounts opener "${STORE_ACCOUNTS:-200}"
  sign_up other@example.com "$work/other" other-token
  echo "mcp serve: ${STORE_ACCOUNTS:-200} accounts x ${SESSIONS:-100} sessions"
  ROUND=store SESSIONS=${SESSIONS:-100} node "$here/event_streams.js" "$svc_port" "$svc_pid" "$tokens" other-token
  stop_service
}

ended_round() {
  local hung_port hung actions=ban,force-logout,delete,self-delete tokens="" ids="" cookies="" yt_tokens="" i
  hung_port=$(free_port)
  node "$here/fake_youtrack.js" "$hung_port" 0 & hung=$!
  wait_for "http://127.0.0.1:$hung_port/api/users/me"
  # The bench account is the administrator.
  export ORVANE_MCP_ADMIN_EMAIL=bench@example.com
  start_service "$orvane"
  unset ORVANE_MCP_ADMIN_EMAIL
  for i in 1 2 3 4; do
    sign_up "ended$i@example.com" "$work/jar$i" "ended-token-$i"
    bind_instance "$work/jar$i" "$hung_port" "perm:ended-$i"
    tokens+="${tokens:+,}ended-token-$i"
    yt_tokens+="${yt_tokens:+,}perm:ended-$i"
    cookies+="${cookies:+,}$(cookie_of "$work/jar$i")"
    ids+="${ids:+,}$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(
      "SELECT id FROM accounts WHERE email = ?", (sys.argv[2],)).fetchone()[0])' "$work/bench.db" "ended$i@example.com")"
  done
  # The hung listener takes the port over.
  kill "$hung"; wait "$hung" 2>/dev/null || true
  echo "mcp serve: accounts ended while each has an open event stream and a call on a YouTrack that never answers"
  ROUND=ended ACTIONS=$actions ACCOUNT_IDS=$ids COOKIES=$cookies YT_TOKENS=$yt_tokens HUNG_PORT=$hung_port \
    ADMIN_COOKIE=$(cookie_of "$jar") node "$here/event_streams.js" "$svc_port" "$svc_pid" "$tokens"
  stop_service
}

for round in ${ROUNDS:-hold}; do
  "${round}_round"
done
