// A picture of the shapes as points in the plane: classical multidimensional scaling of the
// matrix, so that shapes at a small distance lie close together.
#pragma once

#include "tables.h"

#include <iosfwd>
#include <utility>
#include <vector>

// Classical (Torgerson) MDS: the two leading eigenvectors of B = -1/2 J D² J (D the matrix, J
// the centring matrix), each scaled by the square root of its eigenvalue; an eigenvalue that is
// not positive gives a zero axis. Found by power iteration from a fixed start with deflation,
// each axis's sign fixed by its largest entry, so the picture is a function of the matrix.
// [O(K^2) memory, O(K^2) time per iteration]
std::vector<std::pair<double, double>> classicalMds(const DistanceMatrix& matrix);

// The SVG: one labelled point per shape, the axes scaled alike.
void writeMdsSvg(std::ostream& out, const DistanceMatrix& matrix);
