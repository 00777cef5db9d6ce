// The Varnholt distance: preparation of both graphs, the pruned Hausdorff search over their
// base points, and the report.
#include "graph.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

namespace {

// Modes of computeBottleneckDistance used by the search.
constexpr int kModeFirstFirst = 0;
constexpr int kModeFirstSecond = 1;
constexpr int kModeSecondSecond = 3;

constexpr double kNotCompared = -1.0;  // a cache entry, F or R that holds no distance yet

using VertexPair = pair<int, int>;  // (G1 vertex, G2 vertex)

// Distances between base points of G1 and of G2, by base-point numbers; negative entries
// have not been compared yet. A vertex sampled twice shares its later number's entry.
class PairCache {
 public:
  PairCache(const Graph& g1, const Graph& g2)
      : g1_(g1), g2_(g2), columns_(g2.basePoints.size()),
        values_(g1.basePoints.size() * columns_, kNotCompared) {}
  double& operator()(int a, int b) {
    return values_[static_cast<size_t>(g1_.baseIndex[a]) * columns_ + g2_.baseIndex[b]];
  }

 private:
  const Graph& g1_;
  const Graph& g2_;
  size_t columns_;
  vector<double> values_;
};

// The state of one search: both passes read and extend one cache.
struct HausdorffSearch {
  Graph& g1;
  Graph& g2;
  PairCache cache;
  long long comparisons = 0;

  HausdorffSearch(Graph& first, Graph& second) : g1(first), g2(second), cache(first, second) {}

  double compareBasePoints(int a, int b, int mode) {
    ++comparisons;
    return g1.computeBottleneckDistance(a, b, mode, g2);
  }

  // A value of the pass ends its row or column when it cannot raise the pass's value.
  bool cannotRaise(double value, double passValue) const {
    return passValue > value || g1.epsilon > std::fabs(value - passValue);
  }

  // The triangle inequality through the previous base point, whose distance c is known and
  // which lies at q from the current one, leaves room below cur.
  static bool mayBeBelow(double cur, double q, double c) { return cur > q - c && cur > c - q; }

  // A previous base point whose distance is within epsilon of 0 stands for the current one,
  // which then lies at q: no comparison is spent.
  double boundedComparison(int a, int b, double q, double c) {
    return g1.epsilon > c ? q : compareBasePoints(a, b, kModeFirstSecond);
  }

  void forwardPass(double& F, VertexPair& forwardPair);
  void backwardPass(double& R, VertexPair& backwardPair);
};

void HausdorffSearch::forwardPass(double& F, VertexPair& forwardPair) {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;

  // Row 0 is computed in full and sets F without a test.
  double cur = g1.infinity;
  VertexPair candidate(B1[0], B2[0]);
  for (int b : B2) {
    const double d = compareBasePoints(B1[0], b, kModeFirstSecond);
    cache(B1[0], b) = d;
    if (cur > d) {
      cur = d;
      candidate = {B1[0], b};
    }
  }
  F = cur;
  forwardPair = candidate;
  if (g1.observer) g1.observer->advanced(1);

  for (size_t i = 1; i < B1.size(); ++i) {
    const int a = B1[i];
    const int p = B1[i - 1];
    cur = g1.infinity;
    candidate = {a, B2[0]};
    const double q = compareBasePoints(a, p, kModeFirstFirst);
    bool endedEarly = false;
    for (int b : B2) {
      const double c = cache(p, b);
      double d;
      if (c < 0) {
        d = compareBasePoints(a, b, kModeFirstSecond);
      } else if (mayBeBelow(cur, q, c)) {
        d = boundedComparison(a, b, q, c);
      } else {
        continue;
      }
      cache(a, b) = d;  // stored before the test that may end the row
      if (cannotRaise(d, F)) {
        endedEarly = true;
        break;
      }
      if (cur > d) {
        cur = d;
        candidate = {a, b};
      }
    }
    if (!endedEarly && cur > F) {
      F = cur;
      forwardPair = candidate;
    }
    if (g1.observer) g1.observer->advanced(static_cast<long long>(i) + 1);
  }
}

void HausdorffSearch::backwardPass(double& R, VertexPair& backwardPair) {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;
  const long long rowsDone = static_cast<long long>(B1.size());

  for (size_t j = 0; j < B2.size(); ++j) {
    const int b = B2[j];
    int p = b;
    double q = 0.0;
    if (j > 0) {
      p = B2[j - 1];
      q = compareBasePoints(b, p, kModeSecondSecond);
      // A base point whose diagram lies within epsilon of the previous one's adds nothing.
      if (g1.epsilon > q) continue;
    }
    double cur = g1.infinity;
    VertexPair candidate(B1[0], b);
    bool endedEarly = false;
    for (int a : B1) {
      const double c = cache(a, p);
      double e = cache(a, b);
      if (e < 0 && c < 0) {
        e = compareBasePoints(a, b, kModeFirstSecond);
        cache(a, b) = e;
      } else if (e < 0) {
        if (!mayBeBelow(cur, q, c)) continue;
        e = boundedComparison(a, b, q, c);
        cache(a, b) = e;
      }
      if (cannotRaise(e, R)) {
        endedEarly = true;
        break;
      }
      if (cur > e) {
        cur = e;
        candidate = {a, b};
      }
    }
    if (!endedEarly && cur > R) {
      R = cur;
      backwardPair = candidate;
    }
    if (g1.observer) g1.observer->advanced(rowsDone + static_cast<long long>(j) + 1);
  }
}

std::ofstream openResultFile(const string& fileName) {
  std::ofstream out(fileName);
  if (!out)
    throw GraphError("cannot open the result file \"" + fileName + "\" for writing: " +
                     std::strerror(errno));
  return out;
}

void writeBasePoints(std::ostream& out, const char* label, const vector<int>& basePoints) {
  out << label << basePoints.size() << "):" << std::endl;
  for (int v : basePoints) out << v << " ";
  out << std::endl;
}

// Tells the observer, if any, where the run stands.
void startPhase(Graph& g, Phase phase, long long steps) {
  if (g.observer) g.observer->phaseStarted(phase, steps);
}
void finishPhase(Graph& g, Phase phase) {
  if (g.observer) g.observer->phaseFinished(phase);
}

void writeReport(std::ofstream& out, const string& fileName, const Graph& g1,
                        const Graph& g2, double distance, const VertexPair& realisingPair) {
  std::cout << "Varnholt Distance: " << distance << std::endl;

  out << "Varnholt Distance: " << distance << std::endl;
  out << "Varnholt pair: " << realisingPair.first << " --- " << realisingPair.second
      << std::endl;
  out << "V1: " << g1.vertexNum << std::endl;
  out << "E1: " << g1.edgeNum << std::endl;
  out << "F1: " << g1.faceNum << std::endl;
  out << "V2: " << g2.vertexNum << std::endl;
  out << "E2: " << g2.edgeNum << std::endl;
  out << "F2: " << g2.faceNum << std::endl;
  out << "Diameter of G1: " << g1.diameter << std::endl;
  out << "Diameter of G2: " << g2.diameter << std::endl;
  out << "Average edge length of G1: " << g1.avgEdgeLength << std::endl;
  out << "Average edge length of G2: " << g2.avgEdgeLength << std::endl;
  out << std::endl;
  writeBasePoints(out, "Graph1 Sample Base Points(", g1.basePoints);
  out << std::endl;
  writeBasePoints(out, "Graph2 Sample Base Points(", g2.basePoints);
  out.close();
  // The computation may have taken hours: a result that did not reach the disk is a failure.
  if (!out) throw GraphError("cannot write the result file \"" + fileName + "\"");
}

}  // namespace

double Graph::searchVarnholtDistance(Graph& G2, pair<int, int>& realisingPair,
                                     long long& comparisons) {
  HausdorffSearch search(*this, G2);
  double F = kNotCompared, R = kNotCompared;
  VertexPair forwardPair, backwardPair;
  search.forwardPass(F, forwardPair);
  search.backwardPass(R, backwardPair);
  comparisons = search.comparisons;
  // Ties go to the backward pair.
  realisingPair = F > R ? forwardPair : backwardPair;
  return F > R ? F : R;
}

double Graph::computeVarnholtDistance(Graph& G2, string& resultFileName) {
  std::ofstream result = openResultFile(resultFileName);
  G2.observer = observer;

  startPhase(*this, Phase::Diameters, 2);
  computeDiameter();
  G2.computeDiameter();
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
  startPhase(*this, Phase::DistanceRows, m + k);
  computeShortestDistanceDj();
  G2.computeShortestDistanceDj();
  finishPhase(*this, Phase::DistanceRows);

  startPhase(*this, Phase::Diagrams, m + k);
  long long diagramsDone = 0;
  appendAllDiagrams(diagrams1, diagramVertices1, numH0s1, observer, diagramsDone);
  G2.appendAllDiagrams(diagrams2, diagramVertices2, numH0s2, observer, diagramsDone);
  finishPhase(*this, Phase::Diagrams);

  startPhase(*this, Phase::Search, m + k);
  VertexPair realisingPair;
  long long comparisons = 0;
  const double distance = searchVarnholtDistance(G2, realisingPair, comparisons);
  finishPhase(*this, Phase::Search);
  if (observer) observer->searchFinished(comparisons, m * k);

  writeReport(result, resultFileName, *this, G2, distance, realisingPair);
  return distance;
}
