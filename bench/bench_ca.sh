# Sourced by the bench scripts that serve TLS, after service.sh (as root): a
# CA made for the run, trusted through the system store until the script
# exits, and a server certificate of it for 127.0.0.1 in $work/yt.crt and
# $work/yt.key; `start_tls_youtrack ISSUES` runs tls_youtrack.js with that
# certificate, leaving `http_port`, `https_port` and `control` (its HTTP URL).
anchor=/usr/local/share/ca-certificates/orvane-bench-$$.crt
trap 'rm -f "$anchor"; update-ca-certificates --fresh >/dev/null 2>&1; cleanup' EXIT

bench_certificates "orvane bench CA"
cp "$work/ca.crt" "$anchor"
update-ca-certificates >/dev/null 2>&1

start_tls_youtrack() {
  http_port=$(free_port)
  https_port=$(free_port)
  node "$bench_dir/tls_youtrack.js" "$http_port" "$https_port" "$work/yt.crt" "$work/yt.key" "$1" &
  pids+=($!)
  control="http://127.0.0.1:$http_port"
  wait_for "$control/stats"
  curl -fs "https://127.0.0.1:$https_port/stats" >/dev/null || { echo "the bench CA is not trusted" >&2; exit 1; }
}
