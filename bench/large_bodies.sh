#!/usr/bin/env bash
# Memory and /healthz latency of `orvane mcp serve` while it is sent large
# JSON bodies: ROUNDS (3) rounds of COUNT (16) authenticated POSTs to /mcp
# at once, each SIZE bytes (4 MiB) of [1,1,...] (SHAPE=call: a tools/call
# holding that array).
# Usage: bench/large_bodies.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}

source "$here/service.sh"
bench_node "$orvane" large_bodies.js
