#!/usr/bin/env bash
# Real servers on loopback: nginx (TLS on a port of its own and on 443, an
# IPv6-only listener, a proxy that compresses answers) and squid (plain and
# with basic authentication) in front of qkcmd-server, and qkcmd run through
# each of them, natively or under the emulator given.
# Usage: run.sh WORK_DIR QKCMD QKCMD_SERVER [EMULATOR]
# Exits 77 (skipped) when a server program is missing.
set -u

work=$1 qkcmd=$(realpath "$2") qkserver=$(realpath "$3") emulator=${4:-}
squid_auth=/usr/lib/squid/basic_ncsa_auth
for tool in nginx squid openssl curl; do
  if ! command -v "$tool" >/dev/null 2>&1 && [[ ! -x /usr/sbin/$tool ]]; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
if [[ ! -x $squid_auth ]]; then
  echo "SKIP: $squid_auth is missing (Debian's squid package has it)"
  exit 77
fi
PATH=$PATH:/usr/sbin

rm -rf "$work"
mkdir -p "$work/tmp" "$work/data"
# nginx's workers and squid run as users of their own when started as root.
chmod 777 "$work" "$work/tmp" "$work/data"

pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_servers EXIT

passed=0 failed=0
pass() { echo "ok:   $1"; passed=$((passed + 1)); }
fail() {
  echo "FAIL: $1"
  [[ -n ${2:-} ]] && sed 's/^/      /' "$2" | tail -n 15
  failed=$((failed + 1))
}

# free_port VAR...: sets each to a loopback port that nothing answers on now.
# Below the ephemeral range, where no outgoing connection takes one.
next_port=$((20000 + ($$ * 7) % 12000))
free_port() {
  local var
  for var in "$@"; do
    while (exec 3<>"/dev/tcp/127.0.0.1/$next_port") 2>/dev/null; do next_port=$((next_port + 1)); done
    printf -v "$var" '%s' "$next_port"
    next_port=$((next_port + 1))
  done
}

# wait_line FIFO_FD PATTERN SECONDS: reads the server's log until a line
# matches (the server is ready) or the deadline passes.
wait_line() {
  local fd=$1 pattern=$2 deadline=$((SECONDS + $3)) line
  while ((SECONDS < deadline)); do
    IFS= read -r -t $((deadline - SECONDS)) -u "$fd" line || return 1
    [[ $line =~ $pattern ]] && return 0
  done
  return 1
}

have_ipv6=0
if (exec 3<>/dev/tcp/::1/9) 2>&1 | grep -q 'refused'; then have_ipv6=1; fi

# ------------------------------------------------------------ certificates
cd "$work" || exit 1
make_ca() {  # make_ca NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3 \
    -subj "/CN=ZAZadIve test $1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_cert() {  # make_cert NAME CA SAN [START END]
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$3" >"$1.ext"
  if [[ -n ${4:-} ]]; then
    # openssl x509 cannot date a certificate in the past; its ca command can.
    : >index.txt
    echo 1000 >serial
    printf '[ca]\ndefault_ca=c\n[c]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n' >ca.cnf
    openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" \
      -startdate "$4" -enddate "$5" -extfile "$1.ext" -notext 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
}
# Wine matches a host only against the DNS names of a certificate, so the
# addresses are there as names too.
make_ca ca && make_ca stranger &&
  make_cert good ca "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:127.0.0.1,DNS:[::1],DNS:::1" &&
  make_cert wrongname ca "DNS:other.invalid" &&
  make_cert expired ca "IP:127.0.0.1" 20200101000000Z 20200102000000Z &&
  make_cert untrusted stranger "IP:127.0.0.1" || {
  echo "FAIL: openssl could not make the test certificates"
  exit 1
}

# --------------------------------------------------------------- qkcmd-server
mkfifo -m 666 qk.fifo nginx.fifo squid.fifo
exec 5<>qk.fifo 6<>nginx.fifo 7<>squid.fifo
"$qkserver" --port 0 -q >&5 2>/dev/null &
pids+=($!)
IFS= read -r -t 20 -u 5 line || { echo "FAIL: qkcmd-server did not start"; exit 1; }
qk_port=${line##*:}

# ---------------------------------------------------------------------- nginx
free_port tls_port wrong_port expired_port untrusted_port gzip_port gzip_inner v6_port
tls443=""
if [[ $(id -u) -eq 0 ]] && ! (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null; then tls443=1; fi
tls_server() {  # tls_server PORT CERT
  echo "server { listen 127.0.0.1:$1 ssl; ssl_certificate $work/$2.pem;"
  echo "  ssl_certificate_key $work/$2.key; location / { proxy_pass http://qk; } }"
}
{
  echo "worker_processes 1; daemon off; pid $work/nginx.pid; error_log $work/nginx.fifo notice;"
  echo "events { worker_connections 64; }"
  echo "http { access_log off; proxy_buffering off;"
  for t in client_body proxy fastcgi uwsgi scgi; do echo "${t}_temp_path $work/tmp/$t;"; done
  echo "upstream qk { server 127.0.0.1:$qk_port; }"
  tls_server "$tls_port" good
  [[ -n $tls443 ]] && tls_server 443 good
  tls_server "$wrong_port" wrongname
  tls_server "$expired_port" expired
  tls_server "$untrusted_port" untrusted
  # The outer server asks the inner one for gzip and passes its answer on
  # as it is: an answer compressed on the way, which the client never asked
  # for.
  echo "server { listen 127.0.0.1:$gzip_port; location / { proxy_pass http://127.0.0.1:$gzip_inner;"
  echo "  proxy_http_version 1.1; proxy_set_header Accept-Encoding gzip; } }"
  echo "server { listen 127.0.0.1:$gzip_inner; gzip on; gzip_types *; gzip_min_length 0;"
  echo "  gzip_proxied any; gzip_http_version 1.0; location / { proxy_pass http://qk; } }"
  if [[ $have_ipv6 -eq 1 ]]; then
    echo "server { listen [::1]:$v6_port; location / { proxy_pass http://qk; } }"
    echo "server { listen [::1]:$tls_port ssl; ssl_certificate $work/good.pem;"
    echo "  ssl_certificate_key $work/good.key; location / { proxy_pass http://qk; } }"
  fi
  echo "}"
} >nginx.conf
nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx.fifo" &
pids+=($!)
wait_line 6 'start worker process' 20 || { echo "FAIL: nginx did not start"; exit 1; }

# ---------------------------------------------------------------------- squid
free_port proxy_port auth_port
echo "zazproxy:$(openssl passwd -apr1 'proxy-secret-77')" >htpasswd
chmod 644 htpasswd
start_squid() {  # start_squid NAME PORT [auth]
  {
    echo "http_port 127.0.0.1:$2"
    echo "pid_filename none"
    echo "cache deny all"
    echo "cache_mem 8 MB"
    echo "access_log stdio:$work/$1.access"
    echo "cache_log $work/squid.fifo"
    echo "coredump_dir $work/tmp"
    echo "shutdown_lifetime 0 seconds"
    echo "pinger_enable off"
    echo "acl loop src 127.0.0.1/32"
    if [[ ${3:-} == auth ]]; then
      echo "auth_param basic program $squid_auth $work/htpasswd"
      echo "auth_param basic realm zaz"
      echo "acl users proxy_auth REQUIRED"
      echo "http_access allow loop users"
    else
      echo "http_access allow loop"
    fi
    echo "http_access deny all"
  } >"$1.conf"
  : >"$1.access"
  chmod 666 "$1.access"
  squid -N -f "$work/$1.conf" 2>/dev/null &
  pids+=($!)
  wait_line 7 'Accepting HTTP Socket connections' 30 || { echo "FAIL: squid ($1) did not start"; exit 1; }
}
start_squid proxy "$proxy_port"
start_squid authproxy "$auth_port" auth
echo 'proxy-secret-77' >proxy-password

# ----------------------------------------------------------------- the host
native=1
if [[ -n $emulator ]]; then
  native=0
  # The CA goes to the prefix's own root store, the way a Windows host adds
  # one: a certificate property (id 32) holding the DER bytes.
  der_hex=$(openssl x509 -in ca.pem -outform DER | od -An -v -tx1 | tr -s ' \n' ',,' | sed 's/^,//;s/,$//')
  der_len=$(openssl x509 -in ca.pem -outform DER | wc -c)
  len_hex=$(printf '%08x' "$der_len" | sed -E 's/(..)(..)(..)(..)/\4,\3,\2,\1/')
  sha1=$(openssl x509 -in ca.pem -outform DER | sha1sum | cut -c1-40 | tr a-f A-F)
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\n"Blob"=hex:20,00,00,00,01,00,00,00,%s,%s\n' \
    "$sha1" "$len_hex" "$der_hex" >ca.reg
  $emulator regedit /S ca.reg >/dev/null 2>&1
fi

# run NAME EXPECT_RC PATTERN [ENV=VALUE...] -- QKCMD_ARGS...: one command;
# its exit status and an extended regular expression found in its output
# (with the library's log, -v: "task 1 failed: CLASS (WinInet CODE)") decide.
run() {
  local name=$1 want=$2 text=$3
  shift 3
  local envs=()
  while [[ $1 != -- ]]; do envs+=("$1"); shift; done
  shift
  local out="$work/$name.out"
  local data="$work/data/$name"
  [[ $native -eq 0 ]] && data="Z:$data"
  env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u no_proxy -u NO_PROXY \
    -u SSL_CERT_FILE -u QKCMD_PROXY_PASSWORD "${envs[@]}" \
    $emulator "$qkcmd" -v -d "$data" --timeout 20000 -b "zaz-$name" "$@" demo echo >"$out" 2>&1 </dev/null
  local rc=$?
  if [[ $want == 0 && $rc -ne 0 ]] || [[ $want != 0 && $rc -eq 0 ]]; then
    fail "$name: exit status $rc" "$out"
  elif ! grep -Eq -- "$text" "$out"; then
    fail "$name: no \"$text\" in the output" "$out"
  else
    pass "$name"
  fi
}
cacert=()
[[ $native -eq 1 ]] && cacert=(--cacert "$work/ca.pem")

run https-own-port 0 zaz-https-own-port -- -s "https://127.0.0.1:$tls_port" "${cacert[@]}"
if [[ -n $tls443 ]]; then
  run tls-on-443-without-scheme 0 zaz-tls-on-443 -- -s 127.0.0.1:443 "${cacert[@]}"
else
  echo "skip: TLS on 443 (not root, or the port is taken)"
fi
run plain-http-to-tls-port 1 '400' -- -s "127.0.0.1:$tls_port"
# Wine reports a root it does not know as a failed revocation check.
untrusted='TLS untrusted \(WinInet 12045\)'
[[ $native -eq 0 ]] && untrusted='TLS( untrusted)? \(WinInet 120(45|57)\)'
run untrusted-ca 1 "$untrusted" -- -s "https://127.0.0.1:$untrusted_port" "${cacert[@]}"
run wrong-name 1 'TLS name mismatch \(WinInet 12038\)' -- -s "https://127.0.0.1:$wrong_port" "${cacert[@]}"
run expired 1 'TLS expired \(WinInet 12037\)' -- -s "https://127.0.0.1:$expired_port" "${cacert[@]}"
if [[ $native -eq 1 ]]; then
  run trust-from-ssl-cert-file 0 zaz-trust-from SSL_CERT_FILE="$work/ca.pem" -- \
    -s "https://127.0.0.1:$tls_port"
  run system-store-alone 1 'TLS untrusted \(WinInet 12045\)' -- -s "https://127.0.0.1:$tls_port"
fi

if curl -sS -o /dev/null -D - --data x "http://127.0.0.1:$gzip_port/DORevEdo/demo/echo.qksvr" |
  grep -qi '^content-encoding: gzip'; then
  run answer-compressed-by-a-proxy 0 zaz-answer-compressed -- -s "127.0.0.1:$gzip_port"
else
  fail "the compressing proxy sent its answer uncompressed"
fi

if [[ $have_ipv6 -eq 1 ]]; then
  run ipv6-literal 0 zaz-ipv6-literal -- -s "[::1]:$v6_port"
  run ipv6-literal-tls 0 zaz-ipv6-literal-tls -- -s "https://[::1]:$tls_port" "${cacert[@]}"
else
  echo "skip: IPv6 rows (no ::1 on this machine)"
fi

proxy="http://127.0.0.1:$proxy_port"
run through-proxy 0 zaz-through-proxy http_proxy="$proxy" https_proxy="$proxy" -- \
  -s "127.0.0.1:$qk_port"
grep -q "127.0.0.1:$qk_port/DORevEdo/demo/echo.qksvr" proxy.access ||
  fail "through-proxy: the proxy did not carry the request"
run tls-through-proxy 0 zaz-tls-through-proxy http_proxy="$proxy" https_proxy="$proxy" -- \
  -s "https://127.0.0.1:$tls_port" "${cacert[@]}"
grep -q "CONNECT 127.0.0.1:$tls_port" proxy.access ||
  fail "tls-through-proxy: the proxy did not carry the tunnel"

auth="http://127.0.0.1:$auth_port"
if [[ $native -eq 1 ]]; then
  # libcurl's rule: HTTPS_PROXY counts, HTTP_PROXY does not (a web server
  # may set it from a request's Proxy header). The proxy named there would
  # answer 407, so reaching the server shows it was passed by.
  tunnels=$(grep -c CONNECT proxy.access)
  run uppercase-https-proxy 0 zaz-uppercase-https-proxy HTTPS_PROXY="$proxy" -- \
    -s "https://127.0.0.1:$tls_port" "${cacert[@]}"
  (($(grep -c CONNECT proxy.access) > tunnels)) ||
    fail "uppercase-https-proxy: the proxy did not carry the tunnel"
  run uppercase-http-proxy-ignored 0 zaz-uppercase-http-proxy HTTP_PROXY="$auth" -- \
    -s "127.0.0.1:$qk_port"
fi
run proxy-asks-for-credentials 1 'proxy authentication \(HTTP 407\)' http_proxy="$auth" https_proxy="$auth" -- \
  -s "127.0.0.1:$qk_port"
run proxy-credentials-from-file 0 zaz-proxy-credentials-from-file http_proxy="$auth" \
  https_proxy="$auth" -- -s "127.0.0.1:$qk_port" --proxy-user zazproxy \
  --proxy-password-file "$work/proxy-password"
run proxy-credentials-from-env 0 zaz-proxy-credentials-from-env http_proxy="$auth" \
  https_proxy="$auth" QKCMD_PROXY_PASSWORD=proxy-secret-77 -- -s "127.0.0.1:$qk_port" \
  --proxy-user zazproxy
if grep -l 'proxy-secret-77' "$work"/*.out "$work"/data -r 2>/dev/null | grep -q .; then
  fail "the proxy's password reached the output or the log"
else
  pass "the proxy's password stays out of the output and the log"
fi

echo "servers: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
