#!/usr/bin/env bash
# A CA removed from the system store while callers run, then put back.
# YouTrack (tls_youtrack.js) sits behind nginx, whose TLS blocks allow session
# resumption (nginx's defaults); the CA is made for the run. Three callers,
# each every 0.2 s: `mcp serve`'s tools/call through a block that closes every
# connection after its answer (each call on a new TLS connection), one
# `mcp stdio` process calling on through a keep-alive HTTP/2 block (its
# connection kept between calls; LOOPS of them at once), and `orvane list` run
# in a loop through that block. The CA is removed as HOW says; once the removal
# ends, every call must be refused as untrusted from at most 2 s on (none sent
# after it ends should be trusted at all), as a fresh curl refuses it; the CA
# put back, calls must work again. For each caller: the calls trusted after
# each step, the last trusted after the removal and the first trusted after
# the return. The system store is changed, so run as root; the CA goes at exit
# whatever happens.
# Usage: bench/ca_removal.sh [path/to/orvane]   (default build/orvane)
# Environment: SETTLE (5: seconds of calls before, between and after the
# steps); LOOPS (1: the stdio process's calls at once); HOW (update):
#   update       the CA's file in /usr/local/share/ca-certificates removed and
#                `update-ca-certificates --fresh` run; put back, `update-ca-certificates`,
#                both without the hooks of /etc/ca-certificates/update.d (HOOKS=1: with
#                them), so that it ends as the store's files are written: a hook such as
#                Java's keystore runs for seconds after, giving the store time to be read
#   deleted      the CA only in the system's folder, as a hashed link to its
#                file (c_rehash's way): that file deleted, no rehash; put back
#   overwritten  the same, the file overwritten in place with another CA; then with the CA
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orvane=${1:-$here/../build/orvane}
settle=${SETTLE:-5}
loops=${LOOPS:-1}
how=${HOW:-update}
hooks=()
[ "${HOOKS:-0}" = 1 ] || hooks=(--hooksdir /nonexistent)
case "$how" in
  update) ;;
  deleted | overwritten) export CA_PLACE=folder ;;
  *) echo "HOW is update, deleted or overwritten" >&2; exit 1 ;;
esac
[ "$(id -u)" = 0 ] || { echo "run as root: the bench's CA goes into the system store" >&2; exit 1; }

# The scratch directory, `pids`, `free_port`, `wait_for` and `start_service`.
source "$here/service.sh"
needs "$orvane" node curl update-ca-certificates
# nginx, and `start_nginx`.
source "$here/nginx.sh"
# The bench CA in the system store as $anchor (gone at exit), the certificate
# of 127.0.0.1 and `start_tls_youtrack`, whose HTTP port nginx forwards to.
source "$here/bench_ca.sh"
start_tls_youtrack 10
yt_port=$http_port
closing_port=$(free_port)
kept_port=$(free_port)
start_nginx "
  access_log off;
  ssl_certificate $work/yt.crt;
  ssl_certificate_key $work/yt.key;
  server {
    listen 127.0.0.1:$closing_port ssl;
    keepalive_timeout 0;
    location / { proxy_pass http://127.0.0.1:$yt_port; }
  }
  server {
    listen 127.0.0.1:$kept_port ssl http2;
    location / { proxy_pass http://127.0.0.1:$yt_port; }
  }" "https://127.0.0.1:$kept_port/stats"

start_service "$orvane"
curl -fs -c "$jar" -b "$jar" --data-urlencode "base_url=https://127.0.0.1:$closing_port" \
  --data-urlencode token=perm:bench "$base/instance" | grep -q 'Saved and connected as' ||
  { echo "the service could not bind the instance" >&2; exit 1; }
mkdir -p "$work/home"
printf 'url: https://127.0.0.1:%s\ntoken: perm:bench\n' "$kept_port" >"$work/config.yaml"

now_ms() { date +%s%3N; }
list_loop() {
  local sent said
  while :; do
    sent=$(now_ms)
    if said=$("$orvane" --config "$work/config.yaml" list --json 2>&1 >/dev/null); then
      echo "$sent $(now_ms) ok"
    elif grep -q 'not trusted' <<<"$said"; then
      echo "$sent $(now_ms) untrusted"
    else
      echo "$sent $(now_ms) failed $(head -c 120 <<<"$said" | tr '\n' ' ')"
    fi
    sleep 0.2
  done
}
node "$here/ca_removal.js" serve "$svc_port" "$token" >"$work/serve.calls" &
callers=($!)
node "$here/ca_removal.js" stdio "$orvane" "https://127.0.0.1:$kept_port" "$work/home" "$loops" \
  >"$work/stdio.calls" &
callers+=($!)
list_loop >"$work/list.calls" &
callers+=($!)
pids+=("${callers[@]}")

if [ "$how" = overwritten ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=orvane other CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null
fi
# In place: `cat >` keeps the file's inode, as an editor or a configuration tool may.
remove_ca() {
  case "$how" in
    update) rm -f "$anchor"; update-ca-certificates "${hooks[@]}" --fresh >/dev/null 2>&1 ;;
    deleted) rm -f "$anchor" ;;
    overwritten) cat "$work/other.crt" >"$anchor" ;;
  esac
}
put_back_ca() {
  case "$how" in
    update) cp "$work/ca.crt" "$anchor"; update-ca-certificates "${hooks[@]}" >/dev/null 2>&1 ;;
    *) cat "$work/ca.crt" >"$anchor" ;;
  esac
}
fresh_curl() { curl -fs -o /dev/null "https://127.0.0.1:$kept_port/stats" && echo trusts || echo refuses; }

sleep "$settle"
removed_from=$(now_ms)
remove_ca
removed=$(now_ms)
curl_after_removal=$(fresh_curl)
sleep "$settle"
back_from=$(now_ms)
put_back_ca
back=$(now_ms)
curl_after_return=$(fresh_curl)
sleep "$settle"
kill "${callers[@]}" 2>/dev/null || true
wait "${callers[@]}" 2>/dev/null || true

printf 'the CA %s: the removal took %.2f s, the return %.2f s; a fresh curl after the removal %s it, after the return %s it\n' \
  "$how" "$(echo "($removed - $removed_from) / 1000" | bc -l)" "$(echo "($back - $back_from) / 1000" | bc -l)" \
  "$curl_after_removal" "$curl_after_return"
# A call sent after the removal that ends once the CA is back (its attempts
# refused, a later one trusted) counts for neither step.
for caller in serve stdio list; do
  awk -v name="$caller" -v from="$removed_from" -v removed="$removed" -v back_from="$back_from" -v back="$back" '
    { t = $1; ok = $3 == "ok"; calls++; other += $3 != "ok" && $3 != "untrusted"
      if (t < from) { before++; before_ok += ok }
      else if (t < removed) { during_ok += ok; during++ }
      else if (t < back_from && $2 >= back_from) spanning++
      else if (t < back_from) { after++; after_ok += ok; if (ok) last_ok = t; if (ok && t >= removed + 2000) late++ }
      else if (t >= back) { again++; again_ok += ok; if (ok && !first_ok) first_ok = t; if (!ok && t >= back + 2000) late_refused++ } }
    END {
      printf "%s: %d calls (%d neither trusted nor refused as untrusted)\n", name, calls, other
      printf "  before the removal:          %d of %d trusted\n", before_ok, before
      printf "  while the store was changed: %d of %d trusted\n", during_ok, during
      printf "  after it ended:              %d of %d trusted; from 2 s on: %d trusted%s\n", after_ok, after, late,
        last_ok ? sprintf(" (the last sent %.3f s after the end)", (last_ok - removed) / 1000) : ""
      printf "  sent after, ended after the return: %d\n", spanning
      printf "  after the CA came back:      %d of %d trusted, the first %s; from 2 s on: %d refused\n", again_ok, again,
        first_ok ? sprintf("%.2f s after the return ended", (first_ok - back) / 1000) : "never", late_refused
    }' "$work/$caller.calls"
  grep -v ' ok$\| untrusted$' "$work/$caller.calls" | head -3 || true
done
