// The report: the distance on standard output, the counts and base points in the result file.
#include "varnholt/search/varnholt_report.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

namespace varnholt {

namespace {

// The label must end in an open parenthesis, which is closed here after the count: ids {5, 9} give
// "(2):" and then "5 9 " on its own line.
void writeBasePoints(std::ostream& out, const char* label, const std::vector<int>& basePoints) {
  out << label << basePoints.size() << "):" << std::endl;
  for (int v : basePoints) out << v << " ";
  out << std::endl;
}

}  // namespace

std::ofstream openResultFile(const std::string& fileName) {
  std::ofstream out(fileName);
  // errno is read straight after the failed open, before another library call can replace it.
  if (!out)
    throw GraphError("cannot open the result file \"" + fileName + "\" for writing: " +
                     std::strerror(errno));
  return out;
}

void writeReport(std::ofstream& out, const std::string& fileName, const Graph& g1,
                 const Graph& g2, double distance, const std::pair<int, int>& realisingPair) {
  std::cout << "Varnholt Distance: " << distance << std::endl;

  // With the stream's default format a value keeps six significant digits, so 0.123456789 is
  // written as 0.123457.
  out << "Varnholt Distance: " << distance << std::endl;
  // These are vertex ids of each mesh, not base-point numbers.
  out << "Varnholt pair: " << realisingPair.first << " --- " << realisingPair.second
      << std::endl;
  out << "V1: " << g1.vertexNum << std::endl;
  out << "E1: " << g1.edgeNum << std::endl;
  out << "F1: " << g1.faceNum << std::endl;
  out << "V2: " << g2.vertexNum << std::endl;
  out << "E2: " << g2.edgeNum << std::endl;
  out << "F2: " << g2.faceNum << std::endl;
  out << "Diameter of G1: " << g1.diameter << std::endl;
  out << "Diameter of G2: " << g2.diameter << std::endl;
  // Unlike the diameters above, a fraction: 0.01 with a diameter of 200 means 2 mesh units.
  out << "Average edge length of G1: " << g1.avgEdgeLength << std::endl;
  out << "Average edge length of G2: " << g2.avgEdgeLength << std::endl;
  out << std::endl;
  writeBasePoints(out, "Graph1 Sample Base Points(", g1.basePoints);
  out << std::endl;
  writeBasePoints(out, "Graph2 Sample Base Points(", g2.basePoints);
  // Closing flushes what is still buffered and records a failure in the stream, so the test has to
  // follow it; an earlier failed write also still shows there, as nothing clears the state.
  out.close();
  // The computation may have taken hours: a result that did not reach the disk is a failure.
  if (!out) throw GraphError("cannot write the result file \"" + fileName + "\"");
}

}  // namespace varnholt
