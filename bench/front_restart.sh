#!/usr/bin/env bash
# The nginx example of docs/deployment.md (only its ports, certificate and
# upstream address changed to the bench's) in front of `mcp serve`, restarted
# as `systemctl restart` does while the official MCP SDK client makes calls
# through it (bench/front_restart.mjs): SIGTERM while calls run and two are
# held at YouTrack past the drain, the access tokens expired while it is
# down, and the service started again on its port and database 2 s after it
# exited. Prints what the client and the probes of each location were
# answered before, in between and after, and what the service itself answered
# a connection during its drain; exits 1 when an answer in between was HTML or
# not one to come back after, or the client lost its sign-in. nginx is
# installed when missing (so run as root then).
# Usage: bench/front_restart.sh [path/to/orvane] [path/to/deployment.md]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
docs=${2:-$here/../docs/deployment.md}

# The scratch directory and its processes, and `launch_service`; then nginx,
# the service and YouTrack's stand-in.
source "$here/service.sh"
needs "$orvane" node sqlite3
source "$here/nginx.sh"
start_front "$orvane" "$docs"

signals="$work/signals"
mkdir "$signals"
NODE_EXTRA_CA_CERTS="$work/ca.crt" node "$here/front_restart.mjs" "$public_base_url" "$work/bench.db" \
  "http://127.0.0.1:$yt_port" "$svc_port" "$signals" &
client=$!
pids+=($client)

for _ in $(seq 600); do [ -e "$signals/ready" ] || ! kill -0 "$client" 2>/dev/null && break; sleep 0.1; done
[ -e "$signals/ready" ] || { wait "$client" || true; echo "the client did not start its calls" >&2; exit 1; }
kill -TERM "$svc_pid"
touch "$signals/stopping"
status=0; wait "$svc_pid" || status=$?
[ "$status" -eq 0 ] || { echo "the service exited with $status on SIGTERM" >&2; exit 1; }
touch "$signals/exited"
sqlite3 -cmd '.timeout 10000' "$work/bench.db" \
  "UPDATE access_tokens SET expires_at = CAST(strftime('%s', 'now') AS INTEGER) - 1"
sleep 2
launch_service "$orvane"
touch "$signals/back"

verdict=0
wait "$client" || verdict=$?
echo "  nginx's log, by path and status:"
awk '{ split($6, p, "?"); print p[1], $2 }' "$work/nginx/logs/access.log" | sort | uniq -c | sed 's/^/   /'
echo "  nginx's error log: $(grep -c '\[error\]' "$work/nginx/logs/error.log" || true) errors"
{ grep '\[error\]' "$work/nginx/logs/error.log" || true; } | sed 's/^[0-9/: ]*\[error\] [0-9#]*: \*[0-9]* //; s/, client:.*//' |
  sort | uniq -c | sort -rn | head -5 | sed 's/^/   /'
echo "  the service's log lines naming an error: $(grep -ci 'error' "$work/serve.log" || true)"
exit "$verdict"
