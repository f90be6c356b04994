# Sourced by the bench scripts that serve TLS, after service.sh (as root): a
# CA made for the run, trusted through the system store until the script
# exits, and a server certificate of it for 127.0.0.1 in $work/yt.crt and
# $work/yt.key.
anchor=/usr/local/share/ca-certificates/orvane-bench-$$.crt
trap 'rm -f "$anchor"; update-ca-certificates --fresh >/dev/null 2>&1; cleanup' EXIT

bench_certificates "orvane bench CA"
cp "$work/ca.crt" "$anchor"
update-ca-certificates >/dev/null 2>&1
