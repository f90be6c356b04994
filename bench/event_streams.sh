#!/usr/bin/env bash
# Event streams held open against `mcp serve` (see event_streams.js):
# ACCOUNTS (10) accounts each open SESSIONS (100) sessions, each with a
# GET /mcp event stream held open; meanwhile /healthz, a sign-in, a /token
# refresh and another account's tool call; then the client closes its
# streams, and the bench times a new connection's answer, a new stream of an
# account that was at its share, and the service's descriptors coming back;
# last, a client writes FLOOD_MB (300) MB into its open stream's connection:
# whether the stream ends, and the CPU time the service spends meanwhile.
# Usage: bench/event_streams.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

live_port=$(free_port)
node "$here/fake_youtrack.js" "$live_port" 0 & pids+=($!)
wait_for "http://127.0.0.1:$live_port/api/users/me"
start_service "$orvane"
tokens=$token
for ((i = 2; i <= ${ACCOUNTS:-10}; i++)); do
  sign_up "streamer$i@example.com" "$work/jar$i" "token-$i"
  tokens+=",token-$i"
done
sign_up other@example.com "$work/other" other-token
curl -fs -o /dev/null -c "$work/other" -b "$work/other" --data-urlencode "base_url=http://127.0.0.1:$live_port" \
  --data-urlencode token=perm:bench "$base/instance"
echo "mcp serve: ${ACCOUNTS:-10} accounts x ${SESSIONS:-100} sessions, each with an event stream held open"
CLK_TCK=$(getconf CLK_TCK) SESSIONS=${SESSIONS:-100} node "$here/event_streams.js" "$svc_port" "$svc_pid" "$tokens" other-token other@example.com
echo "  the service's warnings:"
sed -n 's/^.*WARN[^a-z]*\(.*\)$/\1/p' "$work/serve.log" | sed 's/ bound=.*//' | sort | uniq -c | sed 's/^/   /'
