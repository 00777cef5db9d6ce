// One pair of the collection: the library's search on the two prepared shapes.
#include "pair_search.h"

using namespace varnholt;

// Tags the search's outcome with the two collection positions, which the search itself is not
// given. The base counts come from the prepared shapes, not from the search, and are narrowed from
// size_t to the int fields.
PairResult searchPair(int firstPosition, const PreparedShape& first, int secondPosition,
                      const PreparedShape& second) {
  const VarnholtSearchResult found = searchVarnholtDistance(first, second);
  PairResult result;
  result.first = firstPosition;
  result.second = secondPosition;
  result.distance = found.distance;
  result.firstVertex = found.firstVertex;
  result.secondVertex = found.secondVertex;
  result.comparisons = found.comparisons;
  result.firstBaseCount = static_cast<int>(first.basePoints.size());
  result.secondBaseCount = static_cast<int>(second.basePoints.size());
  return result;
}
