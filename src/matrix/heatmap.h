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

// The picture: one cell per pair in that order, coloured from dark (0) to light (the largest
// distance), with a colour bar; each cell's tooltip names the pair and its distance.
void writeHeatMapSvg(std::ostream& out, const DistanceMatrix& matrix);
