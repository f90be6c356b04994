# Sourced by the bench scripts that put nginx in front, after service.sh:
# nginx installed from Debian's packages when missing (so run as root then),
# its path in `nginx`, and `start_nginx HTTP URL [CURL_ARGS...]`, which runs
# it from $work/nginx (its logs in $work/nginx/logs) with HTTP as the content
# of its http block, and waits until URL answers (to curl with CURL_ARGS). The access log format `timed`
# (the moment, the status, the protocol, the request time, the request) is
# there for HTTP to use.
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
