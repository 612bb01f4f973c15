#!/usr/bin/env bash
# Memory and time of `glimmerpick-cli merge` as the list grows: shard parts of ROWS rows (in PARTS
# parts, as --shard K/PARTS leaves them), CSV and JSON Lines, merged to a file; prints the wall
# seconds and the peak RSS (/usr/bin/time) for each size. Flat memory shows as the same RSS for
# every size.
# usage: bench/merge/run.sh      env: SIZES ("100000 1000000"), PARTS (16),
#                                     CLI (default build-release/bin/glimmerpick-cli), BENCH_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sizes=${SIZES:-100000 1000000} parts=${PARTS:-16}
cli=${CLI:-$root/build-release/bin/glimmerpick-cli}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/glimmerpick-merge-bench}
for t in python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "run.sh: needs $t (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "run.sh: $cli not built; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
mkdir -p "$dir"

# The parts of one size: a row has 0 to 3 matches, some holding commas, quotes and line breaks.
generate() {
  python3 - "$1" "$parts" "$2" <<'PY'
import json, sys
rows, parts, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
csv = [open(f"{out}/part-{k}.csv", "w", newline="", encoding="utf-8") for k in range(1, parts + 1)]
jsonl = [open(f"{out}/part-{k}.jsonl", "w", encoding="utf-8") for k in range(1, parts + 1)]
for f in csv:
    f.write("row,url,match\r\n")
def field(s):
    return '"' + s.replace('"', '""') + '"' if any(c in s for c in ',"\r\n') else s
for r in range(1, rows + 1):
    k = (r - 1) % parts
    url = f"http://127.0.0.1:8080/page/{r}.html"
    matches = [f"user{r}.{i}@example.com" if i else f'Keller, "Anna" {r}\r\nline' for i in range(r % 4)]
    for m in matches:
        csv[k].write(f"{r},{url},{field(m)}\r\n")
    obj = {"attempts": 1, "charset": "utf-8", "count": len(matches), "final_url": url, "matches": matches,
           "outcome": "", "row": r, "status": 200, "url": url}
    jsonl[k].write(json.dumps(obj, separators=(",", ":"), ensure_ascii=False) + "\n")
for f in csv + jsonl:
    f.close()
PY
}

printf '%-9s %-6s %10s %9s %12s\n' rows format "bytes" seconds "peak RSS KB"
for rows in $sizes; do
  work="$dir/$rows-$parts"
  if [ ! -e "$work/done" ]; then
    rm -rf "$work" && mkdir -p "$work"
    generate "$rows" "$work"
    touch "$work/done"
  fi
  for format in csv jsonl; do
    files=()
    for ((k = 1; k <= parts; k++)); do files+=("$work/part-$k.$format"); done
    /usr/bin/time -f '%e %M' -o "$work/time" "$cli" merge -o "$work/merged.$format" "${files[@]}"
    read -r seconds rss <"$work/time"
    printf '%-9s %-6s %10s %9s %12s\n' "$rows" "$format" "$(stat -c %s "$work/merged.$format")" "$seconds" "$rss"
  done
done
