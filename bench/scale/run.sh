#!/usr/bin/env bash
# bench/scale/run.sh CLI N... : glimmerpick-cli over N-line URL files against an nginx on a free
# loopback port that answers every path with the same small page. Per N: peak RSS, wall time, rows
# per second and the time of the first result (the export's first byte on standard output).
# Env: THREADS (default: the CLI's own default), DIR (work folder, default /tmp/glimmerpick-scale).
set -euo pipefail
cli=$(readlink -f "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
dir=${DIR:-/tmp/glimmerpick-scale}
mkdir -p "$dir"
prefix=$(mktemp -d "$dir/nginx.XXXXXX")
pid=""
stop() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    workers=$(ps -o pid= --ppid "$pid" || true)
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    for p in $pid $workers; do kill -KILL "$p" 2>/dev/null || true; done
  fi
  rm -rf "$prefix"
}
trap stop EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$prefix/tmp" "$prefix/logs"
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user nobody nogroup;"
cat >"$prefix/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off; keepalive_timeout 30; keepalive_requests 100000000;
  client_body_temp_path $prefix/tmp/body; proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fcgi; uwsgi_temp_path $prefix/tmp/uwsgi; scgi_temp_path $prefix/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    location / { default_type "text/html; charset=utf-8";
      return 200 "<html><body><p>Write to info@example.com or sales@example.org.</p></body></html>"; }
  }
}
CONF
nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log"
for _ in $(seq 50); do [[ -s $prefix/nginx.pid ]] && break; sleep 0.1; done
pid=$(cat "$prefix/nginx.pid")
for _ in $(seq 50); do curl -sf -o /dev/null --max-time 1 "http://127.0.0.1:$port/x" && break; sleep 0.1; done

threads=()
[[ -n ${THREADS:-} ]] && threads=(-t "$THREADS")
printf '%10s %10s %9s %10s %11s %s\n' rows peak_MB wall_s rows_per_s first_s export_bytes
for n in "$@"; do
  list=$dir/urls-$n.txt
  [[ -f $list ]] || "$here/gen_urls.sh" "$n" "$list" 1
  # The port changes per run: the cached list names port 1, rewritten on the way in.
  sed "s#127.0.0.1:1/#127.0.0.1:$port/#" "$list" >"$dir/run.txt"
  start=$(date +%s.%N)
  first=$( { /usr/bin/time -f '%M %e' -o "$dir/time.txt" "$cli" -q "${threads[@]}" "$dir/run.txt" \
             | python3 "$here/first_byte.py" "$start"; } )
  read -r kb wall <"$dir/time.txt"
  read -r first_s bytes <<<"$first"
  printf '%10d %10.1f %9.2f %10.0f %11s %s\n' "$n" "$(bc -l <<<"$kb/1024")" "$wall" "$(bc -l <<<"$n/$wall")" "$first_s" "$bytes"
done
rm -f "$dir/run.txt"
