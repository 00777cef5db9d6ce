// The Hausdorff search over two shapes' base points, on views of what it reads: the graph
// adapters and the prepared shapes both hand it their lists without copying them.
#pragma once

#include "varnholt/search/prepared_shape.h"

#include <vector>

namespace varnholt {

// One shape as the search reads it. `numbers` gives, per base point, the base-point number
// whose diagram and cache entries it uses: its own, or for a vertex sampled twice the later one.
struct SearchSide {
  const std::vector<VertexId>& basePoints;
  const std::vector<Diagram>& diagrams;  // by base-point number
  const std::vector<int>& numH0s;
  std::vector<BasePointNumber> numbers;
};

// The search from `first` (G1) to `second` (G2) with G1's epsilon and infinity. Throws
// ContractError when a side has no base points or a number has no diagram.
VarnholtSearchResult runHausdorffSearch(const SearchSide& first, const SearchSide& second,
                                        double epsilon, double infinity,
                                        ProgressObserver* observer);
// The same search on at most `threads` threads, the calling one included (the other one runs
// on the threads VARNHOLT_THREADS gives that fit in memory), and on one alone when the diagrams
// are too small for workers to pay: the result never depends on it.
VarnholtSearchResult runHausdorffSearch(const SearchSide& first, const SearchSide& second,
                                        double epsilon, double infinity,
                                        ProgressObserver* observer, int threads);

}  // namespace varnholt
