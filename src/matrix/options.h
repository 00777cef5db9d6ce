// The command line of varnholt-matrix: a collection run, or `merge` of partial tables.
#pragma once

#include "sharding.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

constexpr uint64_t kDefaultSeed = 1;

struct CollectionOptions {
  std::vector<std::string> meshes;  // positional arguments
  std::string listFile;
  double delta = 0.0;
  uint64_t seed = kDefaultSeed;
  int threads = 1;  // the machine's cores unless given
  Shard shard;
  bool prepareOnly = false;
  std::string cacheDir;
  std::string matrixFile;
  std::string pairsFile;
  std::string heatmapFile;
  std::string diagramsDir;
  std::string partialFile;
};

struct MergeOptions {
  std::vector<std::string> partials;
  std::string matrixFile;
  std::string pairsFile;
  std::string heatmapFile;
};

enum class Parsed { Run, HelpShown };

// Fill `options` from the command line (argv[0] the program; for merge, argv[1] "merge").
// --help prints the usage, --version the version, to `out`; both return HelpShown. Throws
// MatrixError on a bad command line, with the problem as its message.
Parsed parseCollectionOptions(int argc, char** argv, CollectionOptions& options, std::ostream& out);
Parsed parseMergeOptions(int argc, char** argv, MergeOptions& options, std::ostream& out);

bool isMergeCommand(int argc, char** argv);
