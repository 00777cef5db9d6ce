// Each shape's diagrams as plain text in the two-column layout that GUDHI, Hera and persim
// read: one point per line, "birth death", H0 and H1 in separate files.
#pragma once

#include "collection.h"
#include "preparation.h"
#include "output_files.h"

#include <string>

// Creates `dir` if it does not exist yet (its parent must); throws MatrixError unless files
// can be created in it.
void prepareDiagramDirectory(const std::string& dir);

// Writes dir/<name>/base_points.csv (base-point number, vertex id, H0 and H1 point counts) and,
// per base point r, dir/<name>/base<r>_H0.txt and base<r>_H1.txt, r zero-padded so that the
// files sort in base-point order. Values are fractions of the diameter; the H0 file ends with
// the essential pair (0, largest height). The files are staged in `staged`, to be put in place
// when the run succeeds. Throws MatrixError when a file cannot be written.
void exportDiagrams(const std::string& dir, const ShapeEntry& shape,
                    const varnholt::PreparedShape& prepared, StagedFiles& staged);
