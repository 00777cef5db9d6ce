// Options in the usual long-option style (--delta 0.1, --delta=0.1, -d 0.1), read as text and
// checked here so that each problem gets one clear line.
#include "options.h"

#include "matrix_error.h"
#include "varnholt/cache/numbers.h"
#include "varnholt/system/worker_threads.h"

#include <boost/program_options.hpp>

#include <cstring>
#include <ostream>
#include <thread>

using namespace varnholt;

namespace po = boost::program_options;

namespace {

constexpr int kMaxThreads = kMaxWorkerThreads;

// Shown for --help by both the collection run and merge. The option tables below carry no
// descriptions of their own, so a changed option, default or limit has to be changed here by hand
// as well.
const char* const kCollectionUsage = R"(Usage: varnholt-matrix [options] MESH...
       varnholt-matrix merge [merge options] PARTIAL...
       varnholt-matrix query [query options] -q MESH (--nearest K | --within R) MESH...

Computes the Varnholt distance of every pair of a collection of triangle meshes (OFF, PLY,
OBJ or STL files). Each shape is prepared once (diameter, base points, distance rows, one persistence diagram per
base point; the rows are dropped once the diagrams are made), then every pair is searched
with varnholt's Hausdorff search, exact (a row of comparisons ends once it cannot raise the
value; none is skipped by the triangle inequality); the earlier mesh of the list is the pair's
first graph. Base points come from a generator seeded by --seed and the hash of the shape's
content, so a matrix is the same on every run, with any number of threads and in any shard
split, and a mesh has the same base points in every list.

Collection:
  MESH...                 mesh files, in order; their file names (without extension, with
                          parent directories where needed to tell them apart) name the shapes
  -l, --list FILE         more mesh files, one path a line (relative to the current directory;
                          blank lines and lines starting with # are skipped)
  -d, --delta X           sampling radius of every shape, a fraction of its diameter (> 0);
                          required
  -s, --seed N            seed of the base-point draws, 0 to 2^64-1 (default 1)
      --repeats R         R independent draws of every shape's base points, draw d (from 0)
                          with seed N + d (default 1); the matrix and heat map are the first
                          draw's, the long table holds every draw, the statistics table
                          (--stats) each pair's mean, minimum, maximum and deviation
  -t, --threads N         threads that compute at once (default: the machine's cores),
                          shared between the shapes and pairs and the work inside each;
                          each shape prepared holds its distance rows, so fewer threads
                          also need less memory
  -c, --cache DIR         load preparations and pair results from the existing directory DIR
                          and save new ones there, keyed by mesh content, seed, delta and format
                          version; a file that does not match is refused, never used
      --weld WHICH        which files have their vertices at equal positions made one (and
                          the vertices no face uses dropped): auto (default) welds PLY, OBJ
                          and STL and reads OFF as listed, as varnholt does; all welds OFF
                          too; none reads PLY and OBJ as listed

Outputs (refused at the start when they cannot be written; each is written to a temporary
file beside it and put in place only when the whole run succeeds):
  -o, --matrix FILE       the matrix as CSV, shape names as header row and first column
  -p, --pairs FILE        the long table as CSV, one line per pair: both names, distance,
                          realising base points, base-point counts, diagram comparisons
      --heatmap FILE      an SVG heat map, shapes ordered by average-linkage clustering, with
                          its dendrogram and a colour bar; the colour scale ends at Tukey's
                          upper fence when an outlier lies beyond it
      --mds FILE          an SVG of the shapes in the plane by classical MDS, named
      --diagrams DIR      every prepared shape's diagrams, DIR/<name>/base<r>_H0.txt and
                          _H1.txt ("birth death" per line, r zero-padded: base00 to base62
                          for 63 base points) with DIR/<name>/base_points.csv; DIR is made
                          if its parent exists and holds this run's diagrams only
      --stats FILE        with --repeats: per pair the number of draws, mean, minimum,
                          maximum and sample standard deviation as CSV (default: beside
                          --matrix, m.csv giving m-stats.csv)
      --partial FILE      the pairs computed as a partial table, for merge
      --report FILE       an HTML page to explore in a browser, offline: the heat map, the
                          dendrogram and the MDS picture, each pair's diagrams and matching;
                          with two meshes the page of their comparison (the meshes coloured
                          by height, base points, diagrams, matching, the numbers)

Splitting the work:
      --shard I/N         compute only shard I of N (1 <= I <= N) of the pairs, preparing only
                          the shapes they need; write them with --partial
      --prepare-only      compute no pairs; prepare the shapes (with --shard I/N: every N-th
                          from the I-th) into --cache and/or --diagrams

  -h, --help              this text
      --version           the program's version

Merge options:
  PARTIAL...              the partial tables of every shard of one run
  -o, --matrix FILE, -p, --pairs FILE, --heatmap FILE, --stats FILE, --mds FILE: as above

Query options: see 'varnholt-matrix query --help'.

Environment: VARNHOLT_THREADS caps the threads one shape or pair takes of --threads (default:
no cap beyond it).

Exit status: 0 on success; 1 on a bad command line, a refused mesh (unreadable, malformed or
not connected), a missing cache directory, an unwritable output, a refused cache file or
partial table, or memory that ran out, with one line "ERROR: ..." on standard error.
)";

// The library returns 0 when it cannot tell the number of cores; one thread is used then.
int defaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// Writing the test as a negated comparison refuses NaN along with 0 and negative numbers. No upper
// limit is set here.
double parseDelta(const std::string& text) {
  double delta = 0.0;
  if (!parseExact(text, delta) || !(delta > 0.0))
    throw MatrixError("the option '--delta' needs a number above 0; found '" + text + "'");
  return delta;
}

// 0 is a valid seed, so a failed parse is told by the returned flag and not by the value.
uint64_t parseSeed(const std::string& text) {
  uint64_t seed = 0;
  if (!parseInteger(text, seed))
    throw MatrixError("the option '--seed' needs a whole number from 0 to 18446744073709551615;"
                      " found '" + text + "'");
  return seed;
}

// The words must match exactly, including lower case: "All" is refused.
MeshWelding parseWelding(const std::string& text) {
  if (text == "auto") return MeshWelding::ByFormat;
  if (text == "all") return MeshWelding::All;
  if (text == "none") return MeshWelding::None;
  throw MatrixError("the option '--weld' needs auto, all or none; found '" + text + "'");
}

// The value of `option` as a whole number from 1 to `largest`.
int parseCount(const std::string& text, const char* option, int largest) {
  // `option` is used only in the message, which lets --repeats and --threads share the check with
  // their own upper limits.
  int count = 0;
  if (!parseInteger(text, count) || count < 1 || count > largest)
    throw MatrixError(std::string("the option '") + option + "' needs a whole number from 1 to " +
                      std::to_string(largest) + "; found '" + text + "'");
  return count;
}

// The options that the collection run and merge have in common. Each value is bound to a field of
// `outputs` and written there by notify() in parseCommandLine; an option not given leaves its
// field as it was. --help and --version take no value.
void addOutputs(po::options_description& description, MatrixOutputs& outputs) {
  description.add_options()
      ("matrix,o", po::value(&outputs.matrixFile))
      ("pairs,p", po::value(&outputs.pairsFile))
      ("heatmap", po::value(&outputs.heatmapFile))
      ("stats", po::value(&outputs.statisticsFile))
      ("mds", po::value(&outputs.mdsFile))
      ("help,h", "")
      ("version", "");
}

// True when an output needs the distances of all pairs. The partial table and the report are not
// among these fields, so checkOutputs asks for them separately. A new output in addOutputs must be
// added here too, or a command line that gives only that one is refused as having nothing to
// write.
bool wantsMatrix(const MatrixOutputs& o) {
  return !o.matrixFile.empty() || !o.pairsFile.empty() || !o.heatmapFile.empty() ||
         !o.statisticsFile.empty() || !o.mdsFile.empty();
}

}  // namespace

// Parses from argv[first] on and fills the variables bound in `description`. Returns true when it
// has printed the help or the version, and the caller must then stop before its own checks, so
// that --help works without --delta. Bad syntax is still an error when --help is given, because
// parsing comes first.
bool parseCommandLine(int argc, char** argv, int first,
                      const po::options_description& description, const char* positionalName,
                      const char* usage, po::variables_map& values, std::ostream& out) {
  po::positional_options_description positional;
  // The -1 lets the positional name take any number of arguments; this is how the meshes or
  // partial tables are gathered in one list.
  positional.add(positionalName, -1);
  try {
    // The parser skips the first element it is given as the program's name. With first = 0 that is
    // the program, and with first = 1 it is the word "merge".
    po::store(po::command_line_parser(argc - first, argv + first)
                  .options(description)
                  .positional(positional)
                  .style(po::command_line_style::unix_style)
                  .run(),
              values);
    // store() only collects the values; the bound variables are filled here, once the whole line
    // has parsed.
    po::notify(values);
  } catch (const po::error& e) {
    // Turned into the program's own error type, so a bad option is reported like the other user
    // errors and not as an unexpected failure.
    throw MatrixError(e.what());
  }
  // When both are given, the help wins and the version is not printed.
  if (values.count("help") > 0)
    out << usage;
  else if (values.count("version") > 0)
    out << "varnholt-matrix " << VARNHOLT_VERSION << "\n";
  return values.count("help") > 0 || values.count("version") > 0;
}

namespace {

// Pair outputs need every pair: a shard of several writes a partial table.
void checkOutputs(const CollectionOptions& o) {
  const bool pairOutputs =
      wantsMatrix(o.outputs) || !o.partialFile.empty() || !o.reportFile.empty();
  // Handled first and left by the return below, since the later checks concern pairs that such a
  // run does not compute.
  if (o.prepareOnly) {
    if (pairOutputs)
      throw MatrixError("--prepare-only computes no pairs: give --cache or --diagrams, not "
                        "--matrix, --pairs, --heatmap or --partial");
    // The preparations would be lost at the end of the run if neither directory were given.
    if (o.cacheDir.empty() && o.diagramsDir.empty())
      throw MatrixError("--prepare-only needs --cache or --diagrams to keep the preparations");
    return;
  }
  // A cache or a diagram directory alone does not count as an output here; it does only with
  // --prepare-only.
  if (!pairOutputs)
    throw MatrixError("nothing to write: give --matrix, --pairs, --heatmap or --partial (or "
                      "--prepare-only with --cache or --diagrams)");
  // This sees only a --stats given by the user, because the default name is filled in after these
  // checks.
  if (!o.outputs.statisticsFile.empty() && o.repeats < 2)
    throw MatrixError("--stats needs several draws: give --repeats 2 or more");
  // A shard 1/1 holds all the pairs and passes; only a real split is limited to the partial table.
  if (o.shard.count > 1 && (wantsMatrix(o.outputs) || !o.reportFile.empty()))
    throw MatrixError("shard " + describeShard(o.shard) + " computes only part of the pairs: "
                      "write them with --partial and join the partial tables with "
                      "'varnholt-matrix merge'");
}

}  // namespace

// Gives m-stats.csv for m.csv and m.txt-stats.csv for m.txt. The ending is compared with its case,
// so m.CSV becomes m.CSV-stats.csv. The length is tested first, which keeps the subtraction from
// wrapping on short names; a file called just ".csv" counts as having no extension.
std::string statisticsBeside(const std::string& matrixFile) {
  const std::string extension = ".csv";
  const bool csv = matrixFile.size() > extension.size() &&
                   matrixFile.compare(matrixFile.size() - extension.size(), extension.size(),
                                      extension) == 0;
  return (csv ? matrixFile.substr(0, matrixFile.size() - extension.size()) : matrixFile) +
         "-stats.csv";
}

// Only the first argument is looked at, so a mesh file that is really called "merge" has to come
// later in the line or be written with a path, such as ./merge.
bool isMergeCommand(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], "merge") == 0;
}

Parsed parseCollectionOptions(int argc, char** argv, CollectionOptions& options,
                              std::ostream& out) {
  // Numbers and the shard are taken as text first, so that the checks below word the errors and an
  // empty string can stand for an option not given.
  std::string delta, seed, repeats, threads, shard, weld;
  po::options_description description;
  // An option without a letter after a comma has only its long form. "mesh" is also the name under
  // which parseCommandLine gathers the positional arguments.
  description.add_options()
      ("mesh", po::value(&options.meshes))
      ("list,l", po::value(&options.listFile))
      ("delta,d", po::value(&delta))
      ("seed,s", po::value(&seed))
      ("repeats", po::value(&repeats))
      ("threads,t", po::value(&threads))
      ("cache,c", po::value(&options.cacheDir))
      ("diagrams", po::value(&options.diagramsDir))
      ("partial", po::value(&options.partialFile))
      ("report", po::value(&options.reportFile))
      ("shard", po::value(&shard))
      ("weld", po::value(&weld))
      ("prepare-only", po::bool_switch(&options.prepareOnly));
  addOutputs(description, options.outputs);
  po::variables_map values;
  // Has to come before the check for --delta, which a call for help need not give.
  if (parseCommandLine(argc, argv, 0, description, "mesh", kCollectionUsage, values, out))
    return Parsed::HelpShown;
  if (delta.empty()) throw MatrixError("the option '--delta' is required but missing");
  options.delta = parseDelta(delta);
  // Without --seed, the value already in `options` stays; the same holds for the repeats, the
  // shard and the welding.
  if (!seed.empty()) options.seed = parseSeed(seed);
  if (!repeats.empty()) options.repeats = parseCount(repeats, "--repeats", kMaxRepeats);
  // The machine's core count is used as it is; the upper limit is checked only for a number the
  // user gives.
  options.threads =
      threads.empty() ? defaultThreads() : parseCount(threads, "--threads", kMaxThreads);
  if (!shard.empty()) options.shard = parseShard(shard);
  if (!weld.empty()) options.welding = parseWelding(weld);
  // Runs after the conversions because it reads the shard and the number of repeats.
  checkOutputs(options);
  MatrixOutputs& outputs = options.outputs;
  // Several draws with a matrix file get a statistics table even when none was asked for: -o m.csv
  // with --repeats 3 also writes m-stats.csv. Without a matrix file there is no name to derive,
  // and no table is added.
  if (options.repeats > 1 && outputs.statisticsFile.empty() && !outputs.matrixFile.empty())
    outputs.statisticsFile = statisticsBeside(outputs.matrixFile);
  return Parsed::Run;
}

Parsed parseMergeOptions(int argc, char** argv, MergeOptions& options, std::ostream& out) {
  po::options_description description;
  // Here "partial" is the list of tables to read, while in the collection run --partial names the
  // one to write.
  description.add_options()("partial", po::value(&options.partials));
  addOutputs(description, options.outputs);
  po::variables_map values;
  if (parseCommandLine(argc, argv, 1, description, "partial", kCollectionUsage, values, out))
    return Parsed::HelpShown;
  if (options.partials.empty()) throw MatrixError("merge needs the partial tables to join");
  // Merge has neither partial table nor report to write, so one of the shared outputs must be
  // given.
  if (!wantsMatrix(options.outputs))
    throw MatrixError(
        "nothing to write: give merge --matrix, --pairs, --heatmap, --stats or --mds");
  return Parsed::Run;
}

// The checks of the collection run's values, for the other commands that take them.
int defaultThreadCount() { return defaultThreads(); }
// parseDelta and its neighbours are local to this source file; these wrappers make the same checks
// and messages available to other commands. The message names --delta whatever option the text
// came from.
double parseDeltaOption(const std::string& text) { return parseDelta(text); }
uint64_t parseSeedOption(const std::string& text) { return parseSeed(text); }
// The caller supplies the option's name for the message and the largest value allowed; the
// smallest is 1.
int parseCountOption(const std::string& text, const char* option, int largest) {
  return parseCount(text, option, largest);
}
