# Sourced by the bench scripts (bash, set -euo pipefail): a scratch directory
# and the processes in `pids`, both gone on exit; `free_port`, `wait_for URL [CURL_ARGS...]`
# (`wait_tries` tries, 100 unless set, 0.1 s apart);
# `needs`; `bench_certificates NAME`; and `start_service ORVANE`, which runs `mcp serve` on a free loopback port
# over a fresh database and keys (reaching YouTrack on loopback; its public
# base URL `public_base_url` when set, a proxy's, else its own), signs up
# bench@example.com and leaves `base`, `svc_port`, `svc_pid`, `jar` (that
# account's signed-in cookies) and `token` (an access token of it, and
# `$token-refresh` a refresh token); `sign_up` makes more accounts;
# `bench_node ORVANE SCRIPT` runs SCRIPT (in bench/) with node against a fresh
# service, given its port, token and process id.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# `needs ORVANE [TOOL...]`: the orvane binary built and each tool on PATH,
# or a message and exit.
needs() {
  [ -x "$1" ] || { echo "no orvane binary at $1 (run make build first)" >&2; exit 1; }
  local tool
  for tool in "${@:2}"; do command -v "$tool" >/dev/null || { echo "$tool is required" >&2; exit 1; }; done
}

# `bench_certificates NAME`: a CA named NAME made for the run ($work/ca.crt,
# ca.key) and a certificate for 127.0.0.1 it signed ($work/yt.crt, yt.key).
bench_certificates() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/yt.key" -out "$work/yt.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/yt.ext"
  openssl x509 -req -in "$work/yt.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/yt.ext" -out "$work/yt.crt" 2>/dev/null
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq "${wait_tries:-100}"); do curl -fs -o /dev/null "${@:2}" "$1" && return 0; sleep 0.1; done; echo "$1 did not come up" >&2; exit 1; }

start_service() {
  local orvane=$1
  svc_port=$(free_port)
  base="http://127.0.0.1:$svc_port"
  export ORVANE_MCP_MASTER_KEY=$(head -c 32 /dev/urandom | base64)
  export ORVANE_MCP_SESSION_KEY=$(head -c 32 /dev/urandom | base64)
  launch_service "$orvane"

  jar="$work/cookies"
  token=bench-access-token
  sign_up bench@example.com "$jar" "$token"
}

# `launch_service ORVANE`: `mcp serve` at `svc_port` over $work/bench.db with
# the keys exported, its log appended to $work/serve.log, its process id in
# `svc_pid`, once it answers; as start_service left it, or again after a stop.
launch_service() {
  # The bench's YouTrack stand-in listens on loopback. SERVICE_LOG_FILTER
  # sets what it logs to $work/serve.log (warn).
  LOG_FILTER=${SERVICE_LOG_FILTER:-warn} "$1" mcp serve --bind-addr "127.0.0.1:$svc_port" --public-base-url "${public_base_url:-$base}" \
    --database-url "sqlite://$work/bench.db" --upstream-allow 127.0.0.0/8 2>>"$work/serve.log" &
  svc_pid=$!
  pids+=($svc_pid)
  wait_for "$base/healthz"
}

# `serve_again`: the service of start_service started again (on the same
# port, database and keys) after it was stopped.
serve_again() { launch_service "$orvane"; }

# `sign_up EMAIL JAR TOKEN`: signs EMAIL up, its signed-in cookies in JAR,
# and gives it the access token TOKEN (and the refresh token TOKEN-refresh).
sign_up() {
  curl -fs -o /dev/null -c "$2" -b "$2" --data-urlencode email="$1" \
    --data-urlencode password=bench-password-1 --data-urlencode password_confirm=bench-password-1 "$base/signup"
  python3 "$bench_dir/issue_token.py" "$work/bench.db" "$1" "$3"
}

# `bind_instance JAR PORT [TOKEN]`: the account of JAR calls the YouTrack at
# PORT with TOKEN (perm:bench).
bind_instance() {
  curl -fs -o /dev/null -c "$1" -b "$1" --data-urlencode "base_url=http://127.0.0.1:$2" \
    --data-urlencode "token=${3:-perm:bench}" "$base/instance"
}

# `start_slow_youtrack`: the stand-in of slow_youtrack.js on a free port,
# `yt_port`, once it answers.
start_slow_youtrack() {
  yt_port=$(free_port)
  node "$bench_dir/slow_youtrack.js" "$yt_port" &
  pids+=($!)
  wait_for "http://127.0.0.1:$yt_port/delay?ms=0"
}

bench_node() {
  needs "$1" node
  start_service "$1"
  node "$(dirname "${BASH_SOURCE[0]}")/$2" "$svc_port" "$token" "$svc_pid"
}
