// varnholt-matrix: the Varnholt distances of every pair of a collection of triangle meshes.
#include "matrix_error.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/system/memory_headroom.h"
#include "query_run.h"
#include "run.h"
#include "output_files.h"
#include "standard_streams.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>

using namespace varnholt;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

void reportError(const std::string& message) { std::cerr << "ERROR: " << message << std::endl; }

int run(int argc, char** argv) {
  if (isQueryCommand(argc, argv)) {
    QueryOptions options;
    if (parseQueryOptions(argc, argv, options, std::cout) == Parsed::Run) runQueries(options);
  } else if (isMergeCommand(argc, argv)) {
    MergeOptions options;
    if (parseMergeOptions(argc, argv, options, std::cout) == Parsed::Run) runMerge(options);
  } else {
    CollectionOptions options;
    if (parseCollectionOptions(argc, argv, options, std::cout) == Parsed::Run)
      runCollection(options);
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptorsOpen();
  bufferStandardStreamsOnWindows();
  // Before any thread starts: under a cgroup's limit, memory that runs out then fails an
  // allocation (one ERROR line) instead of drawing the kernel's kill.
  varnholt::memory::boundAddressSpaceByGroup();
  removeTemporariesOnSignals();
  try {
    return run(argc, argv);
  } catch (const Error& e) {
    reportError(e.what());
  } catch (const std::bad_alloc&) {
    reportError("out of memory; fewer --threads or a larger --delta need less");
  } catch (const std::exception& e) {
    reportError(std::string("unexpected failure: ") + e.what());
  }
  return kExitFailure;
}
