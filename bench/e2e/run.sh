#!/usr/bin/env bash
# End-to-end benchmark: glimmerpick-cli against curl --parallel | grep -oiP on the same local pages,
# and against curl --parallel alone writing them to /dev/null (the pure fetch, the ceiling).
# usage: bench/e2e/run.sh      env: SIZES ("2000 10000"), CONCS ("8 32"), RUNS (3), PAGES (2000),
#                                   CLI (default build-release/bin/glimmerpick-cli), RESOURCES (the
#                                   resources beside CLI), JOURNAL (1: glimmerpick-cli keeps a fresh
#                                   --journal each run; 0: none), BENCH_DIR
# Generates the corpus (cached), serves it with nginx on 127.0.0.1, stops nginx by its PID at exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sizes=${SIZES:-2000 10000} concs=${CONCS:-8 32} runs=${RUNS:-3} pages=${PAGES:-2000}
cli=${CLI:-$root/build-release/bin/glimmerpick-cli}
resources=${RESOURCES:-$(dirname "$cli")/resources}
journal=${JOURNAL:-1}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/glimmerpick-e2e}
pat='[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}'
for t in nginx curl grep python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "run.sh: needs $t (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "run.sh: $cli not built; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

source "$here/serve.sh"

# nginx's CPU seconds so far (master and workers, user + system): the server shares the two cores.
hz=$(getconf CLK_TCK)
nginx_cpu() {
  local p t=0
  for p in $nginx_pid $(ps -o pid= --ppid "$nginx_pid"); do
    [[ -r /proc/$p/stat ]] && t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  awk -v t="$t" -v hz="$hz" 'BEGIN{printf "%.2f", t / hz}'
}
# Runs one command (stdout to $work/out); prints its wall seconds, CPU seconds (user + system, its
# children included), peak RSS in KB of its largest process, and nginx's CPU seconds meanwhile.
timed() {
  local t0 t1 n0 n1
  n0=$(nginx_cpu)
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" bash -c "$1" >"$work/out"
  t1=$(date +%s.%N)
  n1=$(nginx_cpu)
  awk -v a="$t0" -v b="$t1" -v n0="$n0" -v n1="$n1" '{printf "%.4f %.2f %d %.2f\n", b-a, $1+$2, $3, n1-n0}' "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n1; }

table=$work/table summary=()
printf '| N | C | glimmerpick-cli pages/s | curl + grep pages/s | ratio | curl to /dev/null pages/s | ratio to fetch | CPU ms/page (gp / peer / fetch) | matches (gp / peer / expected) | gp peak RSS |\n|---|---|---|---|---|---|---|---|---|---|\n' >"$table"
for n in $sizes; do
  urls=$work/urls-$n.txt cfg=$work/curl-$n.cfg
  url_list "$n" "$urls"
  awk -v pat="$pat" '{printf "%s||%s\n", $0, pat}' "$urls" >"$urls.gp"
  awk '{printf "url = \"%s\"\n", $0}' "$urls" >"$cfg"
  want=$(expected_matches "$n")
  for c in $concs; do
    # A fresh journal each run: an existing one would be resumed.
    jopt="" jrm=":"
    if [[ $journal == 1 ]]; then jopt="--journal '$work/run.journal'" jrm="rm -f '$work/run.journal'"; fi
    gp_cmd="$jrm; exec '$cli' -q -t $c -T 10 --resources '$resources' $jopt '$urls.gp'"
    peer_cmd="curl --parallel --parallel-max $c -s --no-progress-meter --max-time 10 -K '$cfg' | grep -oiP '$pat'"
    fetch_cmd="exec curl --parallel --parallel-max $c -s --no-progress-meter --max-time 10 -K '$cfg' >/dev/null"
    bash -c "$gp_cmd" >/dev/null; bash -c "$peer_cmd" >/dev/null; bash -c "$fetch_cmd"   # warm-up
    gp_s=() gp_cpu=() gp_rss=() peer_s=() peer_cpu=() fetch_s=() fetch_cpu=() gp_ng=() fetch_ng=()
    for ((r = 0; r < runs; r++)); do   # alternate, so drift hits all alike
      read -r s cpu rss ng < <(timed "$gp_cmd"); gp_count=$(wc -l <"$work/out")
      gp_s+=("$s") gp_cpu+=("$cpu") gp_rss+=("$rss") gp_ng+=("$ng")
      read -r s cpu rss < <(timed "$peer_cmd"); peer_count=$(wc -l <"$work/out")
      peer_s+=("$s") peer_cpu+=("$cpu")
      read -r s cpu rss ng < <(timed "$fetch_cmd")
      fetch_s+=("$s") fetch_cpu+=("$cpu") fetch_ng+=("$ng")
    done
    g=$(median "${gp_s[@]}") p=$(median "${peer_s[@]}") f=$(median "${fetch_s[@]}") mb=$(( $(maximum "${gp_rss[@]}") / 1024 ))
    ratio=$(awk -v g="$g" -v p="$p" 'BEGIN{printf "%.2f", p/g}')
    fratio=$(awk -v g="$g" -v f="$f" 'BEGIN{printf "%.2f", f/g}')
    awk -v n="$n" -v c="$c" -v g="$g" -v p="$p" -v f="$f" -v r="$ratio" -v fr="$fratio" -v gcpu="$(median "${gp_cpu[@]}")" \
      -v pcpu="$(median "${peer_cpu[@]}")" -v fcpu="$(median "${fetch_cpu[@]}")" -v gc="$gp_count" -v pc="$peer_count" -v w="$want" -v m="$mb" \
      'BEGIN{printf "| %d | %d | %.0f | %.0f | %s | %.0f | %s | %.3f / %.3f / %.3f | %d / %d / %d | %d MB |\n", n, c, n/g, n/p, r, n/f, fr, 1000*gcpu/n, 1000*pcpu/n, 1000*fcpu/n, gc, pc, w, m}' | tee -a "$table"
    summary+=("N=$n C=$c ratio $ratio to curl + grep, $fratio to the pure fetch, peak RSS $mb MB; nginx's CPU per page $(
      awk -v n="$n" -v a="$(median "${gp_ng[@]}")" -v b="$(median "${fetch_ng[@]}")" 'BEGIN{printf "%.3f ms beside glimmerpick-cli, %.3f beside the pure fetch", 1000*a/n, 1000*b/n}')")
    if [[ $gp_count -ne $want || $peer_count -ne $want ]]; then echo "run.sh: match totals differ" >&2; fi
  done
done
echo
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
echo "$(nproc) cores (${cpu:-unknown CPU}); $("$cli" --version); $(nginx -v 2>&1 | sed 's/^nginx version: //'); curl $(curl --version | awk 'NR==1{print $2}'); $(grep --version | sed -n 1p); median of $runs alternating runs; journal $([[ $journal == 1 ]] && echo on || echo off); load $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$table"
echo
printf '%s\n' "${summary[@]}"
