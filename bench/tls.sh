#!/usr/bin/env bash
# HTTPS beside HTTP on a local YouTrack stand-in that serves TLS with a CA
# made for the run and added to the system store (update-ca-certificates, so
# run as root; the CA is removed again on exit):
#   - CALLS concurrent search_issues over `mcp stdio`, each making TOP + 1
#     requests, over HTTP and over HTTPS in the same run: wall times, the
#     HTTPS/HTTP ratio and the connections each opened; beside them CALLS
#     keep-alive curl processes replaying one call's requests over HTTPS;
#   - `list` over HTTPS (one connection) beside one keep-alive curl replaying
#     its requests;
#   - `mcp serve` with two accounts on that YouTrack: the latency of A's calls
#     one after another, alone and while B's CALLS_B calls run at once, each
#     opening a new TLS connection.
# Usage: bench/tls.sh [path/to/orvane]   (default build/orvane)
# Environment: CALLS (50), TOP (250), ROUNDS (3: the best round is shown),
# CALLS_B (200).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
calls=${CALLS:-50}
top=${TOP:-250}
rounds=${ROUNDS:-3}
calls_b=${CALLS_B:-200}

[ "$(id -u)" = 0 ] || { echo "run as root: the bench's CA goes into the system store" >&2; exit 1; }

# The scratch directory, `pids`, `free_port` and `wait_for`.
source "$here/service.sh"
needs "$orvane" node
# The bench CA, trusted, the certificate of 127.0.0.1 and `start_tls_youtrack`.
source "$here/bench_ca.sh"

start_tls_youtrack "$top"
mkdir -p "$work/home"

# A curl config replaying the HTTPS targets journaled since the last reset.
replay_config() {
  curl -fs "$control/journal" | while read -r target; do
    [ -n "$target" ] && printf 'url = "https://127.0.0.1:%s%s"\noutput = /dev/null\n' "$https_port" "$target"
  done
}
elapsed() { local start=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $start" | bc; }
curl_replay() {
  for _ in $(seq "$1"); do curl -s -g -H 'Authorization: Bearer perm:bench' -K "$2" & done
  wait
}
field() { node -e "console.log(JSON.parse(process.argv[1]).$2)" "$1"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# One call's requests, for curl to replay.
curl -fs "$control/reset" >/dev/null
node "$here/search_calls.js" "$orvane" "https://127.0.0.1:$https_port" 1 "$top" "$work/home" >/dev/null
replay_config >"$work/search.curl"
requests=$(grep -c '^url' "$work/search.curl")

echo "$calls concurrent search_issues over mcp stdio, $requests requests each (best of $rounds rounds)"
https_times=() http_times=() curl_times=()
for round in $(seq "$rounds"); do
  curl -fs "$control/reset" >/dev/null
  out=$(node "$here/search_calls.js" "$orvane" "https://127.0.0.1:$https_port" "$calls" "$top" "$work/home")
  https_times+=("$(field "$out" wall)")
  https_failed=$(field "$out" failed)
  https_connections=$(field "$(curl -fs "$control/stats")" https)
  curl -fs "$control/reset" >/dev/null
  out=$(node "$here/search_calls.js" "$orvane" "http://127.0.0.1:$http_port" "$calls" "$top" "$work/home")
  http_times+=("$(field "$out" wall)")
  http_failed=$(field "$out" failed)
  http_connections=$(($(field "$(curl -fs "$control/stats")" http) - 1))  # less the /stats request's
  curl_times+=("$(elapsed curl_replay "$calls" "$work/search.curl")")
  printf '  round %s: https %.2f s (%s failed, %s connections), http %.2f s (%s failed, %s connections), curl %.2f s\n' \
    "$round" "${https_times[-1]}" "$https_failed" "$https_connections" "${http_times[-1]}" "$http_failed" \
    "$http_connections" "${curl_times[-1]}"
done
h=$(best "${https_times[@]}") p=$(best "${http_times[@]}") c=$(best "${curl_times[@]}")
printf '  %-34s %8.2f s\n' "mcp stdio over https" "$h" "mcp stdio over http" "$p" "$calls keep-alive curl over https" "$c"
printf '  %-34s %8.2f\n' "https / http" "$(echo "$h / $p" | bc -l)" "https / curl" "$(echo "$h / $c" | bc -l)"

echo "list over https, one connection, beside one keep-alive curl (best of $rounds rounds)"
printf 'url: https://127.0.0.1:%s\ntoken: perm:bench\n' "$https_port" >"$work/config.yaml"
curl -fs "$control/reset" >/dev/null
"$orvane" --config "$work/config.yaml" list --json >/dev/null
replay_config >"$work/list.curl"
list_times=() list_curl_times=()
for round in $(seq "$rounds"); do
  list_times+=("$(elapsed "$orvane" --config "$work/config.yaml" list --json)")
  list_curl_times+=("$(elapsed curl_replay 1 "$work/list.curl")")
done
l=$(best "${list_times[@]}") lc=$(best "${list_curl_times[@]}")
printf '  %-34s %8.3f s\n' "list ($(grep -c '^url' "$work/list.curl") requests)" "$l" "keep-alive curl" "$lc"
printf '  %-34s %8.2f\n' "list / curl" "$(echo "$l / $lc" | bc -l)"

echo "mcp serve: account A's calls one after another, alone and while account B's $calls_b calls run at once"
start_service "$orvane"
jar_b="$work/cookies-b"
curl -fs -o /dev/null -c "$jar_b" -b "$jar_b" --data-urlencode email=other@example.com \
  --data-urlencode password=bench-password-1 --data-urlencode password_confirm=bench-password-1 "$base/signup"
python3 - "$work/bench.db" other-access-token <<'PY'
import hashlib, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(time.time())
account = db.execute("SELECT id FROM accounts WHERE email = 'other@example.com'").fetchone()[0]
db.execute("INSERT INTO access_tokens (token_hash, client_id, account_id, scope, expires_at) VALUES (?, 'bench', ?, 'offline_access', ?)",
           (hashlib.sha256(sys.argv[2].encode()).hexdigest(), account, now + 3600))
db.commit()
PY
for upstream in "https://127.0.0.1:$https_port" "http://127.0.0.1:$http_port"; do
  echo " both accounts on $upstream"
  for cookies in "$jar" "$jar_b"; do
    curl -fs -o /dev/null -c "$cookies" -b "$cookies" --data-urlencode "base_url=$upstream" \
      --data-urlencode token=perm:bench "$base/instance"
  done
  curl -fs "$control/reset" >/dev/null
  node "$here/tls_accounts.js" "$svc_port" "$token" other-access-token "$calls_b"
  stats=$(curl -fs "$control/stats")
  echo "  connections opened: $(field "$stats" https) over https, $(($(field "$stats" http) - 1)) over http"
done
