#!/usr/bin/env bash
# `orvane list` of ISSUES issues over HTTPS (all its requests on one
# keep-alive connection) beside one keep-alive curl sending the same
# requests, the two run in turns ROUNDS times: the median and best wall time
# of each, the ratio of the medians, and the requests and connections of one
# list. The CA is made for the run and put in the system store
# (update-ca-certificates, so run as root); it is removed again on exit.
# Usage: bench/list_https.sh [path/to/orvane]   (default build/orvane)
# Environment: ISSUES (250), ROUNDS (15).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
issues=${ISSUES:-250}
rounds=${ROUNDS:-15}
[ "$(id -u)" = 0 ] || { echo "run as root: the bench's CA goes into the system store" >&2; exit 1; }

# The scratch directory, `pids`, `free_port` and `wait_for`.
source "$here/service.sh"
needs "$orvane" node curl bc
# The bench CA, trusted, the certificate of 127.0.0.1 and `start_tls_youtrack`.
source "$here/bench_ca.sh"

start_tls_youtrack "$issues"

printf 'url: https://127.0.0.1:%s\ntoken: perm:bench\n' "$https_port" >"$work/config.yaml"
list() { "$orvane" --config "$work/config.yaml" list --json >/dev/null; }
curl -fs "$control/reset" >/dev/null
list
connections=$(node -e "console.log(JSON.parse(process.argv[1]).https)" "$(curl -fs "$control/stats")")
# The same targets for curl, one config: curl keeps its connection between them.
curl -fs "$control/journal" | while read -r target; do
  [ -n "$target" ] && printf 'url = "https://127.0.0.1:%s%s"\noutput = /dev/null\n' "$https_port" "$target"
done >"$work/list.curl"
requests=$(grep -c '^url' "$work/list.curl")
replay() { curl -s -g -H 'Authorization: Bearer perm:bench' -K "$work/list.curl"; }

seconds() { local start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

list_times=() curl_times=()
for _ in $(seq "$rounds"); do
  list_times+=("$(seconds list)")
  curl_times+=("$(seconds replay)")
done
echo "list of $issues issues over https: $requests requests on $connections connection(s), $rounds rounds"
printf '  %-16s median %.3f s, best %.3f s\n' "orvane list" "$(median "${list_times[@]}")" "$(best "${list_times[@]}")" \
  "keep-alive curl" "$(median "${curl_times[@]}")" "$(best "${curl_times[@]}")"
printf '  list / curl      %.2f (medians), %.2f (bests)\n' \
  "$(echo "$(median "${list_times[@]}") / $(median "${curl_times[@]}")" | bc -l)" \
  "$(echo "$(best "${list_times[@]}") / $(best "${curl_times[@]}")" | bc -l)"
