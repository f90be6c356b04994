#!/usr/bin/env bash
# The CPU `mcp serve` spends reading 4 MiB request bodies (see
# reading_cost.js), measured from /proc of the service. Run it against two
# builds to compare them.
# Usage: bench/reading_cost.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}

source "$here/service.sh"
bench_node "$orvane" reading_cost.js
