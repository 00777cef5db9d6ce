// What the bottleneck distance allocates, counted by replacing the global allocation functions
// (so this is a test program of its own):
//   - which probes of the cost-matrix route's bisection build a matching network. Results
//     alone cannot tell: a probe decided by a bound has the answer a test would give. A network
//     is a Graph of 2n + 1 vertices, and during one comparison of diagrams with n points in all,
//     its vertex table is the only allocation of exactly 2n + 1 AdjList records;
//   - that a base-point comparison allocates nothing once its thread's storage has grown to the
//     diagrams it compares: on threads that share one heap, each allocation waits on its lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "varnholt/bottleneck/bottleneck_internal.h"

using namespace varnholt;

using std::vector;

namespace {
std::size_t watchedBytes = 0;  // 0: count nothing
int watchedAllocations = 0;
bool countingAll = false;
int allAllocations = 0;

void* allocate(std::size_t bytes) {
  if (watchedBytes != 0 && bytes == watchedBytes) ++watchedAllocations;
  if (countingAll) ++allAllocations;
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every form goes through malloc and free, so that no pair mixes two allocators.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct ProbeCase {
  const char* name;
  Diagram a, b;
  double expected;
  int networks;
};

TEST(BottleneckProbes, OnlyProbesBetweenTheBoundsBuildANetwork) {
  const ProbeCase cases[] = {
      {"greedy pass settles: no search", {{0, 10}}, {{0, 1}}, 9.0, 0},
      {"only A: the greedy pass settles", {{0, 3}, {1, 2}, {5, 4}}, {}, 3.0, 0},
      {"one candidate: nothing to probe", {}, {{5, 4}}, 1.0, 0},
      // Costs 0, 1, 4, 5; the test at 1 fails, the test at 4 succeeds.
      {"two tests", {{0, 1}}, {{0, 5}}, 4.0, 2},
      // Costs 1, 3, 4 and six infinities: the probe at infinity is feasible by the upper
      // bound; 4 succeeds and 3 fails.
      {"probe at the upper bound untested", {}, {{0, 3}, {1, 2}, {5, 9}}, 4.0, 2},
      // Greedy bound 2, not settled: 5 succeeds, 0 is below the bound, 2 fails, 3 succeeds.
      {"probe below the greedy bound untested", {{0, 20}, {2, 22}}, {{0, 25}, {0, 21}}, 3.0, 3},
      {"the same, exchanged: the greedy pass settles", {{0, 25}, {0, 21}}, {{0, 20}, {2, 22}},
       3.0, 0},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g(1, 0.1, 0);
    Diagram a = c.a, b = c.b;
    watchedBytes = (2 * (a.size() + b.size()) + 1) * sizeof(AdjList);
    watchedAllocations = 0;
    const int P = static_cast<int>(a.size()), Q = static_cast<int>(b.size());
    augmentDiagrams(a, b);
    const double distance = costMatrixBottleneck(a, b, P, Q, g.epsilon, g.infinity);
    watchedBytes = 0;
    EXPECT_DOUBLE_EQ(distance, c.expected);
    EXPECT_EQ(watchedAllocations, c.networks);
  }
}

// Stored diagrams of a shape's base points: an H0 part of h0 points (the essential pair among
// them), then h1 points, heights in [0, 1] on a grid, so that equal costs occur.
struct StoredPair {
  Diagram first, second;
  int firstNumH0, secondNumH0;
};

Diagram storedDiagram(std::mt19937& rng, int h0, int h1) {
  std::uniform_int_distribution<int> height(0, 64);
  Diagram d;
  for (int k = 0; k < h0 + h1; ++k) {
    const int a = height(rng), b = height(rng);
    d.emplace_back(std::min(a, b) / 64.0, std::max(a, b) / 64.0);
  }
  return d;
}

TEST(BottleneckAllocations, AComparisonAllocatesNothingOnceItsStorageHasGrown) {
  std::mt19937 rng(11);
  vector<StoredPair> pairs;
  for (const int size : {3, 40, 150, 400})
    pairs.push_back({storedDiagram(rng, size / 3, size), storedDiagram(rng, size / 2, size),
                     size / 3, size / 2});
  pairs.push_back({storedDiagram(rng, 5, 0), storedDiagram(rng, 0, 0), 5, 0});
  const double epsilon = 1e-11;
  const double infinity = std::numeric_limits<double>::max();
  vector<double> grown;
  for (const StoredPair& p : pairs)
    grown.push_back(storedDiagramDistance(p.first, p.firstNumH0, p.second, p.secondNumH0,
                                          epsilon, infinity));
  vector<double> steady;
  steady.reserve(pairs.size());
  allAllocations = 0;
  countingAll = true;
  for (const StoredPair& p : pairs)
    steady.push_back(storedDiagramDistance(p.first, p.firstNumH0, p.second, p.secondNumH0,
                                           epsilon, infinity));
  countingAll = false;
  EXPECT_EQ(allAllocations, 0);
  EXPECT_EQ(steady, grown);
}

}  // namespace
