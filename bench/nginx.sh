# Sourced by the bench scripts that put nginx in front, after service.sh:
# nginx installed from Debian's packages when missing (so run as root then),
# its path in `nginx`, and `start_nginx HTTP URL [CURL_ARGS...]`, which runs
# it from $work/nginx (its logs in $work/nginx/logs) with HTTP as the content
# of its http block, and waits until URL answers (to curl with CURL_ARGS). The access log format `timed`
# (the moment, the status, the protocol, the request time, the request) is
# there for HTTP to use. `start_example_nginx DOCS SVC_PORT` runs the nginx
# example of DOCS (docs/deployment.md) in front of the service at SVC_PORT,
# only its ports, certificate and upstream address changed to the bench's:
# its port in `proxy_port` (a free one unless already set), its stand-in's in `stand_in_port`,
# its CA in $work/ca.crt, its access log in $work/nginx/logs/access.log.
# `start_front ORVANE DOCS` starts YouTrack's stand-in, the service and the example.
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "installing nginx" >&2
  apt-get install -y nginx >/dev/null
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

start_nginx() {
  mkdir -p "$work/nginx/logs"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
error_log $work/nginx/logs/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  log_format timed '\$msec \$status \$server_protocol \$request_time "\$request"';
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
$1
}
CONF
  "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  wait_for "${@:2}"
}

start_example_nginx() {
  local docs=$1 example
  # The page's nginx block: the first after the line that introduces it.
  example=$(awk '/^With nginx \(`\/etc\/nginx\/conf\.d\/orvane-mcp\.conf`/ { found = 1; next }
                 found && /^```nginx$/ { inside = 1; next }
                 inside && /^```$/ { exit }
                 inside { print }' "$docs")
  [ -n "$example" ] || { echo "$docs has no nginx example after 'With nginx (\`/etc/nginx/conf.d/orvane-mcp.conf\`'" >&2; exit 1; }
  bench_certificates "orvane bench CA"
  proxy_port=${proxy_port:-$(free_port)}
  # `substitute WHAT SED`: the example with SED applied, which must change a line.
  substitute() {
    local changed
    changed=$(sed -E "$2" <<<"$example")
    [ "$changed" != "$example" ] || { echo "the example in $docs has no $1" >&2; exit 1; }
    example=$changed
  }
  substitute "listen 443 ... http2" "s|^([[:space:]]*listen[[:space:]]+)443([[:space:]][^;]*http2)|\\1127.0.0.1:$proxy_port\\2|"
  substitute "ssl_certificate" "s|^([[:space:]]*ssl_certificate[[:space:]]+)[^;]+;|\\1$work/yt.crt;|"
  substitute "ssl_certificate_key" "s|^([[:space:]]*ssl_certificate_key[[:space:]]+)[^;]+;|\\1$work/yt.key;|"
  substitute "upstream server 127.0.0.1:8080" "s|^([[:space:]]*server[[:space:]]+)127\\.0\\.0\\.1:8080([[:space:];])|\\1127.0.0.1:$2\\2|"
  # The stand-in that answers while the service is not listening: its listener and the
  # upstream's backup.
  stand_in_port=$(free_port)
  substitute "stand-in at 127.0.0.1:8079" "s|127\\.0\\.0\\.1:8079([[:space:];])|127.0.0.1:$stand_in_port\\1|g"
  start_nginx "  access_log $work/nginx/logs/access.log timed;
$example" "https://127.0.0.1:$proxy_port/healthz" --cacert "$work/ca.crt"
}

# `start_front ORVANE DOCS`: the YouTrack stand-in of `start_slow_youtrack`,
# the service ORVANE with the proxy's public base URL (every OAuth URL it
# issues names the proxy, as behind a real one) and the example of DOCS in
# front of it; the MCP SDK of tests/node must be there for the bench's client.
start_front() {
  [ -d "$bench_dir/../tests/node/node_modules/@modelcontextprotocol/sdk" ] ||
    { echo "the MCP SDK is not installed in tests/node (run scripts/install-deps)" >&2; exit 1; }
  start_slow_youtrack
  proxy_port=$(free_port)
  public_base_url="https://127.0.0.1:$proxy_port"
  start_service "$1"
  start_example_nginx "$2" "$svc_port"
}
