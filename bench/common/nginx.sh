# Sourced by the benchmark scripts: an nginx on a free loopback port, stopped by its PID.
# nginx_start PREFIX WORKERS PROBE_PATH HTTP_LINES: starts nginx with PREFIX as its folder and
# HTTP_LINES inside its http block (they may use $port), and waits until PROBE_PATH answers.
# Sets port (before HTTP_LINES is read: callers pass it single-quoted or build it after
# nginx_port) and nginx_pid; nginx_stop stops it and its workers.
nginx_pid=""
nginx_port() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
}
nginx_stop() {
  if [[ -n $nginx_pid ]] && kill -0 "$nginx_pid" 2>/dev/null; then
    local workers p
    workers=$(ps -o pid= --ppid "$nginx_pid" || true)
    kill -TERM "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    for p in $nginx_pid $workers; do kill -KILL "$p" 2>/dev/null || true; done
  fi
}
nginx_start() {
  local prefix=$1 workers=$2 probe=$3 lines=$4 user_line=""
  mkdir -p "$prefix/tmp" "$prefix/logs"
  [[ $(id -u) -eq 0 ]] && user_line="user nobody nogroup;"
  cat >"$prefix/nginx.conf" <<CONF
$user_line
worker_processes $workers;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off; keepalive_timeout 30; keepalive_requests 100000000;
  client_body_temp_path $prefix/tmp/body; proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fcgi; uwsgi_temp_path $prefix/tmp/uwsgi; scgi_temp_path $prefix/tmp/scgi;
  $lines
}
CONF
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log"
  for _ in $(seq 50); do [[ -s $prefix/nginx.pid ]] && break; sleep 0.1; done
  nginx_pid=$(cat "$prefix/nginx.pid")
  for _ in $(seq 50); do curl -sf -o /dev/null --max-time 1 "http://127.0.0.1:$port$probe" && break; sleep 0.1; done
}
