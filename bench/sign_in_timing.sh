#!/usr/bin/env bash
# How long `orvane mcp serve` takes to refuse a wrong password at /login, for
# real accounts and for addresses without one: TRIES (20) of each, in turns,
# with the median of each and their ratio (near 1 when the time tells nothing).
# Usage: bench/sign_in_timing.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
tries=${TRIES:-20}

source "$here/service.sh"
needs "$orvane"
start_service "$orvane"

# Ten wrong passwords lock an account, and a locked one is not hashed: the
# real tries go round three accounts.
for n in 2 3; do
  curl -fs -o /dev/null --data-urlencode "email=bench$n@example.com" --data-urlencode password=bench-password-1 \
    --data-urlencode password_confirm=bench-password-1 "$base/signup"
done
real_accounts=(bench@example.com bench2@example.com bench3@example.com)

sign_in() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --data-urlencode "email=$1" \
    --data-urlencode 'password=wrong password!' "$base/login"
}
for i in $(seq "$tries"); do
  sign_in "${real_accounts[$((i % 3))]}" >>"$work/real"
  sign_in "nobody$i@example.com" >>"$work/unknown"
done

python3 - "$work/real" "$work/unknown" <<'PY'
import statistics, sys
runs = {}
for name, path in (("real account", sys.argv[1]), ("unknown address", sys.argv[2])):
    rows = [line.split() for line in open(path)]
    statuses = {status for status, _ in rows}
    if statuses != {"401"}:
        sys.exit(f"{name}: unexpected statuses {sorted(statuses)}")
    ms = [float(seconds) * 1000 for _, seconds in rows]
    runs[name] = statistics.median(ms)
    print(f"{name:16} median {runs[name]:7.1f} ms   min {min(ms):7.1f}   max {max(ms):7.1f}   ({len(ms)} tries)")
print(f"unknown / real   {runs['unknown address'] / runs['real account']:.2f}")
PY
