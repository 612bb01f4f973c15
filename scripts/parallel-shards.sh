#!/usr/bin/env bash
# Runs glimmerpick-cli over a URL list in N shards with GNU parallel, on this machine or over ssh,
# and merges the shards' outputs into one file: byte for byte the output of one run over the list.
set -euo pipefail

# shellcheck disable=SC2034 # read by lib/shards.sh
SCRIPT=parallel-shards.sh
# shellcheck source-path=SCRIPTDIR source=lib/shards.sh
source "$(dirname "$(readlink -f "$0")")/lib/shards.sh"

shards_usage() {
  cat <<'USAGE'
Usage: parallel-shards.sh --tasks N --format csv|jsonl --out FILE [--jobs J] [--hosts LOGINS]
                          [--resources DIR] [--workdir DIR] URLFILE [-- more glimmerpick-cli options]

Runs glimmerpick-cli --shard K/N over URLFILE for K = 1..N with GNU parallel, J at a time (default:
N), each into WORKDIR/part-K.FORMAT. When every shard has ended well the parts are merged into FILE
(glimmerpick-cli merge) and the exit status is 0; otherwise the failed shards are named and the exit
status is 1, and the same command again runs only the shards without a part (each resumes from its
journal when glimmerpick-cli has --journal).

  --tasks N          the number of shards
  --format F         csv or jsonl (txt has no row numbers to merge by)
  --out FILE         the merged output
  --jobs J           at most J shards at once (per host with --hosts)
  --hosts LOGINS     run the shards over ssh on these hosts (parallel -S: host1,user@host2; ":" is
                     this machine); each needs glimmerpick-cli and its resources, and the same paths
                     for URLFILE and the work folder (a shared file system)
  --resources DIR    glimmerpick-cli's resources folder
  --workdir DIR      parts, journals, task script and logs (default: FILE.shards)
glimmerpick-cli is taken from PATH unless GLIMMERPICK_CLI names it.
USAGE
}

JOBS="" HOSTS=""
launcher_option() {
  case $1 in
  --jobs) JOBS=$2 ;;
  --hosts) HOSTS=$2 ;;
  *) return 1 ;;
  esac
}

shards_parse "$@"
if [ -n "$JOBS" ]; then shards_whole_number --jobs "$JOBS"; fi
command -v parallel >/dev/null || shards_die "no GNU parallel on PATH (Debian: apt-get install parallel)"
shards_prepare
shards_missing

if [ ${#MISSING[@]} -gt 0 ]; then
  hosts=()
  [ -z "$HOSTS" ] || hosts=(-S "$HOSTS")
  task=$(printf '%q' "$WORKDIR/task.sh")
  logs=$(printf '%q' "$WORKDIR/logs")
  # parallel's status counts the failed shards; the parts tell which ones ended well.
  parallel --will-cite -j "${JOBS:-$TASKS}" "${hosts[@]}" "$task {} >$logs/task-{}.log 2>&1" ::: "${MISSING[@]}" || true
fi
shards_finish
