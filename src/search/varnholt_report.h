// The console line and the result file of a varnholt run.
#pragma once

#include "varnholt/store/graph.h"

#include <fstream>
#include <string>
#include <utility>

namespace varnholt {

// The result file, opened for writing before any work; throws GraphError when it cannot be.
std::ofstream openResultFile(const std::string& fileName);
// Prints the distance and writes the report of G1 and G2; throws GraphError when the file
// could not be written.
void writeReport(std::ofstream& out, const std::string& fileName, const Graph& g1,
                 const Graph& g2, double distance, const std::pair<int, int>& realisingPair);

}  // namespace varnholt
