// The sampling radius of a collection: an infinite one is a positive radius like the largest.
#include "matrix_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_test;

TEST(MatrixDelta, AnInfiniteRadiusGivesTheMatrixOfTheLargestRadius) {
  ScratchDir dir;
  auto matrix = [&](const std::string& delta) {
    const std::string out = dir.file("matrix-" + delta + ".csv");
    const RunResult run =
        runMatrix({"-d", delta, "-o", out, example("sphere.off"), example("torus.off")});
    EXPECT_EQ(run.exitStatus, 0) << delta << ": " << run.err;
    return readFile(out);
  };
  const std::string largest = matrix("1e308");
  ASSERT_EQ(lines(largest).size(), 3u) << largest;
  EXPECT_EQ(matrix("inf"), largest);
  EXPECT_EQ(matrix("Infinity"), largest);
}

}  // namespace
