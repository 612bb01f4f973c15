#!/usr/bin/env bash
# Runs glimmerpick-cli over a URL list as a Slurm job array, one shard per task, and merges the
# shards' outputs into one file: byte for byte the output of one run over the whole list.
set -euo pipefail

# shellcheck disable=SC2034 # read by lib/shards.sh
SCRIPT=run-array.sh
# shellcheck source-path=SCRIPTDIR source=../lib/shards.sh
source "$(dirname "$(readlink -f "$0")")/../lib/shards.sh"

shards_usage() {
  cat <<'USAGE'
Usage: run-array.sh --tasks N --format csv|jsonl --out FILE [--max-running M] [--resources DIR]
                    [--workdir DIR] URLFILE [-- more glimmerpick-cli options]

Submits a Slurm job array of N tasks (sbatch --wait, with the caller's SLURM_CONF and sbatch from
PATH); task K runs glimmerpick-cli --shard K/N over URLFILE into WORKDIR/part-K.FORMAT. When every
task has ended well the parts are merged into FILE (glimmerpick-cli merge) and the exit status is 0;
otherwise the failed tasks are named and the exit status is 1, and the same command again runs only
the tasks without a part (each resumes from its journal when glimmerpick-cli has --journal).

  --tasks N          the number of shards (array tasks)
  --format F         csv or jsonl (txt has no row numbers to merge by)
  --out FILE         the merged output
  --max-running M    at most M tasks at once (--array=...%M)
  --resources DIR    glimmerpick-cli's resources folder, on every node
  --workdir DIR      parts, journals, task script and logs (default: FILE.shards); on a file
                     system every node shares, as are URLFILE and FILE
glimmerpick-cli is taken from PATH on every node unless GLIMMERPICK_CLI names it. sbatch's own
settings come from its SBATCH_* variables (SBATCH_PARTITION=batch SBATCH_TIMELIMIT=02:00:00) and
from GLIMMERPICK_SBATCH_ARGS, more sbatch options split at blanks (--cpus-per-task=4 --mem=2G).
USAGE
}

MAX_RUNNING=""
launcher_option() {
  case $1 in
  --max-running) MAX_RUNNING=$2 ;;
  *) return 1 ;;
  esac
}

shards_parse "$@"
if [ -n "$MAX_RUNNING" ]; then shards_whole_number --max-running "$MAX_RUNNING"; fi
command -v sbatch >/dev/null || shards_die "no sbatch on PATH (Slurm's client commands)"
shards_prepare
shards_missing

if [ ${#MISSING[@]} -gt 0 ]; then
  # The missing task numbers as ranges (1-4,7,9-12), so the array stays short for a large N.
  array="" first=${MISSING[0]} last=${MISSING[0]}
  for k in "${MISSING[@]:1}" ""; do
    if [ -n "$k" ] && [ "$k" -eq $((last + 1)) ]; then
      last=$k
      continue
    fi
    range=$first
    [ "$last" -eq "$first" ] || range="$first-$last"
    array+="${array:+,}$range"
    first=$k last=$k
  done
  [ -z "$MAX_RUNNING" ] || array+="%$MAX_RUNNING"
  # The exit status of --wait is the worst task's; the parts tell which tasks ended well.
  read -r -a more <<<"${GLIMMERPICK_SBATCH_ARGS:-}"
  sbatch --wait --parsable --array="$array" --job-name=glimmerpick "${more[@]}" \
    --output="$WORKDIR/logs/task-%a.log" "$WORKDIR/task.sh" || true
fi
shards_finish
