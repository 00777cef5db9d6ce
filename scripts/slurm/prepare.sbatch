#!/bin/bash
# Task I of the preparation array: prepares every PREPARE_TASKS-th shape of the collection from
# the I-th into the cache, so that the pair shards only load. Submitted by submit.sh, which sets
# the resources and the variables used here.
#SBATCH --job-name=varnholt-prepare
set -euo pipefail
exec "$VARNHOLT_MATRIX" -d "$DELTA" -s "$SEED" -l "$MESH_LIST" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --cache "$RUN_DIR/cache" \
  --prepare-only --shard "$SLURM_ARRAY_TASK_ID/$PREPARE_TASKS"
