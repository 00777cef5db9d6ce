// Each shape's diagrams as plain text in the two-column layout that GUDHI, Hera and persim
// read: one point per line, "birth death", H0 and H1 in separate files.
#pragma once

#include "collection.h"
#include "preparation.h"
#include "output_files.h"

#include <string>
#include <vector>

// Creates `dir` if it does not exist yet (its parent must); throws MatrixError unless files
// can be created in it.
void prepareDiagramDirectory(const std::string& dir);

// Stages dir/<directory>/ (the shape's directory, replaced whole when the run succeeds) with
// base_points.csv (base-point number, vertex id, H0 and H1 point counts), diagrams.csv and, per
// base point r, base<r>_H0.txt and base<r>_H1.txt, r zero-padded to the digits of the largest
// base-point number so that the files sort in base-point order. Values are fractions of the
// diameter; the H0 file ends with the essential pair (0, largest height). Throws MatrixError
// when a file cannot be written.
void exportDiagrams(const std::string& dir, const ShapeEntry& shape,
                    const varnholt::PreparedShape& prepared, StagedFiles& staged);

// Once the run's directories are in place: removes from `dir` what earlier runs wrote there for
// shapes that are not in `shapes` (directories that hold a base_points.csv and only diagram
// files, and diagram files beside the shapes' directories), so that `dir` holds only this
// collection's diagrams. A directory that holds files of other names is left whole.
void removeOtherDiagrams(const std::string& dir, const std::vector<ShapeEntry>& shapes);
