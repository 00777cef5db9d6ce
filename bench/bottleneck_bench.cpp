// Time of one base-point comparison (computeBottleneckDistance on two stored diagrams) for
// diagrams of a given number of points per part, H0 and H1.
//
//   bottleneck_bench [points per part ...]     (default: 10 100 1000)
//
// Diagrams are drawn from a fixed-seed generator: births uniform in [0, 1], deaths between the
// birth and 1, the essential pair (0, largest death) last in the H0 part. Two pairs of base
// points are timed: independent diagrams, and a diagram against a copy of itself moved by
// at most 0.01 per coordinate (two nearby base points of one shape). Run it under
// /usr/bin/time -v for the peak memory of one size.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>

#include "graph.h"

namespace {

constexpr unsigned kSeed = 7;
constexpr double kNearbyShift = 0.01;
constexpr double kMinSeconds = 1.0;  // repeat comparisons until at least this much time has passed
constexpr int kMinRepeats = 3;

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

// Seconds per comparison of base points 0 and 1 of graph 1.
double timeComparison(const Diagram& first, const Diagram& second, int pointsPerPart,
                      double& distance) {
  Graph g1(2, 0.1, 0);
  Graph g2(1, 0.1, 0);
  g1.baseIndex = {0, 1};
  g1.diagrams1 = {first, second};
  g1.numH0s1 = {pointsPerPart, pointsPerPart};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int repeats = 0;
  double elapsed = 0.0;
  while (repeats < kMinRepeats || elapsed < kMinSeconds) {
    distance = g1.computeBottleneckDistance(0, 1, 0, g2);
    ++repeats;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / repeats;
}

void report(const char* pairing, int pointsPerPart, const Diagram& first, const Diagram& second) {
  double distance = 0.0;
  const double seconds = timeComparison(first, second, pointsPerPart, distance);
  std::cout << std::setw(8) << pointsPerPart << "  " << std::setw(12) << pairing << "  "
            << std::setw(12) << std::fixed << std::setprecision(3) << seconds * 1e3 << " ms  "
            << "distance " << std::defaultfloat << distance << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  vector<int> sizes = {10, 100, 1000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  }
  std::cout << "points/part       diagrams   time/comparison" << std::endl;
  for (int pointsPerPart : sizes) {
    if (pointsPerPart < 1) {
      std::cerr << "bottleneck_bench: points per part must be at least 1, not " << pointsPerPart
                << std::endl;
      return 1;
    }
    std::mt19937 rng(kSeed);
    const Diagram first = randomDiagram(rng, pointsPerPart);
    const Diagram independent = randomDiagram(rng, pointsPerPart);
    const Diagram nearby = nearbyDiagram(rng, first);
    report("independent", pointsPerPart, first, independent);
    report("nearby", pointsPerPart, first, nearby);
  }
  return 0;
}
