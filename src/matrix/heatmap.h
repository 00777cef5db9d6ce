// The heat map: the matrix as an SVG picture, names on both axes, the shapes ordered so that
// groups of close shapes show as blocks along the diagonal.
#pragma once

#include "tables.h"

#include <iosfwd>
#include <vector>

// The leaf order of the average-linkage (UPGMA) clustering of a symmetric distance matrix:
// each merge puts the cluster holding the lower shape position first. Ties between equally
// close pairs go to the lower positions, so the order is a function of the matrix alone.
// [O(K^2) time by nearest-neighbour chains, O(K^2) memory]
std::vector<int> averageLinkageOrder(const DistanceMatrix& matrix);

// The tree of that clustering: merge k joins the nodes `first` and `second` (0 .. K - 1 the
// shapes, K + m the cluster of merge m) at the average distance `height`; heights never fall.
struct Merge {
  int first, second;
  double height;
};
struct Dendrogram {
  std::vector<int> order;  // the leaf order, as averageLinkageOrder gives it
  std::vector<Merge> merges;
};
Dendrogram averageLinkageTree(const DistanceMatrix& matrix);

// The top of the colour scale: the largest distance, or Tukey's upper fence (the third quartile
// plus 1.5 times the interquartile range) when that is lower, so that one outlier does not push
// every other pair into the dark end. Distances above it take the top colour.
double colourScaleTop(const DistanceMatrix& matrix);

// The picture: one cell per pair in that order, coloured from dark (0) to light (the top of the
// colour scale), the dendrogram beside the rows, a colour bar with ticks; each cell's tooltip
// names the pair and its distance.
void writeHeatMapSvg(std::ostream& out, const DistanceMatrix& matrix);
