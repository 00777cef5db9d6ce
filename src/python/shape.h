// The prepared shape the module hands to Python, shared by its source files.
#pragma once

#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

namespace varnholt_python {

// A mesh prepared as varnholt-matrix prepares it for the same seed, with the radius and seed it
// was prepared with, and the mesh itself for the pictures and pages that draw it (none in a
// shape restored from pickle, whose state is the preparation alone).
struct Shape {
  varnholt::PreparedShape prepared;
  double delta = 0.0;
  uint64_t seed = 0;
  std::shared_ptr<const varnholt::Mesh> mesh;
};

// The report pages and the heights behind the mesh pictures (report_bindings.cpp).
void bindReports(pybind11::module_& m);

}  // namespace varnholt_python
