#!/usr/bin/env bash
# A call given up is given up at YouTrack, over HTTP/2 as over HTTP/1.1:
# nginx (TLS, one port with http2 and one without) in front of a YouTrack
# stand-in that answers after 30 s. A get_current_user call is given up 1 s
# after it was sent, over `mcp stdio` (notifications/cancelled) and over
# `mcp serve` (notifications/cancelled, and the session's DELETE); for each,
# the status nginx logged for the call and how long after the cancel (499
# within a second or so: the call ended at nginx; 200 after ~29 s: it did not).
# The bench's CA goes into the system store (update-ca-certificates, so run
# as root; it is removed again on exit). nginx is installed when missing.
# Usage: bench/h2_cancel.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}

[ "$(id -u)" = 0 ] || { echo "run as root: the bench's CA goes into the system store" >&2; exit 1; }

# The scratch directory, `pids`, `free_port`, `wait_for` and `start_service`.
source "$here/service.sh"
needs "$orvane" node
# The bench CA, trusted, and the certificate of 127.0.0.1.
source "$here/bench_ca.sh"
# nginx, and `start_nginx`.
source "$here/nginx.sh"

start_slow_youtrack

h2_port=$(free_port)
h1_port=$(free_port)
start_nginx "
  access_log off;
  server {
    listen 127.0.0.1:$h2_port ssl http2;
    listen 127.0.0.1:$h1_port ssl;
    ssl_certificate $work/yt.crt;
    ssl_certificate_key $work/yt.key;
    access_log $work/nginx/logs/access.log timed;
    location / {
      proxy_pass http://127.0.0.1:$yt_port;
      proxy_read_timeout 60s;
    }
  }" "https://127.0.0.1:$h2_port/delay?ms=0"
log=$work/nginx/logs/access.log

# `measure NAME CMD...`: runs CMD, which gives up a call and prints the moment;
# then waits up to 35 s for nginx to log the call and shows how it ended.
measure() {
  local name=$1 lines moment line
  shift
  lines=$(wc -l <"$log")
  moment=$("$@" | tail -1)
  for _ in $(seq 350); do
    line=$(tail -n +"$((lines + 1))" "$log" | grep -m1 '/api/users/me' || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  if [ -z "$line" ]; then printf '  %-40s nothing logged in 35 s\n' "$name"; return; fi
  read -r at status protocol took _ <<<"$line"
  printf '  %-40s %s %s, logged %.2f s after the cancel (request time %s s)\n' \
    "$name" "$protocol" "$status" "$(echo "$at - $moment" | bc -l)" "$took"
}

mkdir -p "$work/home"
start_service "$orvane"
echo "a call given up 1 s after it was sent, YouTrack answering after 30 s"
for port in "$h2_port" "$h1_port"; do
  upstream="https://127.0.0.1:$port"
  curl -fs "http://127.0.0.1:$yt_port/delay?ms=0"
  curl -fs -o /dev/null -c "$jar" -b "$jar" --data-urlencode "base_url=$upstream" \
    --data-urlencode token=perm:bench "$base/instance"
  curl -fs "http://127.0.0.1:$yt_port/delay?ms=30000"
  measure "mcp stdio, notifications/cancelled" node "$here/cancel_calls.js" stdio "$orvane" "$upstream" "$work/home"
  measure "mcp serve, notifications/cancelled" node "$here/cancel_calls.js" hosted "$svc_port" "$token" notify
  measure "mcp serve, DELETE of the session" node "$here/cancel_calls.js" hosted "$svc_port" "$token" delete
done
