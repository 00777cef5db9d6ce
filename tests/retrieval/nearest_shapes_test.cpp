// The nearest-shape search against the brute-force row: the same shapes, distances and pairs,
// ties in list order, on any number of threads; certified intervals under a budget.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "random_shapes.h"
#include "varnholt/retrieval/nearest_shapes.h"

using namespace varnholt;

namespace {

struct Collection {
  std::vector<std::shared_ptr<const PreparedShape>> shapes;
  std::vector<ShapeCells> cells;
  ShapeLoader loader() const {
    return [this](size_t i) { return shapes[i]; };
  }
};

// Shapes drawn at random, some repeated further down the list, so that distances tie and the
// list order decides; small diagrams near one another, so that bounds and distances interleave.
Collection randomCollection(RandomShapes& random, int count, double epsilon) {
  Collection c;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && random.index(5) == 0)
      c.shapes.push_back(c.shapes[random.index(i)]);
    else
      c.shapes.push_back(std::make_shared<const PreparedShape>(random.shape(epsilon, 5)));
    c.cells.push_back(cellsOf(signaturesOf(*c.shapes.back())));
  }
  return c;
}

void expectSameNeighbours(const NearestAnswer& found, const NearestAnswer& row) {
  ASSERT_EQ(found.neighbours.size(), row.neighbours.size());
  for (size_t r = 0; r < row.neighbours.size(); ++r) {
    SCOPED_TRACE("rank " + std::to_string(r + 1));
    const Neighbour& a = found.neighbours[r];
    const Neighbour& b = row.neighbours[r];
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.queryVertex, b.queryVertex);
    EXPECT_EQ(a.shapeVertex, b.shapeVertex);
    EXPECT_EQ(a.lowerBound, a.distance);
  }
}

TEST(NearestShapes, SameAsTheBruteForceRow) {
  RandomShapes random(5);
  const double epsilons[] = {1e-9, 1.0 / 64};
  for (double epsilon : epsilons) {
    const Collection c = randomCollection(random, 60, epsilon);
    for (int q = 0; q < 12; ++q) {
      // Some queries are shapes of the collection, at distance 0 from themselves and their
      // copies.
      const PreparedShape query =
          q % 3 == 0 ? *c.shapes[random.index(60)] : random.shape(epsilon, 5);
      for (size_t k : {size_t{1}, size_t{3}, size_t{10}, size_t{70}}) {
        long long searchesOnOneThread = -1;
        for (int threads : {1, 4}) {
          SCOPED_TRACE("epsilon " + std::to_string(epsilon) + ", query " + std::to_string(q) +
                       ", k " + std::to_string(k) + ", threads " + std::to_string(threads));
          NearestRequest request;
          request.count = k;
          request.threads = threads;
          const NearestAnswer row = searchEveryShape(query, 60, c.loader(), request);
          const NearestAnswer found = findNearestShapes(query, c.cells, c.loader(), request);
          expectSameNeighbours(found, row);
          EXPECT_TRUE(found.exact);
          EXPECT_LE(found.exactSearches, 60);
          // The work done, too, is the same on any number of threads.
          if (searchesOnOneThread < 0) searchesOnOneThread = found.exactSearches;
          EXPECT_EQ(found.exactSearches, searchesOnOneThread);
        }
      }
    }
  }
}

TEST(NearestShapes, WithinARadiusSameAsTheBruteForceRow) {
  RandomShapes random(11);
  const Collection c = randomCollection(random, 50, 1e-9);
  for (int q = 0; q < 10; ++q) {
    const PreparedShape query = random.shape(1e-9, 5);
    NearestRequest every;
    every.count = 50;
    const NearestAnswer all = searchEveryShape(query, 50, c.loader(), every);
    // Radii at a distance of the row (which is then left out: below, not at) and between two.
    for (size_t r : {size_t{0}, size_t{4}, size_t{20}}) {
      for (double radius : {all.neighbours[r].distance, all.neighbours[r].distance * 1.01 + 1e-9}) {
        NearestRequest request;
        request.kind = NearestRequest::Kind::Within;
        request.radius = radius;
        request.threads = 3;
        SCOPED_TRACE("query " + std::to_string(q) + ", radius " + std::to_string(radius));
        expectSameNeighbours(findNearestShapes(query, c.cells, c.loader(), request),
                             searchEveryShape(query, 50, c.loader(), request));
      }
    }
  }
}

// Stopped by its budget, the search names for each rank an interval that holds the rank's
// distance in the full row.
TEST(NearestShapes, ABudgetCertifiesEachRanksInterval) {
  RandomShapes random(17);
  const Collection c = randomCollection(random, 80, 1e-9);
  int cut = 0;
  for (int q = 0; q < 20; ++q) {
    const PreparedShape query = random.shape(1e-9, 5);
    NearestRequest every;
    every.count = 80;
    const NearestAnswer all = searchEveryShape(query, 80, c.loader(), every);
    NearestRequest request;
    request.count = 5;
    request.budget = 6;
    request.threads = 2;
    const NearestAnswer found = findNearestShapes(query, c.cells, c.loader(), request);
    EXPECT_LE(found.exactSearches, 6);
    ASSERT_EQ(found.neighbours.size(), 5u);
    if (!found.exact) ++cut;
    for (size_t r = 0; r < 5; ++r) {
      const Neighbour& n = found.neighbours[r];
      EXPECT_LE(n.lowerBound, all.neighbours[r].distance);
      EXPECT_GE(n.distance, all.neighbours[r].distance);
      if (found.exact) {
        EXPECT_EQ(n.index, all.neighbours[r].index);
      }
    }
  }
  EXPECT_GT(cut, 0);  // the budget ended some searches early
}

}  // namespace
