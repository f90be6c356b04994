# Sourced by the bench scripts that put nginx in front, after service.sh:
# nginx installed from Debian's packages when missing (so run as root then),
# its path in `nginx`, and `start_nginx HTTP URL [CURL_ARGS...]`, which runs
# it from $work/nginx (its logs in $work/nginx/logs) with HTTP as the content
# of its http block, and waits until URL answers (to curl with CURL_ARGS). The access log format `timed`
# (the moment, the status, the protocol, the request time, the request) is
# there for HTTP to use. `start_documented_nginx DOCS UPSTREAM_PORT` runs the
# nginx example of DOCS (docs/deployment.md) as the page gives it.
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

# `start_documented_nginx DOCS UPSTREAM_PORT`: the nginx block of DOCS (the
# first after the line that introduces it), only its port (a free one, left
# in `port`), certificate (bench_certificates' $work/yt.crt) and upstream
# address (127.0.0.1:UPSTREAM_PORT) changed, run with the access log `timed`
# until its /healthz answers.
start_documented_nginx() {
  local docs=$1 upstream=$2 example
  example=$(awk '/^With nginx \(`\/etc\/nginx\/conf\.d\/orvane-mcp\.conf`/ { found = 1; next }
                 found && /^```nginx$/ { inside = 1; next }
                 inside && /^```$/ { exit }
                 inside { print }' "$docs")
  [ -n "$example" ] || { echo "$docs has no nginx example after 'With nginx (\`/etc/nginx/conf.d/orvane-mcp.conf\`'" >&2; exit 1; }
  port=$(free_port)
  # `substitute WHAT SED`: the example with SED applied, which must change a line.
  substitute() {
    local changed
    changed=$(sed -E "$2" <<<"$example")
    [ "$changed" != "$example" ] || { echo "the example in $docs has no $1" >&2; exit 1; }
    example=$changed
  }
  substitute "listen 443 ... http2" "s|^([[:space:]]*listen[[:space:]]+)443([[:space:]][^;]*http2)|\\1127.0.0.1:$port\\2|"
  substitute "ssl_certificate" "s|^([[:space:]]*ssl_certificate[[:space:]]+)[^;]+;|\\1$work/yt.crt;|"
  substitute "ssl_certificate_key" "s|^([[:space:]]*ssl_certificate_key[[:space:]]+)[^;]+;|\\1$work/yt.key;|"
  substitute "upstream server 127.0.0.1:8080" "s|^([[:space:]]*server[[:space:]]+)127\\.0\\.0\\.1:8080;|\\1127.0.0.1:$upstream;|"
  start_nginx "  access_log $work/nginx/logs/access.log timed;
$example" "https://127.0.0.1:$port/healthz" --cacert "$work/ca.crt"
}
