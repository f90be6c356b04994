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
# The rounds of calls whose YouTrack answers (bench/fake_youtrack.js) in a
# shape that a call must not hold whole, each on a fresh service with its
# accounts and a bystander account (bench/held_calls.js):
#   - unread: 100 get_issue of an 8 MiB description over 4 accounts, never read;
#   - replies: 4 get_issue of a 60 MiB description from each of 6 accounts;
#   - many: 4 get_issue from each of 6 accounts at once, three times, the
#     reply in SHAPE (escapes=2097152: a description of 2 MiB of escapes),
#     each call holding less than 16 MiB: the resident memory before, at the
#     peak and for 10 s after;
#   - endless: 1 get_issue from each of 6 accounts, its reply without end;
#   - paging: list_comments whose pages are always full (100 comments of 1 KiB);
#   - zeros, nested, skipped: one get_issue whose 30 MB reply holds a custom
#     field's value [0,0,...], or 20 MB of [[],[],...] in it or in a member
#     the record skips; the resident memory before and 10 s after;
#   - fields: 4 get_issue of an 8 MB reply with [0,0,...] from each of 6 accounts;
#   - pages: 20 list_comments at once, pages always full of 100 empty
#     comments, sign-ins timed before and meanwhile;
#   - parts: get_issue whose four lists never answer;
#   - slow: get_attachment of 25 MiB (a 35 MB answer) read at 0.3 MB/s;
#   - largest: get_attachment of each size of LARGEST_MIB ("20 24 26 27 28
#     30"), read at once, each on a fresh service: whole or cut, which bounds
#     the largest attachment an account alone may read, and the peak resident
#     memory of the call against the level before it and what it was charged;
#   - h2: 60 get_issue of an 8 MiB description on one HTTP/2 connection
#     through the nginx example of docs/deployment.md, never read (nginx is
#     installed when missing, so run as root then).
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

# `held_round ROUND SHAPE ACCOUNTS`: a fresh service whose ACCOUNTS accounts
# reach a stand-in answering in SHAPE. The bystander reaches a YouTrack of its
# own that answers plainly, as another account's would, so that what it meets
# is the service's latency, not the busy stand-in's; with no other accounts it
# makes the calls itself, on the stand-in.
held_round() {
  local round=$1 shape=$2 accounts=$3 yt by by_port tokens="" i
  yt_port=$(free_port)
  node "$here/fake_youtrack.js" "$yt_port" 0 "$shape" & yt=$!
  pids+=($yt)
  by=$yt by_port=$yt_port
  if [ "$accounts" != 0 ]; then
    by_port=$(free_port)
    node "$here/fake_youtrack.js" "$by_port" 0 & by=$!
    pids+=($by)
  fi
  start_service "$orvane"
  for i in $(seq "$accounts"); do
    sign_up "held$i@example.com" "$work/jar$i" "held-token-$i"
    tokens+="held-token-$i,"
  done
  for i in $(seq 0 "$accounts"); do
    local account_jar=$work/jar$i port=$yt_port
    [ "$i" = 0 ] && account_jar=$jar port=$by_port
    bind_instance "$account_jar" "$port"
  done
  [ "$accounts" = 0 ] && tokens="$token,"
  if [ -n "${PROXIED:-}" ]; then
    start_example_nginx "$here/../docs/deployment.md" "$svc_port"
    export PROXY_PORT=$proxy_port CA=$work/ca.crt
  fi
  echo "mcp serve, $round: YouTrack answering $shape"
  SERVE_LOG=$work/serve.log node "$here/held_calls.js" "$round" "$svc_port" "$svc_pid" "$tokens$token"
  kill "$svc_pid" "$yt" "$by" 2>/dev/null || true; wait "$svc_pid" "$yt" "$by" 2>/dev/null || true
  rm -f "$work"/bench.db*
}

for round in ${ROUNDS:-large small stdio}; do
  case $round in
    unread) held_round unread description=8388608 4 ;;
    replies) CALLS=4 held_round replies description=62914560 6 ;;
    many) CALLS=4 held_round many "${SHAPE:-escapes=2097152}" 6 ;;
    endless) CALLS=1 held_round replies endless 6 ;;
    paging) held_round paging full-pages=1024 0 ;;
    zeros) held_round junk zeros=31457280 0 ;;
    nested) held_round junk nested=20971520 0 ;;
    skipped) held_round junk skipped=20971520 0 ;;
    fields) CALLS=4 held_round replies zeros=8388608 6 ;;
    pages) CALLS=20 held_round pages empty-pages 0 ;;
    parts) held_round parts hang-parts 0 ;;
    slow) held_round slow attachment=26214400 0 ;;
    largest)
      # Logged at debug level: what each call was charged at most.
      for mib in ${LARGEST_MIB:-20 24 26 27 28 30}; do
        echo "attachment of $mib MiB"
        RATE=0 SERVICE_LOG_FILTER=warn,orvane_mcp::http=debug held_round slow "attachment=$((mib * 1048576))" 0
      done
      ;;
    h2) source "$here/nginx.sh"; PROXIED=1 held_round h2 description=8388608 1 ;;
    large) hosted_round "${COUNT:-64}" "${SIZE:-1048576}" ;;
    small) hosted_round "${HOSTED_SMALL:-900}" 16000 ;;
    stdio)
      echo "mcp stdio: ${STDIO_COUNT:-256} lines of ${STDIO_SIZE:-1048576} bytes"
      mkdir -p "$work/home"
      COUNT=${STDIO_COUNT:-256} SIZE=${STDIO_SIZE:-1048576} node "$here/hung_calls.js" stdio "$orvane" "$(free_port)" "$work/home"
      ;;
  esac
done
