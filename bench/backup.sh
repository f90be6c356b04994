#!/usr/bin/env bash
# The database's backup and rescue, as docs/deployment.md gives them, on a
# live `mcp serve`:
#   - backup: the docs' backup script (taken from the docs, run with /bin/sh)
#     RUNS (10) times 1 s apart while refreshes and sign-ups go on without a
#     pause: each run's status and its copy's integrity check and accounts,
#     and the writes answered meanwhile; for contrast, the bare
#     `sqlite3 FILE ".backup COPY"` under the same writes. Then a run into a
#     full and into a read-only directory (as root: small tmpfs mounts) and
#     of a database that is not there: what each leaves in the directory.
#   - empty: the service started on an empty database file: its status and
#     what it says.
#   - gone: the database file deleted, then in another run replaced by an
#     older copy, while users sign up; the command of the log line run as it
#     stands, the copy restored as the docs say and the service started
#     again: how many of the accounts answered as signed up (302) the
#     restored service knows, and whether each is still signed in.
# ROUNDS picks them (default "backup empty gone").
# Usage: bench/backup.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=$(realpath "${1:-$here/../build/orvane}")
source "$here/service.sh"
needs "$orvane" curl sqlite3 python3
rounds=${ROUNDS:-backup empty gone}
runs=${RUNS:-10}

# The script exactly as the docs give it.
awk '/^# \/usr\/local\/sbin\/orvane-backup/ { f = 1; print "#!/bin/sh" } f && /^```/ { exit } f' \
  "$here/../docs/deployment.md" >"$work/orvane-backup"
grep -q 'mv "$part" "$copy"' "$work/orvane-backup" || { echo "no backup script found in the docs" >&2; exit 1; }

# `new_account EMAIL JAR`: the sign-up's HTTP status, its cookies in JAR.
new_account() {
  curl -s -o /dev/null -w '%{http_code}' -c "$2" --data-urlencode email="$1" \
    --data-urlencode password=bench-password-1 --data-urlencode password_confirm=bench-password-1 "$base/signup"
}

# `sign_ups NAME`: signs up NAME-1@example.com, NAME-2@... until stopped; one
# line "STATUS EMAIL" each in $work/NAME.sent, the cookies in $work/jars/.
sign_ups() {
  local i=0 email
  mkdir -p "$work/jars"
  while :; do
    i=$((i + 1))
    email="$1-$i@example.com"
    echo "$(new_account "$email" "$work/jars/$email") $email" >>"$work/$1.sent"
  done
}

# `refreshes NAME TOKEN`: rotates the refresh token TOKEN (client "bench"),
# then each new one, until stopped; one status a line in $work/NAME.sent.
refreshes() {
  local token=$2 reply status
  while :; do
    reply=$(curl -s -w '\n%{http_code}' --data-urlencode grant_type=refresh_token --data-urlencode client_id=bench \
      --data-urlencode refresh_token="$token" "$base/token")
    status=${reply##*$'\n'}
    echo "$status" >>"$work/$1.sent"
    [ "$status" = 200 ] && token=$(sed -n 's/.*"refresh_token":"\([^"]*\)".*/\1/p' <<<"$reply")
  done
}

stop_writers() {
  kill "${writers[@]}" 2>/dev/null || true
  wait "${writers[@]}" 2>/dev/null || true
}

# `tally`: the writes answered since the last tally, by status.
tally() {
  cat "$work"/*.sent 2>/dev/null | awk '{ n[$1]++ } END { for (s in n) printf "%s x%d ", s, n[s]; print "" }'
  rm -f "$work"/*.sent
}

round_backup() {
  start_service "$orvane"
  local chain n
  writers=()
  for n in 1 2; do
    chain="chain$n"
    sign_up "refresher$n@example.com" "$work/jar-r$n" "$chain"
    refreshes "refresh$n" "$chain-refresh" & writers+=($!)
    sign_ups "signer$n" & writers+=($!)
  done
  pids+=("${writers[@]}")
  sleep 2
  echo "writes before the first backup: $(tally)"
  mkdir -m 0700 "$work/backups"
  echo "the docs' backup script, $runs runs 1 s apart, under refreshes and sign-ups:"
  local i status out copies=0 good=0
  for i in $(seq "$runs"); do
    status=0
    out=$(sh "$work/orvane-backup" "$work/bench.db" "$work/backups" 2>&1) || status=$?
    if [ "$status" = 0 ]; then
      copies=$((copies + 1))
      local check accounts
      check=$(sqlite3 "$out" 'PRAGMA integrity_check')
      accounts=$(sqlite3 "$out" 'SELECT count(*) FROM accounts')
      [ "$check" = ok ] && good=$((good + 1))
      echo "  run $i: status 0, $(basename "$out"): integrity_check $check, $accounts accounts"
    else
      echo "  run $i: status $status: $out"
    fi
    sleep 1
  done
  echo "  $copies copies, $good passing integrity_check; files in the directory: $(ls -A "$work/backups" | wc -l)"
  echo "  writes meanwhile: $(tally)"

  echo "the bare sqlite3 FILE \".backup COPY\", 5 runs 1 s apart, same writes:"
  for i in 1 2 3 4 5; do
    status=0
    out=$(sqlite3 "$work/bench.db" ".backup '$work/bare-$i.db'" 2>&1) || status=$?
    echo "  run $i: status $status${out:+: $out}; bare-$i.db is $(stat -c %s "$work/bare-$i.db" 2>/dev/null || echo absent) bytes"
    sleep 1
  done
  echo "  writes meanwhile: $(tally)"

  if [ "$(id -u)" = 0 ]; then
    mkdir "$work/full" "$work/readonly"
    mount -t tmpfs -o size=16k tmpfs "$work/full"
    mount -t tmpfs -o ro,size=16k tmpfs "$work/readonly"
    for target in full readonly; do
      status=0
      out=$(sh "$work/orvane-backup" "$work/bench.db" "$work/$target" 2>&1) || status=$?
      echo "a backup into a $target directory: status $status: $out; left there: [$(ls -A "$work/$target")]"
    done
    umount "$work/full" "$work/readonly"
  else
    echo "(not root: no full or read-only directory mounted)"
  fi
  status=0
  out=$(sh "$work/orvane-backup" "$work/absent.db" "$work/backups" 2>&1) || status=$?
  echo "a backup of a database that is not there: status $status: $out; absent.db made: $([ -e "$work/absent.db" ] && echo yes || echo no)"
  stop_writers
  echo "files in the backup directory at the end: $(ls -A "$work/backups" | wc -l) (the $copies copies)"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
}

round_empty() {
  : >"$work/empty.db"
  local status=0 port
  port=$(free_port)
  out=$(ORVANE_MCP_MASTER_KEY=$(head -c 32 /dev/urandom | base64) ORVANE_MCP_SESSION_KEY=$(head -c 32 /dev/urandom | base64) \
    timeout 20 "$orvane" mcp serve --bind-addr "127.0.0.1:$port" --public-base-url "http://127.0.0.1:$port" \
    --database-url "sqlite://$work/empty.db" 2>&1) || status=$?
  echo "start on an empty database file: status $status, the file is $(stat -c %s "$work/empty.db") bytes"
  echo "  $out"
}

# `serve_again`: the service started again on $work/bench.db, same keys and port.
serve_again() {
  LOG_FILTER=warn "$orvane" mcp serve --bind-addr "127.0.0.1:$svc_port" --public-base-url "$base" \
    --database-url "sqlite://$work/bench.db" --upstream-allow 127.0.0.0/8 2>>"$work/serve.log" &
  svc_pid=$!
  pids+=($svc_pid)
  wait_for "$base/healthz"
}

# `gone_run deleted|replaced`
gone_run() {
  rm -rf "$work/bench.db" "$work/bench.db"* "$work/jars" "$work"/*.sent "$work/older"
  older=""
  start_service "$orvane"
  mkdir -m 0700 "$work/older" "$work/jars"
  early_sign_ups
  # The older copy: taken by the docs' script once a few accounts are there.
  [ "$1" = replaced ] && older=$(sh "$work/orvane-backup" "$work/bench.db" "$work/older")
  writers=()
  sign_ups "u1" & writers+=($!)
  sign_ups "u2" & writers+=($!)
  pids+=("${writers[@]}")
  sleep 5
  local before seen1 seen2
  seen1=$(wc -l <"$work/u1.sent")
  seen2=$(wc -l <"$work/u2.sent")
  if [ "$1" = replaced ]; then
    cp "$older" "$work/bench.db.new" && mv "$work/bench.db.new" "$work/bench.db"
  else
    rm "$work/bench.db"
  fi
  sleep 1
  stop_writers
  # Every sign-up answered as saved, the change crossed or not.
  cat "$work"/u1.sent "$work"/u2.sent "$work"/early.sent | awk '$1 == 302 { print $2 }' | sort -u >"$work/before.txt"
  before=$(wc -l <"$work/before.txt")
  echo "database file $1 under sign-ups: $before answered 302 in all${older:+ (the older copy put in its place holds $(sqlite3 "$older" 'SELECT count(*) FROM accounts') accounts)}"
  echo "  sign-ups sent after the change: $({ tail -n +$((seen1 + 1)) "$work/u1.sent"; tail -n +$((seen2 + 1)) "$work/u2.sent"; } |
    awk '{ n[$1]++ } END { for (s in n) printf "%s x%d ", s, n[s] }')"
  local line command
  line=$(grep -m1 'is gone' "$work/serve.log")
  echo "  log line: ${line:0:400}..."
  command=$(grep -o 'cp /proc/[0-9]*/fd/[0-9]* [^`]*' "$work/serve.log" | tail -1)
  echo "  running: $command"
  sh -c "$command"
  local saved=${command##* }
  echo "  saved copy: integrity_check $(sqlite3 "$saved" 'PRAGMA integrity_check'), $(sqlite3 "$saved" 'SELECT count(*) FROM accounts') accounts"
  # The restore, as the docs give it.
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  install -m 0600 "$saved" "$work/bench.db"
  rm -f "$work/bench.db-journal" "$saved"
  serve_again
  local known=0 signed_in=0 email
  while read -r email; do
    [ "$(sqlite3 "$work/bench.db" "SELECT count(*) FROM accounts WHERE email = '$email'")" = 1 ] && known=$((known + 1))
    [ "$(curl -s -o /dev/null -w '%{http_code}' -b "$work/jars/$email" "$base/account")" = 200 ] && signed_in=$((signed_in + 1))
  done <"$work/before.txt"
  echo "  after the restore and restart: $known of $before accounts known, $signed_in of $before still signed in"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
}

# Three sign-ups in a row, before the older copy is taken.
early_sign_ups() { local i; for i in 1 2 3; do echo "$(new_account "early-$i@example.com" "$work/jars/early-$i@example.com") early-$i@example.com" >>"$work/early.sent"; done; }

round_gone() {
  local way
  for way in deleted replaced; do gone_run "$way"; done
}

for round in $rounds; do
  echo "== $round"
  "round_$round"
done
