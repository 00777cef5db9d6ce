// The mesh reader: an OFF file into the weighted graph of its triangle sides.
#pragma once

#include "graph.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// A mesh file that cannot be read or that describes no usable graph. The message is one line:
// the file, the record (vertex or face, numbered from 0) where there is one, and what is wrong.
struct MeshFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the OFF file `fileName` into a graph with sampling radius `delta` (a fraction of its
// diameter). Line 1 is skipped whole; then V and F; then 3·V coordinates in any line layout;
// then F faces, each taken as the triangle of its first three vertex ids, whose sides become
// edges weighted by their Euclidean length. `in` and `points` are the caller's, serving each
// file in turn: `points` must be empty and is left holding this file's vertices; `in` is left
// closed with its state reset. Throws MeshFileError before the graph is handed out.
Graph readMeshGraph(std::ifstream& in, std::vector<Point3D>& points, const std::string& fileName,
                    double delta);
