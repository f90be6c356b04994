#!/usr/bin/env bash
# The nginx example of docs/deployment.md, taken from the page itself (only its
# port, certificate and upstream address changed to the bench's), in front of
# `mcp serve` and a YouTrack stand-in that hangs: one MCP client's COUNT (200,
# an account's share) get_issue calls at once over HTTP/2, on one connection
# beside its event stream, then the cancellation of one of them. Prints how many calls reached
# the service, how the others were answered, and whether YouTrack saw the
# cancelled call's request dropped (and not sent again) while the others' were
# sent again after their attempt timed out; exits 1 when a call did not reach
# the service or the cancelled one was not dropped. nginx is installed when
# missing (so run as root then).
# Usage: bench/nginx_example.sh [path/to/orvane] [path/to/deployment.md]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
docs=${2:-$here/../docs/deployment.md}

# The scratch directory, `pids`, `free_port`, `wait_for`, `bench_certificates`
# and `start_service`.
source "$here/service.sh"
needs "$orvane" node
# nginx, and `start_nginx`.
source "$here/nginx.sh"

start_slow_youtrack
start_service "$orvane"
curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=http://127.0.0.1:$yt_port" \
  --data-urlencode token=perm:bench "$base/instance"
# Longer than the bench: every attempt waits for its 10 s timeout.
curl -fs "http://127.0.0.1:$yt_port/delay?ms=600000"

start_example_nginx "$docs" "$svc_port"
port=$proxy_port

echo "the nginx example of $(basename "$docs"): one client's ${COUNT:-200} calls at once over HTTP/2"
verdict=0
node "$here/nginx_example.js" "https://127.0.0.1:$port" "$work/ca.crt" "$token" "$yt_port" || verdict=$?
sleep 1  # for nginx to log the calls that the client's close ended
echo "  nginx's log of /mcp, by protocol and status:"
grep '"[A-Z]* /mcp ' "$work/nginx/logs/access.log" | awk '{ print $3, $2 }' | sort | uniq -c | sed 's/^/   /'
exit "$verdict"
