#!/usr/bin/env bash
# `mcp serve` with tool calls waiting on a YouTrack that never answers (a TCP
# listener that accepts and never answers):
#   - share: one account sends COUNT (1000) create_issue calls with a SIZE
#     (1 MiB) description; /healthz on new connections and another account's
#     call meanwhile, the answers to the calls past the account's share, and
#     the service's peak resident memory;
#   - drain: DRAIN_COUNT (200) calls over 4 accounts' sessions, then SIGTERM:
#     each call's answer, and when the service ended (and its exit status);
#   - alone: one account's ALONE_COUNT (300) get_current_user calls at once:
#     how many it may have in progress alone;
#   - fair: for each count of GREEDY (4 8 16), that many accounts one after
#     another each keep as many 4 MiB calls waiting as they are admitted and
#     150 small ones; meanwhile a new account's and an existing account's
#     1 KiB calls, a new /healthz, a /token refresh, and the service's peak
#     resident memory. GREEDY=100 is 100 accounts one after another, each
#     holding all it is admitted, then the new account's call;
#   - wave: WAVE_ACCOUNTS (4) accounts each send WAVE_COUNT (64) calls at
#     once on a YouTrack that answers in 2 s: how many are answered;
#   - trees: 2 accounts keep 4 MiB create_issue calls waiting, then 4 more
#     each send TREE_COUNT (8) 4 MiB tool calls of nested empty arrays at
#     once, three times: the answers, /healthz meanwhile and the peak
#     resident memory.
# ROUNDS picks them (default "share drain alone fair wave"; trees on demand).
# Usage: bench/account_share.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

# `accounts NAME FIRST LAST PORT`: signs up NAMEi@example.com for i from
# FIRST to LAST, each with the token NAME-i and its instance at PORT; prints
# the tokens, comma-separated.
accounts() {
  local i list=""
  for ((i = $2; i <= $3; i++)); do
    sign_up "$1$i@example.com" "$work/jar-$1$i" "$1-$i"
    bind_instance "$work/jar-$1$i" "$4"
    list+="${list:+,}$1-$i"
  done
  echo "$list"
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

# `fair_round COUNT`: COUNT greedy accounts (the first the bench account)
# on the hung YouTrack, and `other` on the live one.
fair_round() {
  fresh_service
  local tokens=$token i
  for ((i = 2; i <= $1; i++)); do
    sign_up "greedy$i@example.com" "$work/jar$i" "token-$i"
    bind_instance "$work/jar$i" "$hung_port"
    tokens+=",token-$i"
  done
  sign_up other@example.com "$work/other" other-token
  bind_instance "$work/other" "$live_port"
  kill "$hung"; wait "$hung" 2>/dev/null || true
  echo "mcp serve: $1 greedy accounts, one after another, on a YouTrack that never answers"
  node "$here/account_share.js" fair "$svc_port" "$svc_pid" "$hung_port" "$tokens" other-token "$work/bench.db" \
    "$live_port"
  echo "  the service's warnings:"
  sed -n 's/^.*\(WARN\|ERROR\)[^a-z]*\(.*\)$/\2/p' "$work/serve.log" | sed 's/ (.*//; s/ [a-z_]*=.*//' \
    | sort | uniq -c | sed 's/^/   /'
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
}

for round in ${ROUNDS:-share drain alone fair wave}; do
  if [ "$round" = fair ]; then
    for count in ${GREEDY:-4 8 16}; do
      fair_round "$count"
      rm -f "$work"/bench.db* "$work"/cookies "$work"/other "$work"/jar*
    done
    continue
  fi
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
      tokens=$token,$(accounts user 2 4 "$hung_port")
      kill "$hung"; wait "$hung" 2>/dev/null || true
      echo "mcp serve: ${DRAIN_COUNT:-200} calls over 4 accounts, then SIGTERM"
      COUNT=${DRAIN_COUNT:-200} node "$here/account_share.js" drain "$svc_port" "$svc_pid" "$hung_port" "$tokens"
      status=0; wait "$svc_pid" || status=$?
      echo "  exit status $status"
      ;;
    trees)
      waiting=$(accounts waiting 1 2 "$hung_port")
      senders=$(accounts trees 1 4 "$hung_port")
      kill "$hung"; wait "$hung" 2>/dev/null || true
      echo "mcp serve: 4 accounts sending 4 MiB bodies of nested empty arrays, 2 holding waiting 4 MiB calls"
      COUNT=${TREE_COUNT:-8} node "$here/account_share.js" trees "$svc_port" "$svc_pid" "$hung_port" "$senders" "$waiting"
      echo "  the service's warnings:"
      sed -n 's/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sed 's/ [a-z_]*=.*//' | sort | uniq -c | sed 's/^/   /'
      kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
      ;;
    wave)
      kill "$hung"; wait "$hung" 2>/dev/null || true
      slow_port=$(free_port)
      node "$here/fake_youtrack.js" "$slow_port" 2000 & pids+=($!)
      wait_for "http://127.0.0.1:$slow_port/api/users/me"
      tokens=$(accounts wave 1 "${WAVE_ACCOUNTS:-4}" "$slow_port")
      echo "mcp serve: ${WAVE_ACCOUNTS:-4} accounts each sending ${WAVE_COUNT:-64} calls at once, YouTrack answering in 2 s"
      COUNT=${WAVE_COUNT:-64} node "$here/account_share.js" wave "$svc_port" "$svc_pid" "$tokens"
      echo "  the service's warnings:"
      sed -n 's/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sed 's/ [a-z_]*=.*//' | sort | uniq -c | sed 's/^/   /'
      kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
      ;;
    alone)
      kill "$hung"; wait "$hung" 2>/dev/null || true
      echo "mcp serve: one account alone, ${ALONE_COUNT:-300} calls at once"
      COUNT=${ALONE_COUNT:-300} node "$here/account_share.js" alone "$svc_port" "$svc_pid" "$hung_port" "$token"
      kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
      ;;
  esac
  rm -f "$work"/bench.db* "$work"/cookies "$work"/other "$work"/jar*
done
