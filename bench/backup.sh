#!/usr/bin/env bash
# The database's backup and rescue, as docs/deployment.md gives them, on a
# live `mcp serve`:
#   - backup: the database grown to GROW_MB (320) MB by SQL while the service
#     is down, then, the service started again, the docs' backup script
#     (taken from the docs, run as cron runs it: `env -i PATH=/usr/bin:/bin
#     /bin/sh`) RUNS (5) times 2 s apart while refreshes and sign-ups go on
#     without a pause: each run's status, time and its copy's integrity check
#     and accounts, and the writes answered meanwhile (by status, the slowest);
#     a run into a directory whose name holds `'`; runs killed mid-copy
#     (SIGTERM, then SIGKILL, to the run's process group); a run into a full
#     directory and into a read-only one (as root: small tmpfs mounts), and of
#     a database that is not there: what each leaves, and what is left once
#     the docs' cleanup line has run (what the killed runs left made older
#     than its age first). Then each other sqlite3 command of the docs run
#     6 times on the live file under the same writes; for contrast, the bare
#     `sqlite3 FILE ".backup COPY"`; last, with the service stopped, a journal
#     a crash left: the script's message, and the docs' remedy (one start).
#   - empty: the service started on an empty database file: its status and
#     what it says.
#   - gone: the database file deleted, then in another run replaced by an
#     older copy, while users sign up; the command of the log line run as it
#     stands, the copy restored as the docs say and the service started
#     again: how many of the accounts answered as signed up (302) the
#     restored service knows, and whether each is still signed in.
# ROUNDS picks them (default "backup empty gone"); PAIRS (6) the backup round's
# writers, each a loop of refreshes and one of sign-ups.
# Usage: bench/backup.sh [path/to/orvane]   (default build/orvane)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=$(realpath "${1:-$here/../build/orvane}")
source "$here/service.sh"
needs "$orvane" curl sqlite3 python3
rounds=${ROUNDS:-backup empty gone}
runs=${RUNS:-5}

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
# line "STATUS EMAIL SECONDS" each in $work/NAME.sent, the cookies in $work/jars/.
sign_ups() {
  local i=0 email status start
  mkdir -p "$work/jars"
  while :; do
    i=$((i + 1))
    email="$1-$i@example.com"
    start=$EPOCHREALTIME
    status=$(new_account "$email" "$work/jars/$email")
    echo "$status $email $(elapsed "$start")" >>"$work/$1.sent"
  done
}

# `elapsed START`: the seconds since START (an $EPOCHREALTIME).
elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }

# `refreshes NAME TOKEN`: rotates the refresh token TOKEN (client "bench"),
# then each new one, until stopped; one line "STATUS SECONDS" each in $work/NAME.sent.
refreshes() {
  local token=$2 reply status
  while :; do
    reply=$(curl -s -w '\n%{http_code} %{time_total}' --data-urlencode grant_type=refresh_token --data-urlencode client_id=bench \
      --data-urlencode refresh_token="$token" "$base/token")
    status=${reply##*$'\n'}
    echo "$status" >>"$work/$1.sent"
    status=${status%% *}
    [ "$status" = 200 ] && token=$(sed -n 's/.*"refresh_token":"\([^"]*\)".*/\1/p' <<<"$reply")
  done
}

stop_writers() {
  kill "${writers[@]}" 2>/dev/null || true
  wait "${writers[@]}" 2>/dev/null || true
}

# `tally`: in `tallied`, the writes answered since the last tally: how many
# a second, by status, and the slowest.
tally_since=$EPOCHREALTIME
tally() {
  local seconds
  seconds=$(elapsed "$tally_since")
  tallied=$(cat "$work"/*.sent 2>/dev/null | awk -v s="$seconds" '{ n[$1]++; all++; if ($NF > max) max = $NF }
    END { printf "%d in %.1f s (%.0f/s):", all, s, all / s; for (c in n) printf " %s x%d", c, n[c]; printf ", slowest %.2f s", max }')
  rm -f "$work"/*.sent
  tally_since=$EPOCHREALTIME
}

# `grow_db MB`: accounts added by SQL, each with ten recovery codes, until
# the database file is MB MB (the service down).
grow_db() {
  local batch=100000
  while [ "$(stat -c %s "$work/bench.db")" -lt $(($1 * 1024 * 1024)) ]; do
    sqlite3 -cmd 'PRAGMA cache_size = -400000' "$work/bench.db" "BEGIN;
      CREATE TEMP TABLE IF NOT EXISTS before (id INTEGER); DELETE FROM before;
      INSERT INTO before SELECT coalesce(max(id), 0) FROM accounts;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $batch)
      INSERT INTO accounts (email, password_hash, created_at)
        SELECT 'grown-' || lower(hex(randomblob(8))) || '@example.com',
          '\$argon2id\$v=19\$m=19456,t=2,p=1\$' || hex(randomblob(16)) || '\$' || hex(randomblob(32)), unixepoch() FROM n;
      WITH RECURSIVE c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < 10)
      INSERT INTO account_recovery_codes (account_id, code_hash, created_at)
        SELECT a.id, lower(hex(randomblob(32))), a.created_at FROM accounts a, c WHERE a.id > (SELECT id FROM before);
      COMMIT;"
  done
}

# `cron_backup DIR`: the docs' script run as cron runs it, on the live file.
cron_backup() { env -i PATH=/usr/bin:/bin /bin/sh "$work/orvane-backup" "$work/bench.db" "$1"; }

# `timed_backup DIR`: cron_backup DIR, its output in `out`, its status in
# `status`, and in `copying` about how long its copy (the read transaction)
# took: until its file is the database's size.
timed_backup() {
  local started=$EPOCHREALTIME size pid part
  size=$(stat -c %s "$work/bench.db")
  cron_backup "$1" >"$work/run.out" 2>&1 &
  pid=$!
  copying=""
  while kill -0 "$pid" 2>/dev/null; do
    part=$(find "$1" -name 'orvane-mcp-*.part.*' -size +$((size / 1024 - 1))k | head -1)
    [ -n "$part" ] && { copying=$(elapsed "$started"); break; }
    sleep 0.01
  done
  status=0
  wait "$pid" || status=$?
  out=$(cat "$work/run.out")
}

# `check_copy FILE`: its integrity check and accounts.
check_copy() {
  echo "integrity_check $(sqlite3 "$1" 'PRAGMA integrity_check'), $(sqlite3 "$1" 'SELECT count(*) FROM accounts') accounts"
}

# `left_in DIR`: what DIR holds, each file as a backup's name (the copy passing
# its check or not) or the cleanup's, or neither; `bad` counts those neither.
left_in() {
  local f name
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    case $name in
      orvane-mcp-*.part.*) echo "    $name ($(stat -c %s "$f") bytes): the cleanup's" ;;
      orvane-mcp-*.db) echo "    $name: a backup's name, $(check_copy "$f")"
        [ "$(sqlite3 "$f" 'PRAGMA integrity_check')" = ok ] || bad=$((bad + 1)) ;;
      *) echo "    $name: neither a backup's name nor the cleanup's"; bad=$((bad + 1)) ;;
    esac
  done
}

# `killed_run SIGNAL DIR`: a run into DIR in a process group of its own, sent
# SIGNAL (to the group) once its copy is under way.
killed_run() {
  local pid status=0 part=""
  setsid env -i PATH=/usr/bin:/bin /bin/sh "$work/orvane-backup" "$work/bench.db" "$2" >/dev/null 2>"$work/killed.err" &
  pid=$!
  for _ in $(seq 1000); do
    part=$(find "$2" -name 'orvane-mcp-*.part.*' -size +1M | head -1)
    [ -n "$part" ] && break
    sleep 0.01
  done
  local copied
  copied=$(stat -c %s "$part" 2>/dev/null || echo 0)
  kill -"$1" -- -"$pid"
  wait "$pid" 2>/dev/null || status=$?
  echo "  a run sent SIG$1 to its process group with $copied bytes copied: status $status"
}

round_backup() {
  start_service "$orvane"
  sign_up admin@example.com "$work/jar-admin" admin-token
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  local started=$EPOCHREALTIME
  grow_db "${GROW_MB:-320}"
  echo "database grown by SQL to $(($(stat -c %s "$work/bench.db") / 1048576)) MB, $(sqlite3 "$work/bench.db" 'SELECT count(*) FROM accounts') accounts, in $(elapsed "$started") s"
  serve_again
  local chain n
  writers=()
  for n in $(seq "${PAIRS:-6}"); do
    chain="chain$n"
    sign_up "refresher$n@example.com" "$work/jar-r$n" "$chain"
    refreshes "refresh$n" "$chain-refresh" & writers+=($!)
    sign_ups "signer$n" & writers+=($!)
  done
  pids+=("${writers[@]}")
  tally
  sleep 5
  tally
  echo "writes before the first backup: $tallied"
  mkdir -m 0700 "$work/backups"
  echo "the docs' backup script as cron runs it, $runs runs 2 s apart, under refreshes and sign-ups:"
  local i status out copies=0 good=0
  for i in $(seq "$runs"); do
    started=$EPOCHREALTIME
    timed_backup "$work/backups"
    if [ "$status" = 0 ]; then
      copies=$((copies + 1))
      [ "$(sqlite3 "$out" 'PRAGMA integrity_check')" = ok ] && good=$((good + 1))
      echo "  run $i: status 0 in $(elapsed "$started") s (the copy about $copying s), $(basename "$out") ($(($(stat -c %s "$out") / 1048576)) MB): $(check_copy "$out")"
    else
      echo "  run $i: status $status in $(elapsed "$started") s: $out"
    fi
    sleep 2
    tally
    echo "    writes since the run before: $tallied"
  done
  echo "  $copies copies, $good passing integrity_check"

  local quoted="$work/it's backups"
  mkdir -m 0700 "$quoted"
  status=0
  out=$(cron_backup "$quoted" 2>&1) || status=$?
  echo "a run into a directory named \"it's backups\": status $status${out:+: $(basename "$out")}$([ "$status" = 0 ] && echo ", $(check_copy "$out")")"

  local signal
  for signal in TERM KILL; do killed_run "$signal" "$work/backups"; done
  tally
  echo "  writes meanwhile: $tallied"

  local target
  if [ "$(id -u)" = 0 ]; then
    mkdir "$work/full" "$work/readonly"
    mount -t tmpfs -o size=64m tmpfs "$work/full"
    mount -t tmpfs -o ro,size=16k tmpfs "$work/readonly"
    for target in full readonly; do
      status=0
      out=$(cron_backup "$work/$target" 2>&1) || status=$?
      echo "a run into a $target directory: status $status: $out; left there: [$(ls -A "$work/$target")]"
    done
    umount "$work/full" "$work/readonly"
  else
    echo "(not root: no full or read-only directory mounted)"
  fi
  status=0
  out=$(env -i PATH=/usr/bin:/bin /bin/sh "$work/orvane-backup" "$work/absent.db" "$work/backups" 2>&1) || status=$?
  echo "a run on a database that is not there: status $status: $out; absent.db made: $([ -e "$work/absent.db" ] && echo yes || echo no)"

  bad=0
  echo "the backup directory now:"
  left_in "$work/backups"
  # What the killed runs left, made older than the cleanup's age for them.
  find "$work/backups" -name 'orvane-mcp-*.part.*' -exec touch -d '-2 hours' {} +
  local cleanup
  cleanup=$(sed -n 's|^sudo \(find /var/backups/orvane .*-delete\)$|\1|p' "$here/../docs/deployment.md")
  [ -n "$cleanup" ] || { echo "no cleanup line found in the docs" >&2; exit 1; }
  cleanup=${cleanup/\/var\/backups\/orvane/$(printf %q "$work/backups")}
  eval "$cleanup"
  echo "after the docs' cleanup line (an hour later for the killed runs' files):"
  left_in "$work/backups"
  echo "  $bad files that are neither a good backup nor the cleanup's"

  echo "the docs' other sqlite3 commands, each 6 times on the live file under the same writes:"
  local command ok
  tally
  while IFS= read -r -d '' command; do
    ok=0
    for i in 1 2 3 4 5 6; do
      status=0
      out=$(sh -c "$command" 2>&1) || status=$?
      [ "$status" = 0 ] && ok=$((ok + 1))
      [ "$status" = 0 ] || echo "    status $status: $out"
      sleep 0.5
    done
    tally
    echo "  $ok of 6: $(tr '\n' ' ' <<<"$command" | tr -s ' ' | cut -c1-150)"
    echo "    writes meanwhile: $tallied"
  done < <(python3 "$here/docs_sqlite.py" "$here/../docs/deployment.md" "$work/bench.db")

  echo "for contrast, the bare sqlite3 FILE \".backup COPY\", 3 runs 1 s apart, same writes:"
  for i in 1 2 3; do
    status=0
    started=$EPOCHREALTIME
    out=$(timeout 120 sqlite3 "$work/bench.db" ".backup '$work/bare-$i.db'" 2>&1) || status=$?
    echo "  run $i: status $status in $(elapsed "$started") s${out:+: $out}; bare-$i.db is $(stat -c %s "$work/bare-$i.db" 2>/dev/null || echo absent) bytes"
    rm -f "$work/bare-$i.db"
    sleep 1
  done
  tally
  echo "  writes meanwhile: $tallied"
  stop_writers
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  echo "the service's log: $(grep -c ERROR "$work/serve.log" || true) errors$(grep ERROR "$work/serve.log" | cut -d' ' -f3- | cut -c1-150 | sort | uniq -c | sed 's/^/\n  /')"
  hot_journal
}

# A journal left by a write cut short, the service stopped: the script's
# answer, then the docs' remedy (the service started once) and a run again.
hot_journal() {
  python3 - "$work/bench.db" <<'PY'
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA cache_size = 10")
db.execute("BEGIN")
db.execute("UPDATE accounts SET created_at = created_at + 1 WHERE id < 20000")
os._exit(0)
PY
  local status=0 out
  out=$(cron_backup "$work/backups" 2>&1) || status=$?
  echo "a run, the service stopped, with a journal a crash left ($(stat -c %s "$work/bench.db-journal") bytes): status $status: $out"
  serve_again
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true
  status=0
  out=$(cron_backup "$work/backups" 2>&1) || status=$?
  echo "  after one start of the service: journal $([ -e "$work/bench.db-journal" ] && echo left || echo gone); a run: status $status${out:+: $(basename "$out")}$([ "$status" = 0 ] && echo ", $(check_copy "$out")")"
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
