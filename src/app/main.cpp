// varnholt: the Varnholt distance between two triangle meshes.
#include "command_line.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/system/memory_headroom.h"
#include "progress_display.h"
#include "standard_streams.h"

#include <exception>
#include <iostream>
#include <new>
#include <string>

using namespace varnholt;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitNotConnected = -1;  // 255 to a POSIX shell

void reportError(const std::string& message) { std::cerr << "ERROR: " << message << std::endl; }

// A graph in pieces, with the line that names its mesh and says how it falls apart; reported
// once the progress line has gone.
struct MeshInPieces : Error {
  using Error::Error;
};

// The run: options; the first graph completely, then the second; then the computation, which
// writes the result. `step` says what is under way, for a failure that cannot say it itself.
int run(int argc, char** argv, std::string& step) {
  std::string firstMesh, secondMesh, resultFile;
  double firstDelta = 0.0, secondDelta = 0.0;
  if (!ParseCommand(argc, argv, firstMesh, secondMesh, firstDelta, secondDelta, resultFile))
    return kExitFailure;  // the error line is written

  ProgressDisplay display;
  step = "reading " + firstMesh;
  Graph G1 = readMeshGraph(firstMesh, firstDelta);
  step = "reading " + secondMesh;
  Graph G2 = readMeshGraph(secondMesh, secondDelta);

  if (stderrIsTerminal()) G1.observer = &display;
  step = "computing the distance of graphs of " + std::to_string(G1.vertexNum) + " and " +
         std::to_string(G2.vertexNum) + " vertices";
  try {
    G1.computeVarnholtDistance(G2, resultFile);
  } catch (const GraphNotConnected& pieces) {
    throw MeshInPieces(
        notConnectedError(pieces.graphNumber == 2 ? secondMesh : firstMesh, pieces).what());
  }
  // The distance line is part of the result: an output that cannot take it (a full disk, a
  // closed descriptor, a pipe whose reader has gone) is a failure, as an unwritable result
  // file is.
  if (!(std::cout << std::flush)) {
    reportError("cannot write the distance to standard output (it is in " + resultFile + ")");
    return kExitFailure;
  }
  return kExitSuccess;  // G2 is destroyed, then G1
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptorsOpen();
  reportBrokenPipesAsWriteErrors();
  bufferStandardStreamsOnWindows();
  // Before any thread starts: under a cgroup's limit, memory that runs out then fails an
  // allocation (one ERROR line) instead of drawing the kernel's kill.
  varnholt::memory::boundAddressSpaceByGroup();
  std::string step = "reading the command line";
  try {
    return run(argc, argv, step);
  } catch (const MeshInPieces& e) {
    // The progress line went with run()'s display, so the message starts a clean line; the
    // result file, opened before any work, is left empty.
    std::cout << "not connected!" << std::endl;
    reportError(e.what());
    return kExitNotConnected;
  } catch (const GraphNotConnected&) {
    std::cout << "not connected!" << std::endl;
    return kExitNotConnected;
  } catch (const Error& e) {
    reportError(e.what());
  } catch (const std::bad_alloc&) {
    reportError("out of memory while " + step);
  } catch (const std::exception& e) {
    reportError("unexpected failure while " + step + ": " + e.what());
  } catch (...) {
    reportError("unexpected failure of unknown kind while " + step);
  }
  return kExitFailure;
}
