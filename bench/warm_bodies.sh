#!/usr/bin/env bash
# Held bodies served warm from the mappings whole bodies left (see
# warm_bodies.js), each framing on a fresh `mcp serve`: ROUNDS (100) rounds
# of 8 whole 4 MiB POST /healthz, then 8 connections holding a body (a head
# declaring 4 MiB and one byte; chunked, 130 KiB). FRAMINGS picks them
# (default "length chunked").
# Usage: bench/warm_bodies.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" node

for framing in ${FRAMINGS:-length chunked}; do
  echo "$framing:"
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" && wait "$svc_pid" 2>/dev/null || true
  rm -f "$work"/bench.db*
  start_service "$orvane"
  FRAMING=$framing node "$here/warm_bodies.js" "$svc_port" "$svc_pid"
done
