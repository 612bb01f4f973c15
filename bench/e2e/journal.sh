#!/usr/bin/env bash
# The journal's cost on the end-to-end run: glimmerpick-cli on N rows with and without --journal
# (a fresh journal each time), alternating, and the same command resumed over its finished journal.
# usage: bench/e2e/journal.sh   env: N (10000), C (8), RUNS (5), PAGES (2000),
#                                    CLI (default build-release/bin/glimmerpick-cli), BENCH_DIR
# Same corpus and nginx as run.sh. The journal lies in the work folder (on TMPDIR's file system).
# With perf installed it also profiles one run with a journal (DWARF call stacks) and prints the
# share of the process's CPU samples spent in the journal's code: the figure that a loaded machine's
# wall times are too noisy to give.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${N:-10000} c=${C:-8} runs=${RUNS:-5} pages=${PAGES:-2000}
cli=${CLI:-$root/build-release/bin/glimmerpick-cli}
resources=$(dirname "$cli")/resources
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/glimmerpick-e2e}
pat='[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}'
for t in nginx curl python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "journal.sh: needs $t (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "journal.sh: $cli not built; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

source "$here/serve.sh"

urls=$work/urls.txt journal=$work/run.journal
url_list "$n" "$urls.plain"
awk -v pat="$pat" '{printf "%s||%s\n", $0, pat}' "$urls.plain" >"$urls"
base=("$cli" -q -t "$c" -T 10 --resources "$resources")

# Prints the wall seconds and the CPU seconds (user + system) of one command.
timed() {
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" '{printf "%.4f %.2f\n", b-a, $1+$2}' "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

"${base[@]}" -o "$work/plain.txt" "$urls"   # warm-up
plain=() plain_cpu=() journaled=() journaled_cpu=()
for ((r = 0; r < runs; r++)); do   # alternate, so drift hits both alike
  read -r s cpu < <(timed "${base[@]}" -o "$work/plain.txt" "$urls")
  plain+=("$s") plain_cpu+=("$cpu")
  rm -f "$journal"
  read -r s cpu < <(timed "${base[@]}" --journal "$journal" -o "$work/journal.txt" "$urls")
  journaled+=("$s") journaled_cpu+=("$cpu")
done
cmp -s "$work/plain.txt" "$work/journal.txt" || { echo "journal.sh: the exports differ" >&2; exit 1; }
read -r resumed _ < <(timed "${base[@]}" --journal "$journal" -o "$work/resumed.txt" "$urls")
cmp -s "$work/plain.txt" "$work/resumed.txt" || { echo "journal.sh: the resumed export differs" >&2; exit 1; }

p=$(median "${plain[@]}") j=$(median "${journaled[@]}")
pc=$(median "${plain_cpu[@]}") jc=$(median "${journaled_cpu[@]}")
echo "$(nproc) cores; $("$cli" --version | head -n1); N=$n C=$c, median of $runs alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall s without journal: ${plain[*]}; with: ${journaled[*]}"
echo "CPU s without journal: ${plain_cpu[*]}; with: ${journaled_cpu[*]}"
awk -v p="$p" -v j="$j" -v pc="$pc" -v jc="$jc" -v n="$n" -v r="$resumed" -v size="$(stat -c %s "$journal")" 'BEGIN{
  printf "wall: without %.3f s, with %.3f s (%+.1f%%); CPU: without %.2f s, with %.2f s (%+.1f%%, %.1f µs a row); journal %.1f MB; resuming the finished run %.3f s\n",
    p, j, 100 * (j - p) / p, pc, jc, 100 * (jc - pc) / pc, 1e6 * (jc - pc) / n, size / 1e6, r }'

if command -v perf >/dev/null; then
  rm -f "$journal"
  perf record -q -F 1000 --call-graph dwarf,16384 -o "$work/perf.data" -- \
    "${base[@]}" --journal "$journal" -o "$work/journal.txt" "$urls" >/dev/null 2>&1
  perf script -i "$work/perf.data" 2>/dev/null | awk 'BEGIN{RS=""} {n++; if ($0 ~ /RunJournal::|appendJsonString/) j++}
    END{printf "profile of one run with a journal: %d of %d CPU samples (%.1f%%) in the journal'"'"'s code\n", j, n, 100*j/n}'
fi
