#!/usr/bin/env bash
# `orvane mcp serve` run as a user other than root, its database's folder made
# mode 000 while it runs: a write (a sign-up) answers 500 and the log names the
# system's reason, with no word of a backup to restore; the mode given back,
# writes succeed again without a restart. Then the database file replaced by
# another: the log says that the file is gone.
# Usage (as root): bench/unsearchable_db.sh [path/to/orvane] [USER]
# (default build/orvane, nobody; the binary must be reachable by USER).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=$(realpath "${1:-$here/../build/orvane}")
user=${2:-nobody}
source "$here/service.sh"
needs "$orvane" runuser curl
[ "$(id -u)" = 0 ] || { echo "run as root: the service is started as $user" >&2; exit 1; }

# The scratch directory is root's alone; the service's folder is the user's.
chmod 755 "$work"
dir=$work/db
mkdir "$dir"
chown "$user" "$dir"
port=$(free_port)
base="http://127.0.0.1:$port"
runuser -u "$user" -- env ORVANE_MCP_MASTER_KEY="$(head -c 32 /dev/urandom | base64)" \
  ORVANE_MCP_SESSION_KEY="$(head -c 32 /dev/urandom | base64)" LOG_FILTER=warn \
  "$orvane" mcp serve --bind-addr "127.0.0.1:$port" --public-base-url "$base" \
  --database-url "sqlite://$dir/state.db" --upstream-allow 127.0.0.0/8 2>"$work/serve.log" &
pids+=($!)
wait_for "$base/healthz"
echo "service pid $(pgrep -u "$user" -f "127.0.0.1:$port" | head -1), user $(ps -o user= -p "$(pgrep -u "$user" -f "127.0.0.1:$port" | head -1)")"

# `sign_up_status`: a new account's sign-up, its HTTP status (run in a
# subshell, so the address comes from the clock, not a counter).
sign_up_status() {
  curl -s -o /dev/null -w '%{http_code}' --data-urlencode "email=user$(date +%s%N)@example.com" \
    --data-urlencode password=bench-password-1 --data-urlencode password_confirm=bench-password-1 "$base/signup"
}
log_lines() { sed -n "$(($1 + 1)),\$p" "$work/serve.log"; }

echo "before: sign-up $(sign_up_status)"
seen=$(wc -l <"$work/serve.log")
chmod 000 "$dir"
echo "folder mode 000: sign-up $(sign_up_status)"
log_lines "$seen"
if log_lines "$seen" | grep -q backup; then echo "FAULT: the log speaks of a backup"; else echo "no word of a backup"; fi
chmod 755 "$dir"
echo "mode given back: sign-up $(sign_up_status), $(sign_up_status)"

seen=$(wc -l <"$work/serve.log")
runuser -u "$user" -- sh -c "cp '$dir/state.db' '$dir/other.db' && mv '$dir/other.db' '$dir/state.db'"
echo "file replaced by another: sign-up $(sign_up_status)"
log_lines "$seen"
