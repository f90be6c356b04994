#!/usr/bin/env bash
# The nginx example of docs/deployment.md (only its port, certificate and
# upstream address changed to the bench's) in front of `mcp serve`, whose
# public base URL is the proxy's: the official MCP SDK client, authorized with
# an OAuth provider that drops its tokens on invalid_grant (as mcp-remote's
# does) through the proxy, its event stream open, meets an expired access
# token with 17, 30 and 50 calls at once (COUNTS), each ROUNDS (3) times, over
# HTTP/2 (PROTOCOL=http1.1 for HTTP/1.1); each call refreshes with the
# refresh token the client then held. Prints per round the calls answered,
# /token's answers and whether a call a second later was answered; exits 1
# when a call failed, the client dropped its tokens or was sent to sign in
# again. nginx is installed when missing (so run as root then).
# Usage: bench/nginx_refresh.sh [path/to/orvane] [path/to/deployment.md]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
docs=${2:-$here/../docs/deployment.md}

# The scratch directory, `pids`, `free_port`, `wait_for`, `bench_certificates`
# and `start_service`.
source "$here/service.sh"
needs "$orvane" node sqlite3
# nginx, and `start_front`.
source "$here/nginx.sh"
start_front "$orvane" "$docs"

verdict=0
NODE_EXTRA_CA_CERTS="$work/ca.crt" node "$here/nginx_refresh.mjs" "$public_base_url" "$work/bench.db" \
  "http://127.0.0.1:$yt_port" || verdict=$?
echo "  nginx's log of /token, /mcp and the metadata documents, by protocol and status:"
grep -E '"[A-Z]+ /(token|mcp|\.well-known)' "$work/nginx/logs/access.log" |
  awk '{ split($6, p, "?"); print $3, p[1], $2 }' | sort | uniq -c | sed 's/^/   /'
errors=$(grep -ci 'error' "$work/serve.log" || true)
echo "  the service's log lines naming an error: $errors"
{ grep -i 'error' "$work/serve.log" || true; } | cut -c1-300 | head -5 | sed 's/^/   /'
exit "$verdict"
