// The --report page of a collection run: with two meshes the page of their comparison, with
// more the page of the collection (report_page.h of the report library).
#pragma once

#include "collection.h"
#include "pair_search.h"
#include "tables.h"

#include <ostream>
#include <vector>

// `prepared`: the first draw's preparation of every shape; `pairs`: its results, in row order.
// The meshes are read again for the drawing; one that changed since the run read it is refused
// (MatrixError).
void writeReportPage(std::ostream& out, const std::vector<ShapeEntry>& shapes,
                     const std::vector<const varnholt::PreparedShape*>& prepared,
                     const DistanceMatrix& matrix);
