// The command line of `varnholt-matrix query`: the nearest shapes of query meshes in a collection.
#pragma once

#include "options.h"
#include "varnholt/retrieval/nearest_shapes.h"

#include <iosfwd>
#include <string>
#include <vector>

struct QueryOptions {
  std::vector<std::string> meshes;  // the collection, in order
  std::string listFile;
  std::vector<std::string> queries;  // the query meshes, each the first graph of its pairs
  double delta = 0.0;
  uint64_t seed = kDefaultSeed;
  int threads = 1;
  std::string cacheDir;
  varnholt::NearestRequest request;   // kind, count or radius, budget; threads from --threads
  bool everyShape = false;  // --every-shape: search every shape (the brute-force row)
  std::string outputFile;   // "" for standard output
};

bool isQueryCommand(int argc, char** argv);

// Fills `options` from argv (argv[1] "query"); --help prints the usage, --version the version,
// to `out` and returns HelpShown. Throws MatrixError on a bad command line.
Parsed parseQueryOptions(int argc, char** argv, QueryOptions& options, std::ostream& out);
