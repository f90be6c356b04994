#!/usr/bin/env bash
# Bodies that hold the service's room without finishing (see held_bodies.js),
# each scenario on a fresh `mcp serve`: 1,000 chunked 4 MB POST /mcp held one
# chunk short of their end, without a token and with one; 32 heads declaring
# 4 MiB that send nothing; 32 event streams carrying 4 MiB bodies; 900
# unfinished heads of 15,000 empty fields and 300 whole ones declaring 4 MiB.
# SCENARIOS picks them (default "anonymous token heads streams fields").
# Usage: bench/held_bodies.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

fresh_service() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" && wait "$svc_pid" 2>/dev/null || true
  rm -f "$work"/bench.db*
  start_service "$orvane"
  sign_up other@example.com "$work/other-cookies" other-access-token
}

for scenario in ${SCENARIOS:-anonymous token heads streams fields}; do
  echo "$scenario:"
  fresh_service
  case $scenario in
    anonymous) SCENARIO=chunked AUTH=none node "$here/held_bodies.js" "$svc_port" "$token" "$svc_pid" other-access-token ;;
    token) SCENARIO=chunked AUTH=token node "$here/held_bodies.js" "$svc_port" "$token" "$svc_pid" other-access-token ;;
    fields) SCENARIO=fields COUNT=${COUNT:-900} node "$here/held_bodies.js" "$svc_port" "$token" "$svc_pid" other-access-token ;;
    *) SCENARIO=$scenario node "$here/held_bodies.js" "$svc_port" "$token" "$svc_pid" other-access-token ;;
  esac
done
