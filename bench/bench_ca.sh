# Sourced by the bench scripts that serve TLS, after service.sh (as root): a
# CA made for the run, trusted through the system store until the script
# exits, and a server certificate of it for 127.0.0.1 in $work/yt.crt and
# $work/yt.key; `start_tls_youtrack ISSUES` runs tls_youtrack.js with that
# certificate, leaving `http_port`, `https_port` and `control` (its HTTP URL).
# The CA's file is $anchor: by default in /usr/local/share/ca-certificates,
# put into the bundle and the folder by update-ca-certificates; with
# CA_PLACE=folder, only in the system's CA folder ($ca_folder), as a hashed
# link to $anchor ($hashed_link, made as c_rehash makes them), in neither the
# bundle nor what update-ca-certificates reads.
ca_folder=/etc/ssl/certs
bench_certificates "orvane bench CA"
if [ "${CA_PLACE:-}" = folder ]; then
  anchor=$work/anchor.pem
  cp "$work/ca.crt" "$anchor"
  hash=$(openssl x509 -hash -noout -in "$anchor")
  n=0
  while [ -e "$ca_folder/$hash.$n" ] || [ -L "$ca_folder/$hash.$n" ]; do n=$((n + 1)); done
  hashed_link=$ca_folder/$hash.$n
  trap 'rm -f "$hashed_link"; cleanup' EXIT
  ln -s "$anchor" "$hashed_link"
else
  anchor=/usr/local/share/ca-certificates/orvane-bench-$$.crt
  trap 'rm -f "$anchor"; update-ca-certificates --fresh >/dev/null 2>&1; cleanup' EXIT
  cp "$work/ca.crt" "$anchor"
  update-ca-certificates >/dev/null 2>&1
fi

start_tls_youtrack() {
  http_port=$(free_port)
  https_port=$(free_port)
  node "$bench_dir/tls_youtrack.js" "$http_port" "$https_port" "$work/yt.crt" "$work/yt.key" "$1" &
  pids+=($!)
  control="http://127.0.0.1:$http_port"
  wait_for "$control/stats"
  curl -fs "https://127.0.0.1:$https_port/stats" >/dev/null || { echo "the bench CA is not trusted" >&2; exit 1; }
}
