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
source "$here/../common/nginx.sh"
trap 'nginx_stop; rm -rf "$prefix"' EXIT
nginx_port
nginx_start "$prefix" 1 /x "server {
    listen 127.0.0.1:$port;
    location / { default_type \"text/html; charset=utf-8\";
      return 200 \"<html><body><p>Write to info@example.com or sales@example.org.</p></body></html>\"; }
  }"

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
