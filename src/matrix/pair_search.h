// The Varnholt distance of two prepared shapes, by the library's search, as the tables give it.
#pragma once

#include "preparation.h"

// The result of one pair (first < second), as the tables give it.
struct PairResult {
  int first = 0;   // shape positions
  int second = 0;
  double distance = 0.0;
  int firstVertex = 0;   // the realising base points, vertex ids of each mesh
  int secondVertex = 0;
  int firstBaseCount = 0;   // base points sampled (a vertex sampled twice counts twice)
  int secondBaseCount = 0;
  long long comparisons = 0;  // base-point diagram comparisons the search made
};

// The search with `first` as G1 (its epsilon decides the search's ties) and `second` as G2.
PairResult searchPair(int firstPosition, const varnholt::PreparedShape& first, int secondPosition,
                      const varnholt::PreparedShape& second);
