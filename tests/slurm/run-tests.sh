#!/usr/bin/env bash
# Runs the job chain of scripts/slurm on a real Slurm: a one-node cluster started inside this
# machine for the test, with every state, spool, pid and log file in a scratch directory.
#   bash tests/slurm/run-tests.sh
# Installs slurm-wlm when missing and builds varnholt-matrix in build/ (BUILD_DIR). Needs root,
# as slurmd runs the jobs. The daemons are stopped by the pids in their pid files on every way
# out, and the scratch directory is removed unless KEEP_SCRATCH=1.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build=${BUILD_DIR:-build}
matrix=$repo/$build/src/matrix/varnholt-matrix

readonly node_cpus_wanted=2     # the same job waves on a 2-core CI machine as on a large one
readonly node_memory_mb=2048    # at most; what the jobs ask for fits well inside
readonly job_timeout_s=60       # a chain that has not ended by then has hung
readonly daemon_timeout_s=15

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
die() {
  echo "ERROR: $*" >&2
  exit 1
}

install_slurm() {
  source scripts/apt.sh
  install_missing_packages slurm-wlm
}

build_matrix() {
  bash scripts/setup.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${VARNHOLT_JOBS:-$(nproc)}" --target varnholt-matrix >/dev/null
}

# ---- the cluster ----------------------------------------------------------------------------

# A TCP port nobody uses now, other than the ones given (ports in /proc/net/tcp* are hex).
free_port() {
  local port hex
  while :; do
    port=$((20000 + RANDOM % 40000))
    hex=$(printf ':%04X ' "$port")
    grep -q "$hex" /proc/net/tcp /proc/net/tcp6 2>/dev/null && continue
    [[ " $* " == *" $port "* ]] && continue
    echo "$port"
    return
  done
}

write_config() {
  local host cpus memory ctld_port slurmd_port
  host=$(hostname -s)
  cpus=$(nproc)
  ((cpus > node_cpus_wanted)) && cpus=$node_cpus_wanted
  memory=$(slurmd -C | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p')
  ((memory > node_memory_mb)) && memory=$node_memory_mb
  ctld_port=$(free_port)
  slurmd_port=$(free_port "$ctld_port")
  mkdir -p "$cluster/state" "$cluster/spool"
  cat >"$SLURM_CONF" <<EOF
ClusterName=varnholt-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
MpiDefault=none
MailProg=/bin/true
# Start a job as soon as what it waits for has ended, not at the next scheduling round.
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$cluster/jobs.txt
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
}

node_is_idle() {
  sinfo -h -o %T 2>/dev/null | grep -qx idle
}

# Starts slurmctld and slurmd and waits until the node takes jobs; a port taken between the
# choice and the start shows as a daemon that never comes up, and is tried again elsewhere.
start_cluster() {
  local attempt waited
  for attempt in 1 2 3; do
    write_config
    slurmctld -c -f "$SLURM_CONF"
    slurmd -f "$SLURM_CONF"
    for ((waited = 0; waited < daemon_timeout_s * 10; ++waited)); do
      node_is_idle && return 0
      sleep 0.1
    done
    echo "the test cluster did not come up (attempt $attempt); its logs:" >&2
    tail -n 5 "$cluster"/*.log >&2 || true
    stop_cluster
  done
  die "cannot start the test cluster"
}

# Stops the daemon of the pid file, if that pid is still the daemon named.
stop_daemon() {
  local name=$1 pidfile=$cluster/$1.pid pid waited
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && kill "$pid" 2>/dev/null; then
    for ((waited = 0; waited < daemon_timeout_s * 10; ++waited)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

# Cancels what still runs, so that no job step outlives the daemons, then stops them.
stop_cluster() {
  local waited
  if [ -f "$cluster/slurmctld.pid" ]; then
    scancel --full --quiet --user=root 2>/dev/null || true
    for ((waited = 0; waited < daemon_timeout_s * 10; ++waited)); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  stop_daemon slurmd
  stop_daemon slurmctld
}

cleanup() {
  stop_cluster
  if [ "${KEEP_SCRATCH:-0}" = 1 ]; then
    echo "scratch directory kept: $scratch"
  else
    rm -rf "$scratch"
  fi
}

# ---- jobs -----------------------------------------------------------------------------------

# Submits the chain from the current directory with the settings given as NAME=value words;
# sets prepare_job, pairs_job and merge_job.
submit_chain() {
  local ids
  ids=$(env "$@" bash "$repo/scripts/slurm/submit.sh") || die "submit.sh failed"
  echo "$ids" | sed 's/^/  /'
  prepare_job=$(echo "$ids" | awk '$1 == "prepare" {print $2}')
  pairs_job=$(echo "$ids" | awk '$1 == "pairs" {print $2}')
  merge_job=$(echo "$ids" | awk '$1 == "merge" {print $2}')
  if [ -z "$prepare_job" ] || [ -z "$pairs_job" ] || [ -z "$merge_job" ]; then
    die "submit.sh did not print three job ids: $ids"
  fi
}

jobs_pending() {
  [ -n "$(squeue -h -o %i -j "$(IFS=,; echo "$*")" 2>/dev/null)" ]
}

# Waits until none of the given jobs is pending or running, at most job_timeout_s.
wait_for_jobs() {
  local waited
  for ((waited = 0; waited < job_timeout_s * 10; ++waited)); do
    jobs_pending "$@" || return 0
    sleep 0.1
  done
  squeue >&2
  die "the jobs $* have not ended within ${job_timeout_s} s"
}

# What Slurm recorded of every job that ended: its id, its array's id and task id ("-" when
# it is no array task), its state, start and end, one job a line.
job_records() {
  awk '
    {
      id = ""; array = "-"; task = "-"; state = ""; start = ""; end = ""
      for (i = 1; i <= NF; ++i) {
        split($i, kv, "=")
        if (kv[1] == "JobId") id = kv[2]
        if (kv[1] == "ArrayJobId") array = kv[2]
        if (kv[1] == "ArrayTaskId") task = kv[2]
        if (kv[1] == "JobState") state = kv[2]
        if (kv[1] == "StartTime") start = kv[2]
        if (kv[1] == "EndTime") end = kv[2]
      }
      print id, array, task, state, start, end
    }' "$cluster/jobs.txt"
}

# For each job of the chain: its id, its task count and when its first task started and its
# last task ended (Slurm records whole seconds).
print_chain_times() {
  local name job
  for name in prepare pairs merge; do
    job=${name}_job
    job_records | awk -v name="$name" -v job="${!job}" '
      $1 == job || $2 == job {
        ++tasks
        if (first == "" || $5 < first) first = $5
        if ($6 > last) last = $6
      }
      END { printf "  %-7s job %s: %d task(s), %s to %s\n", name, job, tasks, first, last }'
  done
}

# The states of a job's tasks (of the job itself, if it is no array), one a line, sorted.
job_states() {
  job_records | awk -v job="$1" '$1 == job || $2 == job { print $4 }' | sort
}

expect_states() {
  local what=$1 job=$2 expected=$3 states
  states=$(job_states "$job" | uniq -c | awk '{printf "%s%s x%s", (NR > 1 ? ", " : ""), $2, $1}')
  if [ "$states" = "$expected" ]; then
    pass "$what: $states"
  else
    fail "$what: expected $expected, found '${states:-no record}'"
  fi
}

# ---- the collections ------------------------------------------------------------------------

# An OFF file with every coordinate of another scaled by a factor: the same shape to the
# program (distances are fractions of the diameter) in other bytes.
scaled_copy() {
  awk -v factor="$2" '
    NR == 1 { print; next }
    NR == 2 { print; vertices = $1; next }
    NR <= vertices + 2 { printf "%.17g %.17g %.17g\n", $1 * factor, $2 * factor, $3 * factor; next }
    { print }' "$1"
}

make_collection() {
  mkdir -p meshes
  scaled_copy "$repo/examples/torus.off" 3 >meshes/torus_large.off
  scaled_copy "$repo/examples/bumpy_sphere.off" 0.5 >meshes/bumpy_small.off
  {
    printf '%s\n' "$repo"/examples/*.off
    printf '%s\n' "$repo"/tests/windows/{tetrahedron,hexagon,octahedron_nudged}.off
    echo meshes/torus_large.off
    echo meshes/bumpy_small.off
  } >meshes.txt
}

# The three outputs of one process over the same list, to compare the chain's with.
single_process_run() {
  mkdir -p single
  "$matrix" -d "$1" -l meshes.txt -o single/matrix.csv -p single/pairs.csv \
    --heatmap single/heatmap.svg
}

expect_same_outputs() {
  local what=$1 run_dir=$2 file
  for file in matrix.csv pairs.csv heatmap.svg; do
    if cmp -s "single/$file" "$run_dir/$file"; then
      pass "$what: $file byte-identical to one process"
    else
      fail "$what: $run_dir/$file differs from one process's $file"
    fi
  done
}

# ---- the tests ------------------------------------------------------------------------------

test_chain_matches_one_process() {
  echo "chain on $(wc -l <meshes.txt) meshes:"
  local started=$SECONDS
  submit_chain RUN_DIR=chain MESH_LIST=meshes.txt DELTA=0.1 VARNHOLT_MATRIX="$matrix" \
    PREPARE_TASKS=3 PAIR_TASKS=4 CORES=1 MEMORY=200M MERGE_MEMORY=100M
  wait_for_jobs "$prepare_job" "$pairs_job" "$merge_job"
  echo "  ended $((SECONDS - started)) s after the submission"
  print_chain_times
  expect_states "preparation array" "$prepare_job" "COMPLETED x3"
  expect_states "pair array" "$pairs_job" "COMPLETED x4"
  expect_states "merge" "$merge_job" "COMPLETED x1"
  expect_same_outputs "chain" chain
}

# The task ids of a job array's records in the given state, one a line.
tasks_in_state() {
  job_records | awk -v job="$1" -v wanted="$2" '$2 == job && $4 == wanted { print $3 }' | sort -n
}

# After a chain whose preparation array failed: the jobs after it were cancelled, the merge
# never started, and every failed task's output holds an error line with the given text.
expect_stopped_before_merge() {
  local run_dir=$1 error=$2 task log
  expect_states "pair array" "$pairs_job" "CANCELLED x1"
  expect_states "merge" "$merge_job" "CANCELLED x1"
  for task in $(tasks_in_state "$prepare_job" FAILED); do
    log=$run_dir/logs/prepare-${prepare_job}_$task.out
    if grep -q "^ERROR: .*$error" "$log"; then
      pass "the error stands in the failed task's output: $(grep -m1 '^ERROR' "$log")"
    else
      fail "$log lacks an error naming $error: $(head -c 300 "$log")"
    fi
  done
  if [ -e "$run_dir/logs/merge-$merge_job.out" ]; then
    fail "the merge ran"
  else
    pass "the merge never ran"
  fi
}

test_malformed_mesh_stops_chain() {
  echo "chain with a malformed mesh:"
  printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 x 0\n3 0 1 2\n' >meshes/malformed.off
  { cat meshes.txt; echo meshes/malformed.off; } >with_malformed.txt
  submit_chain RUN_DIR=failing MESH_LIST=with_malformed.txt DELTA=0.1 VARNHOLT_MATRIX="$matrix" \
    PREPARE_TASKS=2 PAIR_TASKS=2 CORES=1 MEMORY=200M MERGE_MEMORY=100M
  wait_for_jobs "$prepare_job" "$pairs_job" "$merge_job"
  # Every task reads every mesh, so every task refuses it.
  expect_states "preparation array" "$prepare_job" "FAILED x2"
  expect_stopped_before_merge failing "meshes/malformed.off: vertex 2: expected a finite coordinate"
  if ls failing/matrix.csv failing/pairs.csv failing/heatmap.svg >/dev/null 2>&1; then
    fail "the failed chain left an output"
  fi
}

# Every file of a directory with its inode and modification time: a file written again, even
# with the same bytes, shows with another line.
file_stamps() {
  find "$1" -type f -printf '%i %T@ %P\n' | sort -k3
}

count_states() {
  job_states "$1" | grep -cx "$2" || true
}

# Cancels the pair array once its first task has ended, the others still to run: one task at a
# time, so that the cancel falls in the middle of the array on any machine.
cancel_pair_array_halfway() {
  scontrol update JobId="$pairs_job" ArrayTaskThrottle=1 >/dev/null
  local waited
  for ((waited = 0; waited < job_timeout_s * 10; ++waited)); do
    (($(count_states "$pairs_job" COMPLETED) >= 1)) && break
    sleep 0.1
  done
  scancel "$pairs_job"
  wait_for_jobs "$prepare_job" "$pairs_job" "$merge_job"
}

pair_count() {
  local shapes
  shapes=$(grep -c . "$1")
  echo $((shapes * (shapes - 1) / 2))
}

# Pair results are cached one file a pair: the run after the cancel left some, every one of
# them is still the file it was (loaded, not searched again), and the files added are exactly
# the pairs that were missing.
expect_only_missing_pairs_computed() {
  local before=$1 after=$2 total=$3 cached kept added
  cached=$(echo "$before" | grep -c '\.pair$' || true)
  kept=$(LC_ALL=C comm -12 <(echo "$before" | grep '\.pair$' | LC_ALL=C sort) \
    <(echo "$after" | grep '\.pair$' | LC_ALL=C sort) | wc -l)
  added=$(($(echo "$after" | grep -c '\.pair$' || true) - cached))
  if ((cached >= 1 && cached < total)); then
    pass "the cancelled chain left $cached of $total pairs in the cache"
  else
    fail "the cancelled chain left $cached of $total pairs in the cache"
  fi
  if ((kept == cached && added == total - cached)); then
    pass "the resubmitted chain searched only the $added missing pairs"
  else
    fail "the resubmitted chain kept $kept of the $cached cached pairs and added $added, not $((total - cached))"
  fi
}

test_cancelled_chain_resumes() {
  echo "chain cancelled in the pair array, then submitted again:"
  local settings=(RUN_DIR=resumed MESH_LIST=meshes.txt DELTA=0.1 VARNHOLT_MATRIX="$matrix"
    PREPARE_TASKS=2 PAIR_TASKS=4 CORES=1 MEMORY=200M MERGE_MEMORY=100M)
  submit_chain "${settings[@]}"
  cancel_pair_array_halfway
  local completed cancelled
  completed=$(count_states "$pairs_job" COMPLETED)
  cancelled=$(count_states "$pairs_job" CANCELLED)
  # Tasks that never started end as one record of the array.
  if ((completed >= 1 && completed < 4 && cancelled >= 1)); then
    pass "pair array cancelled halfway: $completed of 4 tasks completed"
  else
    fail "pair array not cancelled halfway: $(job_states "$pairs_job" | tr '\n' ' ')"
  fi
  expect_states "merge of the cancelled chain" "$merge_job" "CANCELLED x1"
  local before
  before=$(file_stamps resumed/cache)
  submit_chain "${settings[@]}"
  wait_for_jobs "$prepare_job" "$pairs_job" "$merge_job"
  expect_states "resubmitted pair array" "$pairs_job" "COMPLETED x4"
  expect_states "resubmitted merge" "$merge_job" "COMPLETED x1"
  local after
  after=$(file_stamps resumed/cache)
  if [ "$(echo "$after" | grep '\.prep$')" = "$(echo "$before" | grep '\.prep$')" ]; then
    pass "every preparation loaded from the cache, none written again"
  else
    fail "the resubmitted chain wrote preparations again"
  fi
  expect_only_missing_pairs_computed "$before" "$after" "$(pair_count meshes.txt)"
  expect_same_outputs "resumed chain" resumed
}

main() {
  [ "$(id -u)" -eq 0 ] || die "run this as root: slurmd starts the jobs"
  install_slurm
  build_matrix
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-slurm.XXXXXX")
  cluster=$scratch/cluster
  export SLURM_CONF=$cluster/slurm.conf
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$cluster"
  start_cluster
  cd "$scratch"
  make_collection
  single_process_run 0.1
  test_chain_matches_one_process
  test_malformed_mesh_stops_chain
  test_cancelled_chain_resumes
  if ((failures)); then
    echo "$failures Slurm check(s) failed" >&2
    exit 1
  fi
  echo "all Slurm checks passed"
}

main "$@"
