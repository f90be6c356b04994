#!/usr/bin/env bash
# `mcp serve` with tool calls waiting on a YouTrack that never answers (a TCP
# listener that accepts and never answers):
#   - share: one account sends COUNT (1000) create_issue calls with a SIZE
#     (1 MiB) description; /healthz on new connections and another account's
#     call meanwhile, the answers to the calls past the account's share, and
#     the service's peak resident memory;
#   - drain: DRAIN_COUNT (200) calls over 4 accounts' sessions, then SIGTERM:
#     each call's answer, and when the service ended (and its exit status).
# ROUNDS picks them (default "share drain").
# Usage: bench/account_share.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

# `bind_instance JAR PORT`: the account of JAR calls the YouTrack at PORT.
bind_instance() {
  curl -fs -o /dev/null -c "$1" -b "$1" --data-urlencode "base_url=http://127.0.0.1:$2" \
    --data-urlencode token=perm:bench "$base/instance"
}

# A fresh service; the accounts' instances are saved while YouTrack stand-ins
# answer (the save checks the token): `hung_port`'s then leaves its port to
# the hung listener, `live_port`'s goes on answering.
fresh_service() {
  hung_port=$(free_port)
  live_port=$(free_port)
  node "$here/fake_youtrack.js" "$hung_port" 0 & hung=$!
  node "$here/fake_youtrack.js" "$live_port" 0 & pids+=($!)
  wait_for "http://127.0.0.1:$hung_port/api/users/me"
  wait_for "http://127.0.0.1:$live_port/api/users/me"
  start_service "$orvane"
  bind_instance "$jar" "$hung_port"
}

for round in ${ROUNDS:-share drain}; do
  fresh_service
  case $round in
    share)
      sign_up other@example.com "$work/other" other-token
      bind_instance "$work/other" "$live_port"
      kill "$hung"; wait "$hung" 2>/dev/null || true
      echo "mcp serve: one account's ${COUNT:-1000} calls of ${SIZE:-1048576} bytes"
      COUNT=${COUNT:-1000} SIZE=${SIZE:-1048576} node "$here/account_share.js" share "$svc_port" "$svc_pid" \
        "$hung_port" "$token" other-token
      echo "  the service's warnings:"
      sed -n 's/.*"message":"\([^"]*\)".*/\1/p; s/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sort | uniq -c | sed 's/^/   /'
      kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
      ;;
    drain)
      tokens=$token
      for i in 2 3 4; do
        sign_up "user$i@example.com" "$work/jar$i" "token-$i"
        bind_instance "$work/jar$i" "$hung_port"
        tokens+=",token-$i"
      done
      kill "$hung"; wait "$hung" 2>/dev/null || true
      echo "mcp serve: ${DRAIN_COUNT:-200} calls over 4 accounts, then SIGTERM"
      COUNT=${DRAIN_COUNT:-200} node "$here/account_share.js" drain "$svc_port" "$svc_pid" "$hung_port" "$tokens"
      status=0; wait "$svc_pid" || status=$?
      echo "  exit status $status"
      ;;
  esac
  rm -f "$work"/bench.db* "$work"/cookies "$work"/other "$work"/jar*
done
