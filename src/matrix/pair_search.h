// The Varnholt distance of two prepared shapes, by the library's search, as the tables give it.
#pragma once

#include "preparation.h"
#include "varnholt/cache/shape_cache.h"

// The search with `first` as G1 (its epsilon decides the search's ties) and `second` as G2.
varnholt::PairResult searchPair(int firstPosition, const varnholt::PreparedShape& first,
                                int secondPosition, const varnholt::PreparedShape& second);
