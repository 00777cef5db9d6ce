// The preparation of one shape: what the pair searches need of it, made once per run.
#pragma once

#include "collection.h"
#include "varnholt/cache/shape_cache.h"
#include "varnholt/search/prepared_shape.h"
#include "varnholt/store/graph.h"

#include <cstdint>
#include <vector>

// Reads the mesh and prepares it the way varnholt prepares each of its graphs, the base points
// drawn from ShapeRandom(seed, shape.contentHash): start vertex, then the covering.
varnholt::PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed);

// The key of the shape's preparation in a cache: its mesh content, the seed and delta.
varnholt::PreparationKey preparationKey(const ShapeEntry& shape, uint64_t seed, double delta);
