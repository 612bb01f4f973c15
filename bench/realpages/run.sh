#!/usr/bin/env bash
# Real pages: glimmerpick-cli against curl --parallel | grep -oiP on a folder of saved web pages, with
# a title, a links and an e-mail pattern, and curl --parallel alone to /dev/null (the pure fetch).
# usage: bench/realpages/run.sh   env: PAGES_DIR (a folder of saved pages, searched for *.html and
#        *.htm; default: HTML documentation found on this machine, see the README), MAX_PAGES (130),
#        FETCHES (4000: the pages repeated to this many URLs), C (8), RUNS (3), CLI, RESOURCES,
#        HEADER_CHARSET (utf-8: the Content-Type charset nginx sends; empty for none), BENCH_DIR,
#        CALLGRIND (1: instead of timing, glimmerpick-cli's user-space instructions per page under
#        callgrind, FETCHES/10 pages a pattern, with its largest functions)
# The pages are copied to a numbered folder (cached per source) and served by nginx on 127.0.0.1
# (a free port), which is stopped by its PID at exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
max_pages=${MAX_PAGES:-130} fetches=${FETCHES:-4000} c=${C:-8} runs=${RUNS:-3}
cli=${CLI:-$root/build-release/bin/glimmerpick-cli}
resources=${RESOURCES:-$(dirname "$cli")/resources}
charset=${HEADER_CHARSET-utf-8}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/glimmerpick-e2e}
for t in nginx curl grep python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "run.sh: needs $t (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "run.sh: $cli not built; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

# The source: the user's folder, or documentation pages of at least 20 KB that this machine has
# (Node.js, libxslt, Valgrind, GNU parallel, Python, Rust: real sites' markup, saved).
if [[ -n ${PAGES_DIR:-} ]]; then
  sources=("$PAGES_DIR")
else
  sources=()
  for d in /usr/share/doc /usr/lib/node_modules /root/.rustup/toolchains /usr/local/share/doc; do
    [[ -d $d ]] && sources+=("$d")
  done
fi
list=$(mktemp)
find "${sources[@]}" -type f \( -name '*.html' -o -name '*.htm' \) -size +20k 2>/dev/null | LC_ALL=C sort >"$list"
# Spread over the sources rather than the first few folders of one.
total=$(wc -l <"$list")
[[ $total -gt 0 ]] || { echo "run.sh: no HTML pages under ${sources[*]}" >&2; rm -f "$list"; exit 1; }
key=$(printf '%s\n' "${sources[@]}" "$max_pages" "$total" | cksum | cut -d' ' -f1)
corpus=$dir/realpages-$key
mkdir -p "$dir"
if [[ ! -f $corpus/.done ]]; then
  rm -rf "$corpus"; mkdir -p "$corpus/p"
  awk -v n="$max_pages" -v t="$total" 'BEGIN{step = t > n ? t / n : 1} NR == int(k * step) + 1 && k < n {print; k++}' "$list" |
    { i=0; while IFS= read -r f; do cp "$f" "$corpus/p/$(printf '%05d' "$i").html"; i=$((i + 1)); done; }
  touch "$corpus/.done"
fi
rm -f "$list"
pages=$(find "$corpus/p" -name '*.html' | wc -l)
bytes=$(du -sb "$corpus/p" | cut -f1)

prefix=$dir/nginx-realpages work=$(mktemp -d)
source "$here/../common/nginx.sh"
trap 'nginx_stop; rm -rf "$work"' EXIT
nginx_port
rm -rf "$prefix"
[[ $(id -u) -eq 0 ]] && { chmod -R a+rX "$corpus"; chmod a+x "$dir"; }
charset_line=""
[[ -n $charset ]] && charset_line="charset $charset;"
nginx_start "$prefix" auto /p/00000.html "sendfile on; tcp_nopush on; tcp_nodelay on; open_file_cache max=20000 inactive=60s;
  types { text/html html; } default_type application/octet-stream; $charset_line
  server { listen 127.0.0.1:$port; root $corpus; }"

urls=$work/urls.txt cfg=$work/curl.cfg
awk -v p="$port" -v n="$fetches" -v k="$pages" 'BEGIN{for(i=0;i<n;i++) printf "http://127.0.0.1:%s/p/%05d.html\n", p, i%k}' >"$urls"
awk '{printf "url = \"%s\"\n", $0}' "$urls" >"$cfg"
served=$(( bytes * fetches / pages ))

timed() {
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" bash -c "$1" >"$work/out"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" '{printf "%.4f %.2f %d\n", b-a, $1+$2, $3}' "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

names=(title links e-mail)
patterns=('<title>(.*?)</title>' '<a href="([^"]+)"' '[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}')
fetch_cmd="exec curl --parallel --parallel-max $c -s --no-progress-meter --max-time 30 -K '$cfg' >/dev/null"
bash -c "$fetch_cmd"   # warm-up
table=$work/table
printf '| pattern | glimmerpick-cli pages/s | curl + grep pages/s | ratio | curl to /dev/null pages/s | ratio to fetch | CPU ms/page (gp / peer) | matches (gp / peer) | gp peak RSS |\n|---|---|---|---|---|---|---|---|---|\n' >"$table"
if [[ ${CALLGRIND:-0} == 1 ]]; then
  head -n $((fetches / 10)) "$urls" >"$urls.few"
  for i in "${!names[@]}"; do
    awk -v pat="${patterns[$i]}" '{printf "%s||%s\n", $0, pat}' "$urls.few" >"$urls.gp"
    valgrind -q --tool=callgrind --callgrind-out-file="$work/cg.out" "$cli" -q -t "$c" -T 30 --resources "$resources" "$urls.gp" >/dev/null
    cp "$work/cg.out" "$dir/callgrind-realpages-${names[$i]}.out"
    callgrind_annotate "$work/cg.out" 2>/dev/null | awk -v n=$((fetches / 10)) -v name="${names[$i]}" '
      /PROGRAM TOTALS/ { gsub(/,/, "", $1); printf "%s: %.0f instructions per page (user space, start-up included)\n", name, $1 / n }
      /^ *[0-9,]+ .*:/ && shown++ < 8 { print "    " $0 }' | cut -c1-160
  done
  exit 0
fi
for i in "${!names[@]}"; do
  pat=${patterns[$i]}
  awk -v pat="$pat" '{printf "%s||%s\n", $0, pat}' "$urls" >"$urls.gp"
  gp_cmd="exec '$cli' -q -t $c -T 30 --resources '$resources' '$urls.gp'"
  peer_cmd="curl --parallel --parallel-max $c -s --no-progress-meter --max-time 30 -K '$cfg' | grep -oiP '$pat'"
  bash -c "$gp_cmd" >/dev/null; bash -c "$peer_cmd" >/dev/null   # warm-up
  gp_s=() gp_cpu=() gp_rss=() peer_s=() peer_cpu=() fetch_s=()
  for ((r = 0; r < runs; r++)); do   # alternate, so drift hits all alike
    read -r s cpu rss < <(timed "$gp_cmd"); gp_count=$(wc -l <"$work/out")
    gp_s+=("$s") gp_cpu+=("$cpu") gp_rss+=("$rss")
    read -r s cpu rss < <(timed "$peer_cmd"); peer_count=$(wc -l <"$work/out")
    peer_s+=("$s") peer_cpu+=("$cpu")
    read -r s _ _ < <(timed "$fetch_cmd"); fetch_s+=("$s")
  done
  g=$(median "${gp_s[@]}") p=$(median "${peer_s[@]}") f=$(median "${fetch_s[@]}")
  awk -v name="${names[$i]}" -v n="$fetches" -v g="$g" -v p="$p" -v f="$f" -v gcpu="$(median "${gp_cpu[@]}")" \
    -v pcpu="$(median "${peer_cpu[@]}")" -v gc="$gp_count" -v pc="$peer_count" -v m="$(printf '%s\n' "${gp_rss[@]}" | sort -g | tail -n1)" \
    'BEGIN{printf "| %s | %.0f | %.0f | %.2f | %.0f | %.2f | %.3f / %.3f | %d / %d | %d MB |\n", name, n/g, n/p, p/g, n/f, f/g, 1000*gcpu/n, 1000*pcpu/n, gc, pc, m/1024}' | tee -a "$table"
done
echo
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
echo "$pages pages, $(awk -v b="$bytes" 'BEGIN{printf "%.1f MB", b/1e6}') from ${sources[*]}, repeated to $fetches fetches ($(awk -v b="$served" 'BEGIN{printf "%.0f MB", b/1e6}')), C=$c, Content-Type charset ${charset:-none}"
echo "$(nproc) cores (${cpu:-unknown CPU}); $("$cli" --version | head -n1); $(nginx -v 2>&1 | sed 's/^nginx version: //'); curl $(curl --version | awk 'NR==1{print $2}'); $(grep --version | sed -n 1p); median of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Match counts differ where the tools read differently: grep reads line by line, glimmerpick-cli matches the page with its line feeds removed."
cat "$table"
