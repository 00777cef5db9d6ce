// The Varnholt distance of two graphs: the whole computation in its order, and the search over
// the graphs' stored diagrams.
#include "varnholt/store/graph.h"

#include "varnholt/search/hausdorff_search.h"
#include "varnholt/search/varnholt_report.h"
#include "varnholt/geodesics/geodesics.h"
#include "varnholt/persistence/persistence.h"

#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace varnholt {

namespace {

// A graph's base points as the search reads them, the diagrams taken from `diagrams`.
SearchSide sideOf(const Graph& g, const std::vector<Diagram>& diagrams,
                  const std::vector<int>& numH0s) {
  std::vector<BasePointNumber> numbers;
  numbers.reserve(g.basePoints.size());
  for (VertexId v : g.basePoints) numbers.push_back(g.baseIndex[v]);
  return {g.basePoints, diagrams, numH0s, std::move(numbers)};
}

// Tells the observer, if any, where the run stands.
void startPhase(Graph& g, Phase phase, long long steps) {
  if (g.observer) g.observer->phaseStarted(phase, steps);
}
void finishPhase(Graph& g, Phase phase) {
  if (g.observer) g.observer->phaseFinished(phase);
}

}  // namespace

double Graph::searchVarnholtDistance(Graph& G2, std::pair<int, int>& realisingPair,
                                     long long& comparisons) {
  const VarnholtSearchResult result =
      runHausdorffSearch(sideOf(*this, diagrams1, numH0s1), sideOf(G2, diagrams2, numH0s2),
                         epsilon, infinity, observer);
  realisingPair = {result.firstVertex, result.secondVertex};
  comparisons = result.comparisons;
  return result.distance;
}

double Graph::computeVarnholtDistance(Graph& G2, std::string& resultFileName) {
  std::ofstream result = openResultFile(resultFileName);
  G2.observer = observer;

  startPhase(*this, Phase::Diameters, 2);
  computeDiameters(*this, G2);
  finishPhase(*this, Phase::Diameters);

  // One seeding here; each covering seeds again from the clock and draws its own numbers, and
  // G2's start is the next number after G1's covering.
  startPhase(*this, Phase::Sampling, 2);
  srand(time(NULL));
  sampleBasePoints(rand() % vertexNum);
  G2.sampleBasePoints(rand() % G2.vertexNum);
  finishPhase(*this, Phase::Sampling);

  const long long m = static_cast<long long>(basePoints.size());
  const long long k = static_cast<long long>(G2.basePoints.size());
  computeBasePointDiagrams({{this, {&diagrams1, &diagramVertices1, &numH0s1}},
                            {&G2, {&diagrams2, &diagramVertices2, &numH0s2}}},
                           observer);

  startPhase(*this, Phase::Search, m + k);
  std::pair<int, int> realisingPair;
  long long comparisons = 0;
  const double distance = searchVarnholtDistance(G2, realisingPair, comparisons);
  finishPhase(*this, Phase::Search);
  if (observer) observer->searchFinished(comparisons, m * k);

  writeReport(result, resultFileName, *this, G2, distance, realisingPair);
  return distance;
}

}  // namespace varnholt
