#!/usr/bin/env bash
# A first start of `mcp serve` over a fresh database killed (SIGKILL) DELAYS
# ("0 5 10 20 30") milliseconds after it began, ROUNDS (10) times each, then a
# second start over what it left. The second must serve (/healthz answers and
# a sign-up is saved) or exit 1 with a sentence naming an interrupted first
# start. Prints, per delay, how many first starts were killed while making the
# file beside its path, had put it in place or left an empty file at the path,
# how the second starts ended and whether anything was left beside the file.
# Usage: bench/first_start.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
source "$here/service.sh"
needs "$orvane" curl python3
export ORVANE_MCP_MASTER_KEY=$(head -c 32 /dev/urandom | base64)
export ORVANE_MCP_SESSION_KEY=$(head -c 32 /dev/urandom | base64)

# `serve DB PORT LOG`: `mcp serve` over DB in the background, its pid in `pid`.
serve() {
  "$orvane" mcp serve --bind-addr "127.0.0.1:$2" --public-base-url "http://127.0.0.1:$2" \
    --database-url "sqlite://$1" 2>"$3" &
  pid=$!
}

# How the second start over DB ended: serves, refused (exit 1 naming an
# interrupted first start), or what else it did.
second_start() {
  local db=$1 port log status code
  port=$(free_port) log=$work/second.log
  serve "$db" "$port" "$log"
  for _ in $(seq 300); do
    if curl -fs -o /dev/null "http://127.0.0.1:$port/healthz"; then
      code=$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode email=first@example.com \
        --data-urlencode password=bench-password-1 --data-urlencode password_confirm=bench-password-1 \
        "http://127.0.0.1:$port/signup")
      kill "$pid"; wait "$pid" 2>/dev/null || true
      [ "$code" = 302 ] && echo serves || echo "serves, but sign-up answered $code"
      return
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0; wait "$pid" || status=$?
      if [ "$status" = 1 ] && grep -qi 'interrupted first start\|first start .* cut short' "$log"; then
        echo refused
      else
        echo "exit $status: $(grep -m1 '^Error:' "$log" || true)"
      fi
      return
    fi
    sleep 0.1
  done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "no answer"
}

for delay in ${DELAYS:-0 5 10 20 30}; do
  placed=0 making=0 empty=0 left=0
  outcomes=()
  for i in $(seq "${ROUNDS:-10}"); do
    dir=$work/first-$delay-$i
    mkdir -p "$dir"
    serve "$dir/state.db" "$(free_port)" /dev/null
    [ "$delay" = 0 ] || sleep "$(printf '0.%03d' "$delay")"
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
    [ -s "$dir/state.db" ] && placed=$((placed + 1))
    compgen -G "$dir/state.db.new-*" >/dev/null && making=$((making + 1))
    [ -e "$dir/state.db" ] && [ ! -s "$dir/state.db" ] && empty=$((empty + 1))
    outcomes+=("$(second_start "$dir/state.db")")
    compgen -G "$dir/state.db.new-*" >/dev/null && left=$((left + 1))
    rm -rf "$dir"
  done
  echo "killed at $delay ms: of ${ROUNDS:-10} first starts, $making were making the file beside its path," \
    "$placed had put it in place, $empty left an empty file at the path;" \
    "second starts: $(printf '%s\n' "${outcomes[@]}" | sort | uniq -c | awk '{n=$1; $1=""; printf "%s x%s; ", n, $0}')" \
    "left beside the file: $left"
done
