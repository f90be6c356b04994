#!/usr/bin/env bash
# The service's open descriptors under only large and refused bodies (see
# refused_bodies.js): sampled at the start, every 10 s of DURATION (60) s of
# load, 1 s after it and 20 s after it.
# Usage: bench/refused_bodies.sh [path/to/orvane]   (default build/orvane)
# Environment: DURATION (60), CONCURRENCY (48), HELD (2: seconds a held body is held),
# HOLD (seconds to keep the service up after, to inspect it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
bench_node "$orvane" refused_bodies.js
