// The two commands of varnholt-matrix, from checked options to written outputs.
#pragma once

#include "options.h"

// The collection run: collection and outputs checked, meshes validated, shapes prepared
// (cache, diagrams), pairs searched, tables written. Throws a varnholt::Error (a MatrixError or
// the library's) on failure; nothing is computed when the collection or an output is refused.
void runCollection(const CollectionOptions& options);

// Joins partial tables into the matrix outputs.
void runMerge(const MergeOptions& options);
