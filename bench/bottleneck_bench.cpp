// Times the bottleneck distance.
//
//   bottleneck_bench [points per part ...]             (default: 10 100 1000)
//   bottleneck_bench --single [--check] [points ...]   (default: 1000 10000)
//
// The first form times one base-point comparison (computeBottleneckDistance on two stored
// diagrams) for diagrams of the given number of points per part, H0 and H1. The second times
// one bottleneck distance between two diagrams of the given number of points, and, when built
// with Hera (libhera-dev, where the build's configure finds it), Hera's exact bottleneck
// distance on the same two diagrams in the same process; Hera sends an unmatched point to the
// nearest diagonal point at cost (y - x) / 2, so its values differ and only the times compare.
// --check also runs the cost-matrix route (n x n costs; slow beyond a few hundred points) and
// says whether it gives the same bits.
//
// Diagrams are drawn from a fixed-seed generator: births uniform in [0, 1], deaths between the
// birth and 1, the essential pair (0, largest death) last in the H0 part. Two pairs are timed:
// independent diagrams, and a diagram against a copy of itself moved by at most 0.01 per
// coordinate (two nearby base points of one shape). Run it under /usr/bin/time -v for the peak
// memory of one size.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>

#include "varnholt/bottleneck/bottleneck_internal.h"
#include "varnholt/store/graph.h"

// Defined by the build where Hera's headers were found (bench/CMakeLists.txt).
#ifdef VARNHOLT_BENCH_HERA
#include <hera/bottleneck/bottleneck.h>
#endif

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

constexpr unsigned kSeed = 7;
constexpr double kNearbyShift = 0.01;
constexpr double kMinSeconds = 1.0;  // repeat a call until at least this much time has passed

pair<double, double> randomPoint(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double birth = unit(rng);
  return {birth, birth + (1.0 - birth) * unit(rng)};
}

// H0 part: pointsPerPart - 1 points and the essential pair; then pointsPerPart H1 points.
Diagram randomDiagram(std::mt19937& rng, int pointsPerPart) {
  Diagram d;
  double maxHeight = 0.0;
  for (int i = 0; i + 1 < pointsPerPart; ++i) {
    d.push_back(randomPoint(rng));
    maxHeight = std::max(maxHeight, d.back().second);
  }
  d.emplace_back(0.0, maxHeight);
  for (int i = 0; i < pointsPerPart; ++i) d.push_back(randomPoint(rng));
  return d;
}

// Each coordinate moved by at most kNearbyShift, kept in [0, 1] and birth <= death.
Diagram nearbyDiagram(std::mt19937& rng, const Diagram& d) {
  std::uniform_real_distribution<double> shift(-kNearbyShift, kNearbyShift);
  Diagram moved;
  for (const auto& p : d) {
    const double birth = std::clamp(p.first + shift(rng), 0.0, 1.0);
    const double death = std::clamp(p.second + shift(rng), birth, 1.0);
    moved.emplace_back(birth, death);
  }
  return moved;
}

using Clock = std::chrono::steady_clock;

// Seconds per call of `run`, repeated until kMinSeconds have passed (once, when one call takes
// longer).
template <typename Run>
double secondsPerCall(Run run) {
  const Clock::time_point start = Clock::now();
  int repeats = 0;
  double elapsed = 0.0;
  do {
    run();
    ++repeats;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kMinSeconds);
  return elapsed / repeats;
}

// Seconds per comparison of base points 0 and 1 of graph 1.
double timeComparison(const Diagram& first, const Diagram& second, int pointsPerPart,
                      double& distance) {
  Graph g1(2, 0.1, 0);
  Graph g2(1, 0.1, 0);
  g1.baseIndex = {0, 1};
  g1.diagrams1 = {first, second};
  g1.numH0s1 = {pointsPerPart, pointsPerPart};
  return secondsPerCall([&] { distance = g1.computeBottleneckDistance(0, 1, kBothOfGraph1, g2); });
}

void report(const char* pairing, int pointsPerPart, const Diagram& first, const Diagram& second) {
  double distance = 0.0;
  const double seconds = timeComparison(first, second, pointsPerPart, distance);
  std::cout << std::setw(8) << pointsPerPart << "  " << std::setw(12) << pairing << "  "
            << std::setw(12) << std::fixed << std::setprecision(3) << seconds * 1e3 << " ms  "
            << "distance " << std::defaultfloat << distance << std::endl;
}

// For each size, the benchmark's two pairings: a drawn diagram against an independent one and
// against a nearby copy of itself.
template <typename Draw, typename Report>
void forEachPairing(const vector<int>& sizes, Draw draw, Report report) {
  for (int size : sizes) {
    std::mt19937 rng(kSeed);
    const Diagram first = draw(rng, size);
    const Diagram independent = draw(rng, size);
    const Diagram nearby = nearbyDiagram(rng, first);
    report("independent", size, first, independent);
    report("nearby", size, first, nearby);
  }
}

void compareBasePoints(const vector<int>& sizes) {
  std::cout << "points/part       diagrams   time/comparison" << std::endl;
  forEachPairing(sizes, randomDiagram, report);
}

// n points drawn as the parts of a stored diagram are.
Diagram randomPoints(std::mt19937& rng, int n) {
  Diagram d;
  for (int i = 0; i < n; ++i) d.push_back(randomPoint(rng));
  return d;
}

void reportSingle(const char* pairing, const Diagram& a, const Diagram& b, bool check) {
  Graph g(1, 0.1, 0);
  double distance = 0.0;
  const double seconds = secondsPerCall([&] {
    Diagram A = a, B = b;
    distance = g.computeBottleneckDistanceDiagram(A, B);
  });
  std::cout << std::setw(7) << a.size() << "  " << std::setw(12) << pairing << "  "
            << std::setw(11) << std::fixed << std::setprecision(3) << seconds * 1e3 << " ms";
#ifdef VARNHOLT_BENCH_HERA
  // Hera refuses points on the diagonal, which cost nothing in its distance anyway.
  const auto offDiagonal = [](const Diagram& d) {
    Diagram kept;
    for (const auto& p : d)
      if (p.first != p.second) kept.push_back(p);
    return kept;
  };
  const Diagram heraA = offDiagonal(a), heraB = offDiagonal(b);
  double heraDistance = 0.0;
  const double heraSeconds = secondsPerCall([&] {
    Diagram A = heraA, B = heraB;
    heraDistance = hera::bottleneckDistExact(A, B);
  });
  std::cout << "  " << std::setw(11) << heraSeconds * 1e3 << " ms  " << std::setw(6)
            << std::setprecision(3) << seconds / heraSeconds;
#endif
  std::cout << "  distance " << std::defaultfloat << std::setprecision(17) << distance;
#ifdef VARNHOLT_BENCH_HERA
  std::cout << "  Hera " << heraDistance;
#endif
  if (check) {
    Diagram A = a, B = b;
    const int P = static_cast<int>(A.size()), Q = static_cast<int>(B.size());
    augmentDiagrams(A, B);
    const double matrix = costMatrixBottleneck(A, B, P, Q, g.epsilon, g.infinity);
    std::cout << (std::memcmp(&matrix, &distance, sizeof matrix) == 0 ? "  cost matrix: same"
                                                                      : "  cost matrix: DIFFERS");
  }
  std::cout << std::endl;
}

void compareDiagrams(const vector<int>& sizes, bool check) {
  std::cout << " points      diagrams     varnholt";
#ifdef VARNHOLT_BENCH_HERA
  std::cout << "          Hera   ratio";
#else
  std::cout << "  (built without Hera)";
#endif
  std::cout << std::endl;
  forEachPairing(sizes, randomPoints,
                 [check](const char* pairing, int, const Diagram& a, const Diagram& b) {
                   reportSingle(pairing, a, b, check);
                 });
}

}  // namespace

int main(int argc, char** argv) {
  bool single = false;
  bool check = false;
  vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single") == 0) {
      single = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      const int size = std::atoi(argv[i]);
      if (size < 1) {
        std::cerr << "bottleneck_bench: sizes must be whole numbers of at least 1, not "
                  << argv[i] << std::endl;
        return 1;
      }
      sizes.push_back(size);
    }
  }
  if (sizes.empty()) sizes = single ? vector<int>{1000, 10000} : vector<int>{10, 100, 1000};
  if (single)
    compareDiagrams(sizes, check);
  else
    compareBasePoints(sizes);
  return 0;
}
