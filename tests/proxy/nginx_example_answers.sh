#!/usr/bin/env bash
# The nginx example of docs/deployment.md, taken from the page (as the bench
# scripts take it), in front of a service that takes each request and closes
# without an answer, then of none at all, as while the service restarts: every
# answer is the service's kind (JSON at /mcp, the OAuth error at /token and the
# metadata documents, plain text at the pages), never nginx's HTML; what nginx
# could not pass on is 503 with Retry-After, and a POST it had passed on and
# lost is not told to come back; and nginx's own refusal past the burst at
# /token stays the OAuth error. Exits 77 (skipped) when nginx, curl, openssl or
# python3 is not installed.
# Usage: tests/proxy/nginx_example_answers.sh path/to/deployment.md
set -euo pipefail

docs=$1
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx is not installed: skipped"; exit 77; }
for tool in curl openssl python3; do command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }; done
here=$(cd "$(dirname "$0")" && pwd)
# A minute for the stand-ins and nginx to come up, however busy the machine.
wait_tries=600
source "$here/../../bench/service.sh"
source "$here/../../bench/nginx.sh"

# Answers /healthz, and takes every other request whole and closes unanswered.
svc_port=$(free_port)
python3 - "$svc_port" <<'PY' &
import socketserver, sys
class Dropping(socketserver.StreamRequestHandler):
    def handle(self):
        head = [self.rfile.readline()]
        while head[-1] not in (b"\r\n", b"\n", b""):
            head.append(self.rfile.readline())
        length = next((int(l.split(b":")[1]) for l in head if l.lower().startswith(b"content-length:")), 0)
        self.rfile.read(length)
        if head[0].startswith(b"GET /healthz "):
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", int(sys.argv[1])), Dropping).serve_forever()
PY
dropper=$!
pids+=($dropper)
wait_for "http://127.0.0.1:$svc_port/healthz"
start_example_nginx "$docs" "$svc_port"
front="https://127.0.0.1:$proxy_port"

failures=0
# `expect NAME STATUS TYPE BODY_PATTERN RETRY_AFTER CURL_ARGS...`: the answer to
# the request of CURL_ARGS has STATUS, a Content-Type starting with TYPE, a body
# matching BODY_PATTERN, and RETRY_AFTER (or none when "-").
expect() {
  local name=$1 status=$2 type=$3 pattern=$4 retry=$5 out got_type got_retry got_status
  out=$(curl -s --http2 --cacert "$work/ca.crt" -D "$work/head" -o "$work/body" -w '%{http_code}' "${@:6}")
  got_status=$out
  got_type=$(awk 'tolower($1) == "content-type:" { print $2 }' "$work/head" | tr -d '\r;')
  got_retry=$(awk 'tolower($1) == "retry-after:" { print $2 }' "$work/head" | tr -d '\r')
  if [ "$got_status" = "$status" ] && [[ "$got_type" == "$type"* ]] && grep -Eq "$pattern" "$work/body" &&
     [ "${got_retry:--}" = "$retry" ]; then
    echo "ok: $name: $got_status $got_type, Retry-After ${got_retry:-none}"
  else
    echo "FAILED: $name: $got_status $got_type, Retry-After ${got_retry:-none} (wanted $status $type, $retry): $(head -c 300 "$work/body")"
    failures=$((failures + 1))
  fi
}
call='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_issue","arguments":{"issue_id":"X-1"}}}'
mcp=(-H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' -H 'Authorization: Bearer t')
refresh=(--data-urlencode grant_type=refresh_token --data-urlencode refresh_token=r --data-urlencode client_id=c)
metadata="$front/.well-known/oauth-authorization-server"

echo "the service takes each request and closes without an answer:"
expect "a call, which may have been made" 502 application/json '"code":-32603.*may have been served' - "${mcp[@]}" --data "$call" "$front/mcp"
expect "a refresh, which may be sent again" 503 application/json '"error":"temporarily_unavailable"' 1 "${refresh[@]}" "$front/token"
expect "a form" 502 text/plain 'may have been served' - --data email=a "$front/login"
expect "a metadata document, asked again of the stand-in" 503 application/json '"error":"temporarily_unavailable"' 1 "$metadata"

kill "$dropper"
wait "$dropper" 2>/dev/null || true
echo "nothing listens where the service did:"
expect "a call" 503 application/json '"jsonrpc":"2.0","id":null,"error":\{"code":-32000' 1 "${mcp[@]}" --data "$call" "$front/mcp"
expect "the event stream" 503 application/json '"code":-32000' 1 "${mcp[@]}" -H 'Accept: text/event-stream' "$front/mcp"
expect "a refresh" 503 application/json '"error":"temporarily_unavailable"' 1 "${refresh[@]}" "$front/token"
expect "a registration" 503 application/json '"error":"temporarily_unavailable"' 1 --json '{}' "$front/register"
expect "a metadata document" 503 application/json '"error":"temporarily_unavailable"' 1 "$metadata"
expect "a page" 503 text/plain 'restarting' 1 "$front/login"

# Past the burst at /token (300, and one more each second), nginx's own refusal
# is still the OAuth error: batches of 100 on one connection until one is
# refused, however slowly a busy machine sends them. `--next` starts each
# request afresh, so each names its options.
answer=(-w '%{http_code} %{content_type} %header{retry-after}\n' --http2 --cacert "$work/ca.crt" -o /dev/null)
batch=()
for _ in $(seq 99); do batch+=("${answer[@]}" "${refresh[@]}" "$front/token" --next); done
: >"$work/burst"
for _ in $(seq 20); do
  curl -s "${batch[@]}" "${answer[@]}" "${refresh[@]}" "$front/token" >>"$work/burst"
  grep -q '^429 ' "$work/burst" && break
done
refused=$(grep -c '^429 ' "$work/burst" || true)
if [ "$refused" -gt 0 ] && ! grep '^429 ' "$work/burst" | grep -qv '^429 application/json 1$'; then
  echo "ok: a refresh past the burst: $refused of $(wc -l <"$work/burst") answered 429 application/json, Retry-After 1"
else
  echo "FAILED: a refresh past the burst: $(sort "$work/burst" | uniq -c | tr '\n' ';')"
  failures=$((failures + 1))
fi

echo "$(( 11 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
