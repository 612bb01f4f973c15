# shellcheck shell=bash
# Shared by the job-array launchers (slurm/run-array.sh, parallel-shards.sh): their common options,
# the work folder with its task script, the parts still missing, and the merge. Sourced, not run.
# The caller sets SCRIPT (its name, for messages) and, for options of its own, defines
# launcher_option NAME VALUE (returns 1 for a name it does not know) before calling shards_parse.

shards_die() {
  echo "$SCRIPT: $*" >&2
  exit 2
}

shards_whole_number() { [[ $2 =~ ^[1-9][0-9]{0,6}$ ]] || shards_die "$1 takes a whole number from 1, not \"$2\""; }

shards_absolute() {
  case $1 in
  /*) printf '%s\n' "$1" ;;
  *) printf '%s\n' "$PWD/$1" ;;
  esac
}

# Sets TASKS FORMAT OUT RESOURCES WORKDIR URLFILE and the array EXTRA (more glimmerpick-cli options).
shards_parse() {
  TASKS="" FORMAT="" OUT="" RESOURCES="" WORKDIR="" URLFILE=""
  EXTRA=()
  while [ $# -gt 0 ]; do
    case $1 in
    -h | --help)
      shards_usage
      exit 0
      ;;
    --tasks | --format | --out | --resources | --workdir | --*)
      [ $# -ge 2 ] || shards_die "$1 needs a value (see --help)"
      case $1 in
      --tasks) TASKS=$2 ;;
      --format) FORMAT=$2 ;;
      --out) OUT=$2 ;;
      --resources) RESOURCES=$2 ;;
      --workdir) WORKDIR=$2 ;;
      *) launcher_option "$1" "$2" || shards_die "unknown option $1 (see --help)" ;;
      esac
      shift 2
      ;;
    *)
      [ -z "$URLFILE" ] || shards_die "one URLFILE only; glimmerpick-cli options go after -- (see --help)"
      URLFILE=$1
      shift
      if [ $# -gt 0 ]; then
        [ "$1" = "--" ] || shards_die "after URLFILE only -- and glimmerpick-cli options may follow (see --help)"
        shift
        EXTRA=("$@")
        break
      fi
      ;;
    esac
  done
  # The task command sets these itself; a --report of every task in one file would clobber it.
  local option
  for option in ${EXTRA[@]+"${EXTRA[@]}"}; do
    case $option in
    -o | --output | --output=* | --shard | --shard=* | --format | --format=* | --journal | --journal=* | --report | --report=*)
      shards_die "$option cannot be passed after --: $SCRIPT sets each task's output, shard, format and journal itself (and a --report of every task would be one file)"
      ;;
    esac
  done
  [ -n "$TASKS" ] || shards_die "--tasks N is required (see --help)"
  shards_whole_number --tasks "$TASKS"
  case $FORMAT in
  csv | jsonl) ;;
  txt) shards_die "--format txt has no row numbers and cannot be merged: use csv or jsonl" ;;
  *) shards_die "--format takes csv or jsonl, not \"$FORMAT\"" ;;
  esac
  [ -n "$OUT" ] || shards_die "--out FILE is required (see --help)"
  [ -n "$URLFILE" ] || shards_die "no URLFILE given (see --help)"
  [ -r "$URLFILE" ] || shards_die "cannot read the URL file \"$URLFILE\""
  URLFILE=$(shards_absolute "$URLFILE")
  OUT=$(shards_absolute "$OUT")
  WORKDIR=$(shards_absolute "${WORKDIR:-$OUT.shards}")
  if [ -n "$RESOURCES" ]; then RESOURCES=$(shards_absolute "$RESOURCES"); fi
  # Tasks on other machines find the program on their PATH unless GLIMMERPICK_CLI names it.
  CLI=${GLIMMERPICK_CLI:-glimmerpick-cli}
  case $CLI in */*) CLI=$(shards_absolute "$CLI") ;; esac
  command -v "$CLI" >/dev/null || shards_die "no glimmerpick-cli (\"$CLI\"): put it on PATH or name it in GLIMMERPICK_CLI"
}

# Writes WORKDIR/task.sh, which runs shard K (its argument, or SLURM_ARRAY_TASK_ID) and keeps its
# output as part-K only when the shard ended well, so a part that is there is a whole one. Each task
# has its own journal (when glimmerpick-cli knows --journal), so a task run again resumes. A work
# folder holds the parts of one command only: another command is refused rather than merged with them.
# shellcheck disable=SC2016 # $K and $W stay for the task script
shards_prepare() {
  mkdir -p "$WORKDIR/logs" || shards_die "cannot create the work folder \"$WORKDIR\""
  # $K and $W are the task script's, expanded when it runs.
  local command
  command="$(printf '%q' "$CLI") --shard \"\$K/$TASKS\""
  if "$CLI" --help 2>/dev/null | grep -q -- '--journal'; then
    command+=' --journal "$W/journal-$K"'
  fi
  command+=" --format $FORMAT"
  if [ -n "$RESOURCES" ]; then command+=" --resources $(printf '%q' "$RESOURCES")"; fi
  command+=' -o "$W/run-$K.'"$FORMAT"'"'
  if [ ${#EXTRA[@]} -gt 0 ]; then command+=$(printf ' %q' "${EXTRA[@]}"); fi
  command+=" $(printf '%q' "$URLFILE")"
  local list
  list=$(sha256sum <"$URLFILE" | cut -d' ' -f1) || shards_die "cannot read the URL file \"$URLFILE\""
  local identity="$command"$'\n'"urls sha256 $list"
  if [ -e "$WORKDIR/command" ] && [ "$(cat "$WORKDIR/command")" != "$identity" ]; then
    shards_die "$WORKDIR holds the parts of another command or URL list (see $WORKDIR/command): remove it or choose another --workdir"
  fi
  printf '%s\n' "$identity" >"$WORKDIR/command"
  cat >"$WORKDIR/task.sh" <<TASK
#!/bin/bash
# One shard of the run; written by $SCRIPT.
K=\${1:-\$SLURM_ARRAY_TASK_ID}
W=$(printf '%q' "$WORKDIR")
$command
rc=\$?
if [ \$rc -eq 0 ]; then mv -f "\$W/run-\$K.$FORMAT" "\$W/part-\$K.$FORMAT" || rc=1; fi
exit \$rc
TASK
  chmod +x "$WORKDIR/task.sh"
}

# The shards without a part, in MISSING.
shards_missing() {
  MISSING=()
  local k
  for ((k = 1; k <= TASKS; k++)); do
    [ -e "$WORKDIR/part-$k.$FORMAT" ] || MISSING+=("$k")
  done
}

# Names the shards that did not end well and exits 1, or merges the parts into OUT.
shards_finish() {
  shards_missing
  if [ ${#MISSING[@]} -gt 0 ]; then
    echo "$SCRIPT: ${#MISSING[@]} of $TASKS tasks failed or did not finish: ${MISSING[*]} (logs: $WORKDIR/logs/task-K.log); the same command again re-runs only these" >&2
    exit 1
  fi
  local parts=() k
  for ((k = 1; k <= TASKS; k++)); do parts+=("$WORKDIR/part-$k.$FORMAT"); done
  if ! "$CLI" merge -o "$OUT" "${parts[@]}"; then
    echo "$SCRIPT: the merge failed; the parts are kept in $WORKDIR" >&2
    exit 1
  fi
}
