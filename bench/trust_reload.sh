#!/usr/bin/env bash
# A CA added to and removed from the system store while `mcp serve` runs:
# how long until binding a URL it signed (the /instance form, which connects
# to check the token) is accepted, then refused. The CA is made for the run
# and goes into the system store with update-ca-certificates, so run as root;
# it is removed again on exit.
# Usage: bench/trust_reload.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
[ "$(id -u)" = 0 ] || { echo "run as root: the bench's CA goes into the system store" >&2; exit 1; }

# The scratch directory, `pids`, `free_port`, `wait_for`, `bench_certificates` and `start_service`.
source "$here/service.sh"
needs "$orvane" node openssl update-ca-certificates
anchor=/usr/local/share/ca-certificates/orvane-reload-$$.crt
trap 'rm -f "$anchor"; update-ca-certificates --fresh >/dev/null 2>&1; cleanup' EXIT

bench_certificates "orvane reload CA"

http_port=$(free_port)
https_port=$(free_port)
node "$here/tls_youtrack.js" "$http_port" "$https_port" "$work/yt.crt" "$work/yt.key" 1 &
pids+=($!)
wait_for "http://127.0.0.1:$http_port/stats"
start_service "$orvane"

# "bound" when the form saved the instance and reached it, "refused" otherwise.
bind() {
  curl -fs -c "$jar" -b "$jar" --data-urlencode "base_url=https://127.0.0.1:$https_port" \
    --data-urlencode token=perm:bench "$base/instance" | grep -q 'Saved and connected as' && echo bound || echo refused
}
# Seconds until bind answers $1, trying every 0.1 s for at most 10 s.
until_bind() {
  local start=$(date +%s.%N)
  for _ in $(seq 100); do
    if [ "$(bind)" = "$1" ]; then echo "$(date +%s.%N) - $start" | bc; return; fi
    sleep 0.1
  done
  echo "never ($1 not seen in 10 s)"
}

echo "before the CA is added: $(bind)"
cp "$work/ca.crt" "$anchor"
update-ca-certificates >/dev/null 2>&1
printf '  CA added:   bound after %s s\n' "$(until_bind bound)"
bound=0
for _ in $(seq 10); do [ "$(bind)" = bound ] && bound=$((bound + 1)); done
echo "  10 more bindings, each on a new connection, the store unchanged: $bound bound"
rm -f "$anchor"
update-ca-certificates --fresh >/dev/null 2>&1
printf '  CA removed: refused after %s s\n' "$(until_bind refused)"
grep -i 'certificates' "$work/serve.log" | head -3 || true
