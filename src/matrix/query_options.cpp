// Options of the query command, in the collection run's style.
#include "query_options.h"

#include "matrix_error.h"
#include "varnholt/cache/numbers.h"
#include "varnholt/system/worker_threads.h"

#include <boost/program_options.hpp>

#include <cstring>
#include <limits>
#include <ostream>

using namespace varnholt;

namespace po = boost::program_options;

namespace {

// The text that --help prints, handed to parseCommandLine. The defaults and rules it names are
// applied separately by parseQueryOptions and checkRequest, so a change to either side needs the
// same change here.
const char* const kQueryUsage =
    R"(Usage: varnholt-matrix query [options] --query MESH (--nearest K | --within R) MESH...

Finds the shapes of a collection nearest to a query mesh, exactly: the same shapes, distances
and realising base points as the k smallest values of the query's row (the query the first
graph of every pair, ties in list order), from few Varnholt searches. Every shape has a lower
bound on its distance from its base points' signatures; shapes are searched in the order of
their bounds, and the search stops once no bound left lies below the k-th distance found.

Collection:
  MESH...                 mesh files, in order (positions count from 0)
  -l, --list FILE         more mesh files, one path a line, as for a collection run
  -d, --delta X           sampling radius of every shape and query (> 0); required
  -s, --seed N            seed of the base-point draws (default 1)
  -c, --cache DIR         preparations and the collection index (signature cells of every
                          shape) are loaded from DIR and new ones saved there
  -t, --threads N         threads that prepare shapes and search candidates side by side
                          (default: the machine's cores); neither the answer nor the number
                          of searches depends on it

Query:
  -q, --query MESH        a query mesh; give it several times for several queries
      --nearest K         the K nearest shapes
      --within R          every shape whose distance is below R
      --budget N          with --nearest: at most N Varnholt searches; each rank's distance
                          is then certified to lie in [lower_bound, distance] (N >= K)
      --every-shape       search every shape, as the query's row of a matrix would
  -o, --output FILE       the answer as CSV (default: standard output)

  -h, --help              this text
      --version           the program's version

Output: one line per shape found, query,rank,position,shape,lower_bound,distance,
query_base_point,shape_base_point (nearest first), and per query a last line
"# NAME: S Varnholt searches of N shapes, B bounds from diagrams".
)";

// The upper limit for both --nearest and --budget; parseCountOption takes its limit and returns
// its count as int.
constexpr int kMaxBudget = std::numeric_limits<int>::max();

// Turns the text of --within into a radius, or throws MatrixError quoting the text.
double parseRadius(const std::string& text) {
  double radius = 0.0;
  // The negated comparison also refuses NaN, for which `radius <= 0.0` would be false. "0" and
  // "-1" fail here too.
  if (!parseExact(text, radius) || !(radius > 0.0))
    throw MatrixError("the option '--within' needs a number above 0; found '" + text + "'");
  return radius;
}

// Checks the options against each other, once each has been parsed alone. The flags say which
// options were given, since the parsed request cannot tell an absent option from a default.
void checkRequest(const QueryOptions& o, bool nearest, bool within, bool budget) {
  if (o.queries.empty()) throw MatrixError("the option '--query' is required but missing");
  // Equal flags mean that both or neither were given, so one comparison refuses both cases.
  if (nearest == within) throw MatrixError("give one of --nearest K and --within R");
  if (budget && !nearest) throw MatrixError("--budget needs --nearest");
  if (budget && o.everyShape) throw MatrixError("--every-shape searches every shape: no --budget");
  // With --nearest 5, a budget of 3 is refused and 5 passes. The cast keeps the comparison signed,
  // and the check above ensures that the count came from --nearest.
  if (budget && o.request.budget < static_cast<long long>(o.request.count))
    throw MatrixError("--budget needs at least as many searches as --nearest asks shapes");
}

}  // namespace

// The count is tested first, so argv[1] is read only when there is an argument. The match is
// exact: "--query" does not select this command.
bool isQueryCommand(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], "query") == 0;
}

// Collects the option values, converts them one by one, then checks the combination. A malformed
// number is therefore reported before a conflict between options.
Parsed parseQueryOptions(int argc, char** argv, QueryOptions& options, std::ostream& out) {
  // Numeric options arrive as text, so that the parsers below word the errors; an empty string
  // here means the option was not given.
  std::string delta, seed, threads, nearest, within, budget;
  po::options_description description;
  // clang-format off
  description.add_options()
      ("mesh", po::value(&options.meshes))
      ("list,l", po::value(&options.listFile))
      ("query,q", po::value(&options.queries))
      ("delta,d", po::value(&delta))
      ("seed,s", po::value(&seed))
      ("threads,t", po::value(&threads))
      ("cache,c", po::value(&options.cacheDir))
      ("nearest", po::value(&nearest))
      ("within", po::value(&within))
      ("budget", po::value(&budget))
      ("every-shape", po::bool_switch(&options.everyShape))
      ("output,o", po::value(&options.outputFile))
      ("help,h", "")
      ("version", "");
  // clang-format on
  po::variables_map values;
  // Returns before the required options are checked, so --help works without --delta or --query.
  if (parseCommandLine(argc, argv, 1, description, "mesh", kQueryUsage, values, out))
    return Parsed::HelpShown;
  if (delta.empty()) throw MatrixError("the option '--delta' is required but missing");
  options.delta = parseDeltaOption(delta);
  if (!seed.empty()) options.seed = parseSeedOption(seed);
  options.threads = threads.empty() ? defaultThreadCount()
                                    : parseCountOption(threads, "--threads", kMaxWorkerThreads);
  NearestRequest& r = options.request;
  r.threads = options.threads;
  // If --within is given as well, the next block overwrites the kind; checkRequest then refuses
  // the pair, so the mixed request is never returned as Run.
  if (!nearest.empty()) {
    r.kind = NearestRequest::Kind::Nearest;
    r.count = static_cast<size_t>(parseCountOption(nearest, "--nearest", kMaxBudget));
  }
  if (!within.empty()) {
    r.kind = NearestRequest::Kind::Within;
    r.radius = parseRadius(within);
  }
  if (!budget.empty()) r.budget = parseCountOption(budget, "--budget", kMaxBudget);
  checkRequest(options, !nearest.empty(), !within.empty(), !budget.empty());
  return Parsed::Run;
}
