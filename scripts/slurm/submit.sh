#!/usr/bin/env bash
# Submits the distance matrix of a collection to Slurm as a chain of three jobs and prints
# their ids:
#   1. prepare: an array whose task I prepares every PREPARE_TASKS-th shape from the I-th
#      into the cache (prepare.sbatch);
#   2. pairs:   an array whose task I computes shard I of PAIR_TASKS of the pairs from the
#      cached preparations, once every preparation task has succeeded (pairs.sbatch);
#   3. merge:   one job that joins the shards' partial tables into the matrix, the long table
#      and the heat map, once every pair task has succeeded (merge.sbatch).
# A failed task cancels the jobs after it, so the merge never runs on an incomplete set.
#
#   bash scripts/slurm/submit.sh            (from the directory the mesh list's paths start at)
#
# Edit the settings below, or give any of them in the environment (DELTA=0.05 bash ...).
# RUN_DIR must lie on a file system every node sees. Partition, account and time limit are
# given to sbatch as usual, e.g. SBATCH_PARTITION, SBATCH_ACCOUNT, SBATCH_TIMELIMIT.
#
# Submitting again after a failure or an scancel resumes: preparations and pairs already in
# the cache are loaded, not computed again.
set -euo pipefail

# What to compute
MESH_LIST=${MESH_LIST:-meshes.txt}  # one mesh path a line
DELTA=${DELTA:-0.1}                 # sampling radius, a fraction of each shape's diameter
SEED=${SEED:-1}                     # seed of the base-point draws
RUN_DIR=${RUN_DIR:-varnholt-run}    # cache/, parts/, logs/ and matrix.csv, pairs.csv, heatmap.svg
VARNHOLT_MATRIX=${VARNHOLT_MATRIX:-build/src/matrix/varnholt-matrix}

# How to split it
PREPARE_TASKS=${PREPARE_TASKS:-16}  # size of the preparation array
PAIR_TASKS=${PAIR_TASKS:-16}        # size of the pair array: the number of shards
CORES=${CORES:-8}                   # cores of each array task (its --threads)
MEMORY=${MEMORY:-16G}               # memory of each array task
MERGE_MEMORY=${MERGE_MEMORY:-4G}    # memory of the merge job

die() {
  echo "ERROR: $*" >&2
  exit 1
}

# The jobs get the program's full path: a compute node's PATH may not hold it.
program=$(command -v "$VARNHOLT_MATRIX") ||
  die "$VARNHOLT_MATRIX: no varnholt-matrix program there (set VARNHOLT_MATRIX)"
VARNHOLT_MATRIX=$(realpath "$program")
[ -f "$MESH_LIST" ] || die "$MESH_LIST: no mesh list there (set MESH_LIST)"
for count in PREPARE_TASKS PAIR_TASKS CORES; do
  [[ ${!count} =~ ^[1-9][0-9]*$ ]] || die "$count must be a whole number of at least 1, not '${!count}'"
done

scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$RUN_DIR/cache" "$RUN_DIR/parts" "$RUN_DIR/logs"
export MESH_LIST DELTA SEED RUN_DIR VARNHOLT_MATRIX PAIR_TASKS PREPARE_TASKS

# Prints the id of the job that sbatch submits with the given options.
submit() {
  local id
  id=$(sbatch --parsable --export=ALL --chdir="$PWD" "$@") || die "sbatch refused: sbatch $*"
  echo "${id%%;*}"  # --parsable adds ";cluster" on a multi-cluster system
}

array_task=(--cpus-per-task="$CORES" --mem="$MEMORY")
after() { echo --dependency=afterok:"$1" --kill-on-invalid-dep=yes; }

prepare=$(submit --job-name=varnholt-prepare --array=1-"$PREPARE_TASKS" "${array_task[@]}" \
  --output="$RUN_DIR/logs/prepare-%A_%a.out" "$scripts/prepare.sbatch")
# shellcheck disable=SC2046  # after prints two options
pairs=$(submit --job-name=varnholt-pairs --array=1-"$PAIR_TASKS" "${array_task[@]}" \
  $(after "$prepare") --output="$RUN_DIR/logs/pairs-%A_%a.out" "$scripts/pairs.sbatch")
# shellcheck disable=SC2046
merge=$(submit --job-name=varnholt-merge --cpus-per-task=1 --mem="$MERGE_MEMORY" \
  $(after "$pairs") --output="$RUN_DIR/logs/merge-%j.out" "$scripts/merge.sbatch")

echo "prepare $prepare"
echo "pairs $pairs"
echo "merge $merge"
