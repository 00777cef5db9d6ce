// The preparation of one shape: what the pair searches need of it, made once per run.
#pragma once

#include "collection.h"
#include "varnholt/store/graph.h"
#include "varnholt/search/prepared_shape.h"

#include <cstdint>
#include <vector>

// Reads the mesh and prepares it the way varnholt prepares each of its graphs, the base points
// drawn from ShapeRandom(seed, shape.contentHash): start vertex, then the covering.
varnholt::PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed);
