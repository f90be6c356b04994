#!/usr/bin/env bash
# How soon an event stream's head reaches curl through the nginx example of
# docs/deployment.md (taken from the page, as bench/nginx_example.sh does),
# over HTTP/2 and HTTP/1.1, and from `mcp serve` directly: RUNS (5) GET /mcp
# of one session each way, each given 3 s, printing the time to the first
# byte of each. Exits 1 when a head over HTTP/2 took 1 s or more. nginx is
# installed when missing (so run as root then).
# Usage: bench/nginx_event_stream.sh [path/to/orvane] [path/to/deployment.md]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
docs=${2:-$here/../docs/deployment.md}

# The scratch directory, `pids`, `free_port`, `wait_for`, `bench_certificates`
# and `start_service`.
source "$here/service.sh"
needs "$orvane" curl
# nginx, and `start_example_nginx`.
source "$here/nginx.sh"

start_service "$orvane"
start_example_nginx "$docs" "$svc_port"
proxied="https://127.0.0.1:$proxy_port"

# `open_session BASE CURL_ARGS...`: the id of a new MCP session of the bench's account.
open_session() {
  curl -fsS "${@:2}" -D - -o /dev/null -H 'content-type: application/json' \
    -H 'accept: application/json, text/event-stream' -H "authorization: Bearer $token" \
    --data '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    "$1/mcp" | tr -d '\r' | sed -n 's/^mcp-session-id: *//Ip'
}

verdict=0
# `heads NAME BASE CURL_ARGS...`: RUNS streams of one session opened through
# BASE, each cut after 3 s; prints the protocol, status and the time to the
# head's first byte of each.
heads() {
  local name=$1 base=$2 session times=() line
  shift 2
  session=$(open_session "$base" "$@")
  [ -n "$session" ] || { echo "  $name: no session opened" >&2; exit 1; }
  for _ in $(seq "${RUNS:-5}"); do
    line=$(curl -sS -N "$@" --max-time 3 -o /dev/null -w '%{http_version} %{http_code} %{time_starttransfer}' \
      -H 'accept: text/event-stream' -H "authorization: Bearer $token" -H "mcp-session-id: $session" \
      "$base/mcp" 2>/dev/null || true)
    times+=("$line")
  done
  echo "  $name (protocol, status, seconds to the head):"
  printf '    %s\n' "${times[@]}"
  if [ "$name" = "through nginx over HTTP/2" ]; then
    for line in "${times[@]}"; do
      awk '{ exit !($1 == "2" && $2 == "200" && $3 < 1) }' <<<"$line" || verdict=1
    done
  fi
}

echo "an event stream's head, ${RUNS:-5} GET /mcp each way"
heads "through nginx over HTTP/2" "$proxied" --http2 --cacert "$work/ca.crt"
heads "through nginx over HTTP/1.1" "$proxied" --http1.1 --cacert "$work/ca.crt"
heads "directly" "$base"
exit "$verdict"
