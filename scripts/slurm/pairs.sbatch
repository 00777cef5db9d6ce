#!/bin/bash
# Task I of the pair array: computes shard I of PAIR_TASKS of the pairs from the cached
# preparations and writes them as a partial table for the merge. Submitted by submit.sh, which
# sets the resources and the variables used here.
#SBATCH --job-name=varnholt-pairs
set -euo pipefail
exec "$VARNHOLT_MATRIX" -d "$DELTA" -s "$SEED" -l "$MESH_LIST" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --cache "$RUN_DIR/cache" \
  --shard "$SLURM_ARRAY_TASK_ID/$PAIR_TASKS" \
  --partial "$RUN_DIR/parts/shard-$SLURM_ARRAY_TASK_ID-of-$PAIR_TASKS.txt"
