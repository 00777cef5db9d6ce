// The hand-over of comparisons to worker threads: whatever the workers do with the offers (run
// them, lose them to a full ring, fail), every value the search asks for is the comparison's own,
// and the search finds the same with any number of threads.
#include "varnholt/search/comparisons_ahead.h"
#include "varnholt/search/hausdorff_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace varnholt;

namespace {

// A pure function of the key, exact in a double, that takes long enough (a few microseconds,
// more for some keys) for workers to be caught running it.
double slowComparison(const ComparisonKey& k) {
  volatile unsigned sink = 0;
  const unsigned rounds = 200 + 3000 * static_cast<unsigned>((k.a * 7 + k.b) % 5 == 0);
  for (unsigned i = 0; i < rounds; ++i) sink = sink + i;
  return k.a * 4096.0 + k.b * 4.0 + k.mode;
}

// The search's ways of asking, drawn at random: rows of offers asked in order and left early,
// offers of the later queue asked now and then, keys never offered.
void runRandomSearch(ComparisonsAhead& ahead, unsigned seed, int rows) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> rowLength(0, 40), anyNumber(0, 500), coin(0, 3);
  std::vector<ComparisonKey> later, row;
  for (int i = 0; i < rows; ++i) later.push_back({i, i + 1, 0});
  ahead.offer(later, false);
  size_t nextLater = 0;
  for (int r = 0; r < rows; ++r) {
    row.clear();
    for (int j = rowLength(random); j > 0; --j) row.push_back({r, anyNumber(random), 1});
    ahead.offer(row, true);
    const size_t asked = row.empty() ? 0 : random() % (row.size() + 1);
    for (size_t j = 0; j < asked; ++j) {
      SCOPED_TRACE("row " + std::to_string(r) + ", entry " + std::to_string(j));
      ASSERT_EQ(ahead.value(row[j]), slowComparison(row[j]));
      if (coin(random) == 0 && nextLater < later.size()) {
        const ComparisonKey& step = later[nextLater++];
        ASSERT_EQ(ahead.value(step), slowComparison(step));
      }
      if (coin(random) == 0) {
        const ComparisonKey stray{anyNumber(random), anyNumber(random), 2};
        ASSERT_EQ(ahead.value(stray), slowComparison(stray));
      }
    }
    ahead.dropSoonOffers();
  }
}

TEST(ComparisonsAhead, EveryValueIsTheComparisonsOwnWithAnyWorkersAndRoom) {
  struct Setting {
    int workers;
    size_t capacity;  // rows of up to 40 offers: 8 overwrites offers nobody has started
  };
  const Setting settings[] = {{0, 64}, {1, 64}, {3, 8}, {3, 1024}, {8, 64}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::to_string(s.workers) + " workers, room for " + std::to_string(s.capacity));
    ComparisonsAhead ahead(s.workers, slowComparison, s.capacity);
    EXPECT_EQ(ahead.helps(), s.workers > 0);
    runRandomSearch(ahead, 20261222u + static_cast<unsigned>(s.workers), 150);
  }
}

TEST(ComparisonsAhead, AComparisonThatFailsOnAWorkerFailsWhereTheSearchAsksForIt) {
  const ComparisonKey bad{3, 4, 1}, good{3, 5, 1};
  std::atomic<int> failures{0};
  const auto compare = [&](const ComparisonKey& k) {
    if (k == bad) {
      ++failures;
      throw std::runtime_error("no comparison");
    }
    return slowComparison(k);
  };
  ComparisonsAhead ahead(2, compare, 64);
  ahead.offer({bad, good}, true);
  while (failures.load() == 0) std::this_thread::yield();  // a worker has run it
  EXPECT_THROW(ahead.value(bad), std::runtime_error);
  EXPECT_EQ(failures.load(), 2);  // run again on the asking thread
  EXPECT_EQ(ahead.value(good), slowComparison(good));
}

// Diagrams drawn from `seed` for `count` base points: 10 to 30 points (enough for workers to
// help the search) on a grid of 1/1024, and now and then a base point with its predecessor's
// diagram, which the search lets stand in for it.
struct DrawnShape {
  std::vector<VertexId> basePoints;
  std::vector<Diagram> diagrams;
  std::vector<int> numH0s;

  DrawnShape(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(10, 30), grid(0, 1024), copy(0, 5);
    for (int r = 0; r < count; ++r) {
      basePoints.push_back(3 * r + 1);
      if (r > 0 && copy(random) == 0) {
        diagrams.push_back(diagrams.back());
        numH0s.push_back(numH0s.back());
        continue;
      }
      Diagram d;
      for (int p = size(random); p > 0; --p) {
        const int birth = grid(random);
        d.push_back({birth / 1024.0, (birth + grid(random)) / 1024.0});
      }
      diagrams.push_back(d);
      numH0s.push_back(static_cast<int>(random() % d.size()));
    }
  }
  SearchSide side() const {
    std::vector<BasePointNumber> numbers(basePoints.size());
    for (size_t r = 0; r < numbers.size(); ++r) numbers[r] = static_cast<BasePointNumber>(r);
    return {basePoints, diagrams, numH0s, numbers};
  }
};

struct StepRecorder : ProgressObserver {
  std::vector<long long> steps;
  void advanced(long long done) override { steps.push_back(done); }
};

TEST(ComparisonsAhead, TheSearchFindsTheSameAndCountsTheSameWithAnyNumberOfThreads) {
  constexpr double kEpsilon = 1e-7, kInfinity = 4.0;
  for (unsigned seed : {7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const DrawnShape first(seed, 20), second(seed + 100, 30);
    StepRecorder aloneSteps;
    const VarnholtSearchResult alone =
        runHausdorffSearch(first.side(), second.side(), kEpsilon, kInfinity, &aloneSteps, 1);
    for (int threads : {2, 3, 8, 16}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      StepRecorder steps;
      const VarnholtSearchResult found =
          runHausdorffSearch(first.side(), second.side(), kEpsilon, kInfinity, &steps, threads);
      EXPECT_EQ(found.distance, alone.distance);
      EXPECT_EQ(found.firstVertex, alone.firstVertex);
      EXPECT_EQ(found.secondVertex, alone.secondVertex);
      EXPECT_EQ(found.comparisons, alone.comparisons);
      EXPECT_EQ(steps.steps, aloneSteps.steps);
    }
  }
}

}  // namespace
