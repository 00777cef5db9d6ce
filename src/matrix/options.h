// The command line of varnholt-matrix: a collection run, or `merge` of partial tables.
#pragma once

#include "sharding.h"
#include "varnholt/mesh/mesh_reader.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

constexpr uint64_t kDefaultSeed = 1;
constexpr int kMaxRepeats = 1000;

// The files written from a whole matrix, by a collection run and by merge; "" is none.
struct MatrixOutputs {
  std::string matrixFile;
  std::string pairsFile;
  std::string heatmapFile;
  std::string statisticsFile;  // per-pair statistics of several draws
  std::string mdsFile;         // the shapes in the plane by classical MDS
};

// The statistics table beside the matrix file: "m.csv" gives "m-stats.csv".
std::string statisticsBeside(const std::string& matrixFile);

struct CollectionOptions {
  std::vector<std::string> meshes;  // positional arguments
  std::string listFile;
  double delta = 0.0;
  uint64_t seed = kDefaultSeed;
  int repeats = 1;  // independent draws; draw d has the seed seed + d
  int threads = 1;  // the machine's cores unless given
  Shard shard;
  bool prepareOnly = false;
  std::string cacheDir;
  varnholt::MeshWelding welding = varnholt::MeshWelding::ByFormat;
  MatrixOutputs outputs;
  std::string diagramsDir;
  std::string partialFile;
  std::string reportFile;  // the HTML page of the collection, or of the pair of two meshes
};

struct MergeOptions {
  std::vector<std::string> partials;
  MatrixOutputs outputs;  // statisticsFile: as given (merge knows the draws only from the tables)
};

enum class Parsed { Run, HelpShown };

// Fill `options` from the command line (argv[0] the program; for merge, argv[1] "merge").
// --help prints the usage, --version the version, to `out`; both return HelpShown. Throws
// MatrixError on a bad command line, with the problem as its message.
Parsed parseCollectionOptions(int argc, char** argv, CollectionOptions& options, std::ostream& out);
Parsed parseMergeOptions(int argc, char** argv, MergeOptions& options, std::ostream& out);

bool isMergeCommand(int argc, char** argv);

// Parses argv[first..] by `description`, the words without an option going to
// `positionalName`; prints `usage` (--help) or the version (--version) to `out` and returns
// true when either was asked for. A word it cannot take is a MatrixError.
bool parseCommandLine(int argc, char** argv, int first,
                      const boost::program_options::options_description& description,
                      const char* positionalName, const char* usage,
                      boost::program_options::variables_map& values, std::ostream& out);

// The checks of --delta, --seed and counts such as --threads, shared by every command that
// takes them; each throws MatrixError with the problem as its message.
int defaultThreadCount();
double parseDeltaOption(const std::string& text);
uint64_t parseSeedOption(const std::string& text);
int parseCountOption(const std::string& text, const char* option, int largest);
