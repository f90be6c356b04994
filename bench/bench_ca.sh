# Sourced by the bench scripts that serve TLS, after service.sh (as root): a
# CA made for the run, trusted through the system store until the script
# exits, and a server certificate of it for 127.0.0.1 in $work/yt.crt and
# $work/yt.key.
anchor=/usr/local/share/ca-certificates/orvane-bench-$$.crt
trap 'rm -f "$anchor"; update-ca-certificates --fresh >/dev/null 2>&1; cleanup' EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=orvane bench CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/yt.key" -out "$work/yt.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/yt.ext"
openssl x509 -req -in "$work/yt.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/yt.ext" -out "$work/yt.crt" 2>/dev/null
cp "$work/ca.crt" "$anchor"
update-ca-certificates >/dev/null 2>&1
