#!/usr/bin/env bash
# Writes that meet a busy database, on a live `mcp serve`:
#   - storm: STORMS (5) rounds of COPIES (300) refreshes at once with one
#     refresh token, in the midst of 3 s of sign-ups at SIGNUP_RATE (50) a
#     second: every answer's status (none may be 500).
#   - backup: the database grown by SQL to GROW_MB (1024) MB while the service
#     is down, then, the service started again, the docs' backup script (taken
#     from the docs, run as cron runs it: `env -i PATH=/usr/bin:/bin /bin/sh`)
#     RUNS (5) times while RATE (60) requests a second go on (refreshes,
#     client registrations, MCP calls and sign-ups in turn, five in six of
#     them writes): each run's status, time and its copy's integrity check,
#     and every answer by kind and status, with the slowest.
# ROUNDS picks them (default "storm backup").
# Usage: bench/busy_writes.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=$(realpath "${1:-$here/../build/orvane}")
source "$here/service.sh"
needs "$orvane" curl sqlite3 python3
rounds=${ROUNDS:-storm backup}
load="$here/busy_writes.py"

awk '/^# \/usr\/local\/sbin\/orvane-backup/ { f = 1; print "#!/bin/sh" } f && /^```/ { exit } f' \
  "$here/../docs/deployment.md" >"$work/orvane-backup"
grep -q 'mv "$part" "$copy"' "$work/orvane-backup" || { echo "no backup script found in the docs" >&2; exit 1; }

# `by_status FILE`: the lines of FILE ("KIND STATUS [SECONDS]") counted by
# kind and status, with the slowest.
by_status() {
  awk '{ n[$1 " " $2]++; all++; if (NF > 2 && $3 > max) max = $3 }
    END { printf "%d answers:", all; for (k in n) printf " %s x%d;", k, n[k]; if (max) printf " slowest %.2f s", max; print "" }' "$1"
}

round_storm() {
  start_service "$orvane"
  local i
  for i in $(seq "${STORMS:-5}"); do
    sign_up "storm$i@example.com" "$work/jar-storm$i" "storm$i"
    python3 "$load" storm "$base" "${COPIES:-300}" "${SIGNUP_RATE:-50}" 3 "storm$i-refresh" "storm$i-signer" >"$work/storm$i.out"
    echo "round $i: ${COPIES:-300} refreshes with one token amid ${SIGNUP_RATE:-50} sign-ups a second: $(by_status "$work/storm$i.out")"
  done
  echo "answered 500 in all: $(cat "$work"/storm*.out | grep -c ' 500' || true)"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
}

# `grow_db MB`: accounts added by SQL, each with ten recovery codes, until
# the database file is MB MB.
grow_db() {
  while [ "$(stat -c %s "$work/bench.db")" -lt $(($1 * 1024 * 1024)) ]; do
    sqlite3 -cmd 'PRAGMA cache_size = -400000' "$work/bench.db" "BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
      INSERT INTO accounts (email, password_hash, created_at)
        SELECT 'grown-' || lower(hex(randomblob(8))) || '@example.com',
          '\$argon2id\$v=19\$m=19456,t=2,p=1\$' || hex(randomblob(16)) || '\$' || hex(randomblob(32)), unixepoch() FROM n;
      WITH RECURSIVE c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < 10)
      INSERT INTO account_recovery_codes (account_id, code_hash, created_at)
        SELECT a.id, lower(hex(randomblob(32))), a.created_at FROM accounts a, c
        WHERE a.id > (SELECT max(id) - 100000 FROM accounts);
      COMMIT;"
  done
}

round_backup() {
  start_service "$orvane"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  local started=$EPOCHREALTIME
  grow_db "${GROW_MB:-1024}"
  echo "database grown by SQL to $(($(stat -c %s "$work/bench.db") / 1048576)) MB in $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') s"
  serve_again
  sign_up "steady@example.com" "$work/jar-steady" steady
  mkdir -m 0700 "$work/backups"
  local rate=${RATE:-60} runs=${RUNS:-5} i status out began
  # The requests go on across every run, from a few seconds before the first to one after the last.
  python3 "$load" steady "$base" "$rate" 3600 "$work/steady.out" steady-refresh steady-signer steady &
  local writer=$!
  pids+=("$writer")
  sleep 3
  for i in $(seq "$runs"); do
    began=$EPOCHREALTIME
    status=0
    out=$(env -i PATH=/usr/bin:/bin /bin/sh "$work/orvane-backup" "$work/bench.db" "$work/backups" 2>&1) || status=$?
    if [ "$status" = 0 ]; then
      echo "  run $i: status 0 in $(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s, $(basename "$out"): integrity_check $(sqlite3 "$out" 'PRAGMA integrity_check'), $(($(stat -c %s "$out") / 1048576)) MB"
      rm -f "$out"
    else
      echo "  run $i: status $status: $out"
    fi
    sleep 8
  done
  touch "$work/steady.out.stop"
  wait "$writer" || true
  echo "requests at $rate a second across the $runs runs: $(by_status "$work/steady.out")"
  echo "answered 500: $(grep -c ' 500 ' "$work/steady.out" || true); answered 503: $(grep -c ' 503 ' "$work/steady.out" || true)"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
}

for round in $rounds; do
  echo "== $round"
  "round_$round"
done
