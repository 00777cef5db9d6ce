#!/bin/bash
# Joins the partial tables of all PAIR_TASKS shards into the matrix, the long table and the heat
# map in RUN_DIR. Only the shards of this split are named: a table left by a split of another
# size is not read. Submitted by submit.sh, which sets the variables used here.
#SBATCH --job-name=varnholt-merge
set -euo pipefail
parts=()
for ((shard = 1; shard <= PAIR_TASKS; ++shard)); do
  parts+=("$RUN_DIR/parts/shard-$shard-of-$PAIR_TASKS.txt")
done
exec "$VARNHOLT_MATRIX" merge -o "$RUN_DIR/matrix.csv" -p "$RUN_DIR/pairs.csv" \
  --heatmap "$RUN_DIR/heatmap.svg" "${parts[@]}"
