#!/usr/bin/env bash
# Both servers on a YouTrack whose every request fails at once:
#   - RUNS runs of `mcp stdio` with initialize and STDIO_CALLS get_issue calls
#     against a closed port: each must exit 0 with every call answered;
#   - RUNS runs with HTTPS_CALLS get_issue calls over HTTPS to a port that
#     answers each connection in plain HTTP: the wall time of each, which must
#     end with every call answered by its handshake's error, none cut by the
#     end of the input's grace (10 s);
#   - `mcp serve` with SERVE_CALLS tool calls on an instance that resets every
#     connection at once, then on one that answers 500 at once (and with
#     DELETING=1 a third round on the resetting one, deleting sessions while
#     their calls run): every answer JSON with its id (or 404 once its
#     session was deleted), the service healthy after, exit 0 on SIGTERM.
# Usage: bench/failing_upstream.sh [path/to/orvane]   (default build/orvane)
# Environment: RUNS (15), STDIO_CALLS (50), HTTPS_CALLS (300), SERVE_CALLS (1500),
# CONCURRENCY (300), SESSIONS (10), DELETING (0).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
runs=${RUNS:-15}
stdio_calls=${STDIO_CALLS:-50}
https_calls=${HTTPS_CALLS:-300}
serve_calls=${SERVE_CALLS:-1500}
concurrency=${CONCURRENCY:-300}
sessions=${SESSIONS:-10}
deleting=${DELETING:-0}

# The scratch directory, `pids`, `free_port` and `wait_for`.
source "$here/service.sh"
needs "$orvane" node
failed=0

export ORVANE_MCP_MASTER_KEY=$(head -c 32 /dev/urandom | base64)
export ORVANE_MCP_SESSION_KEY=$(head -c 32 /dev/urandom | base64)

echo "mcp stdio: $runs runs of initialize + $stdio_calls get_issue calls against a closed port"
closed=$(free_port)
# The handshake and $1 get_issue calls.
stdio_input() {
  echo '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"failing","version":"1"}}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  for id in $(seq "$1"); do
    echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"tools/call\",\"params\":{\"name\":\"get_issue\",\"arguments\":{\"issue_id\":\"X-$id\"}}}"
  done
}
stdio_input "$stdio_calls" >"$work/stdio.in"
mkdir -p "$work/home"
for run in $(seq "$runs"); do
  env -i PATH=/usr/bin:/bin HOME="$work/home" YOUTRACK_BASE_URL="http://127.0.0.1:$closed" YOUTRACK_TOKEN=t \
    "$orvane" mcp stdio <"$work/stdio.in" >"$work/stdio.out" 2>/dev/null
  status=$?
  answered=$(grep -c '"id":[1-9]' "$work/stdio.out")
  echo "  run $run: exit $status, $answered of $stdio_calls calls answered"
  [ "$status" = 0 ] && [ "$answered" = "$stdio_calls" ] || failed=1
done

echo "mcp stdio: $runs runs of initialize + $https_calls get_issue calls over HTTPS to a port answering plain HTTP"
plain_port=$(free_port)
node "$here/failing_youtrack.js" plain "$plain_port" & pids+=($!)
stdio_input "$https_calls" >"$work/https.in"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$plain_port") 2>/dev/null && break; sleep 0.1; done
for run in $(seq "$runs"); do
  started=$EPOCHREALTIME
  env -i PATH=/usr/bin:/bin HOME="$work/home" YOUTRACK_BASE_URL="https://127.0.0.1:$plain_port" YOUTRACK_TOKEN=t \
    "$orvane" mcp stdio <"$work/https.in" >"$work/https.out" 2>/dev/null
  status=$?
  took=$(awk "BEGIN { printf \"%.2f\", $EPOCHREALTIME - $started }")
  failed_handshake=$(grep -c 'SSL connect error' "$work/https.out")
  echo "  run $run: exit $status in $took s, $failed_handshake of $https_calls calls answered by the handshake error"
  [ "$status" = 0 ] && [ "$failed_handshake" = "$https_calls" ] || failed=1
done

serve_round() {
  local mode=$1 deleting=$2
  local yt_port svc_port base db jar svc alive status
  yt_port=$(free_port)
  node "$here/failing_youtrack.js" "$mode" "$yt_port" & pids+=($!)
  svc_port=$(free_port)
  base="http://127.0.0.1:$svc_port"
  db="$work/serve-$mode-$deleting.db"
  LOG_FILTER=error "$orvane" mcp serve --bind-addr "127.0.0.1:$svc_port" --public-base-url "$base" \
    --database-url "sqlite://$db" --upstream-allow 127.0.0.0/8 2>"$work/serve.log" &
  svc=$!
  wait_for "$base/healthz"
  jar="$work/cookies-$mode-$deleting"
  curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode email=failing@example.com \
    --data-urlencode password=failing-password-1 --data-urlencode password_confirm=failing-password-1 "$base/signup"
  curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=http://127.0.0.1:$yt_port" \
    --data-urlencode token=perm:failing "$base/instance"
  python3 - "$db" failing-access-token <<'PY'
import hashlib, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(time.time())
account = db.execute("SELECT id FROM accounts WHERE email = 'failing@example.com'").fetchone()[0]
db.execute("INSERT INTO oauth_clients (client_id, redirect_uris, created_at) VALUES ('failing', '[]', ?)", (now,))
db.execute("INSERT INTO access_tokens (token_hash, client_id, account_id, scope, expires_at) VALUES (?, 'failing', ?, 'offline_access', ?)",
           (hashlib.sha256(sys.argv[2].encode()).hexdigest(), account, now + 3600))
db.commit()
PY
  node "$here/failing_calls.js" "$svc_port" failing-access-token "$serve_calls" "$concurrency" "$sessions" "$deleting" || failed=1
  alive=$(curl -fs "$base/healthz" || echo "no answer")
  kill -TERM "$svc"
  wait "$svc"
  status=$?
  echo "  /healthz after the calls: $alive; exit on SIGTERM: $status"
  [ "$alive" = ok ] && [ "$status" = 0 ] || failed=1
}

echo "mcp serve: $serve_calls tool calls on a YouTrack that resets every connection at once"
serve_round reset 0
echo "mcp serve: $serve_calls tool calls on a YouTrack that answers 500 at once"
serve_round 500 0
if [ "$deleting" = 1 ]; then
  echo "mcp serve: $serve_calls tool calls on the resetting YouTrack, sessions deleted while their calls run"
  serve_round reset 1
fi
[ "$failed" = 0 ] && echo "all as expected" || echo "FAILED"
exit "$failed"
