// The nearest-shape search against the brute-force row, query by query, in one run.
//
//   nearest_bench -d DELTA -c CACHE -l LIST [-s SEED] [-t THREADS] [-k K]... QUERY...
//
// Reads the collection of LIST (its preparations in CACHE, as varnholt-matrix --prepare-only
// leaves them; the collection index is built or brought up to date there), then for every query
// mesh searches every shape (the brute-force row) and runs the nearest-shape search for each K,
// on the same threads, and checks that the answers are the same. Prints one line per query and
// K, then a summary per K: median and mean times, exact searches per query, their share of the
// brute force's, the speed-up, and the index's size beside the preparations'.
#include "query_run.h"
#include "varnholt/bottleneck/bottleneck.h"
#include "varnholt/store/graph.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace varnholt;

namespace fs = std::filesystem;

namespace {

// The steady clock does not follow changes of the wall clock, so a clock adjustment during a run
// cannot distort a measured time.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Compares rank by rank, so the same neighbours in another order count as different. Distances are
// compared with plain inequality and no tolerance: a difference in the last bit is a mismatch, and
// so is an equal distance reached at another pair of vertices. The work counters of the two
// answers are left out, since the two searches may do different amounts of work for one answer.
bool sameAnswer(const NearestAnswer& a, const NearestAnswer& b) {
  if (a.neighbours.size() != b.neighbours.size()) return false;
  for (size_t r = 0; r < a.neighbours.size(); ++r) {
    const Neighbour& x = a.neighbours[r];
    const Neighbour& y = b.neighbours[r];
    if (x.index != y.index || x.distance != y.distance || x.queryVertex != y.queryVertex ||
        x.shapeVertex != y.shapeVertex)
      return false;
  }
  return true;
}

// Takes a copy because sorting would otherwise lose the caller's query order. For an even count it
// returns the upper of the two middle values, without averaging: {1, 2, 3, 4} gives index 2, the
// value 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// An empty vector gives 0 rather than the NaN of 0 / 0.
double mean(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// Looks at the directory itself and not at its subdirectories, and counts each .prep file there
// whether or not the list names its shape. A directory that cannot be opened throws, which main
// reports as an error.
uintmax_t preparationBytes(const std::string& dir) {
  uintmax_t bytes = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".prep") bytes += e.file_size();
  return bytes;
}

// The results for one K. The four vectors grow together, one entry per query, so equal positions
// belong to the same query.
struct Row {
  std::vector<double> bruteSeconds, nearestSeconds, searches, bounds;
  int mismatches = 0;
};

// What each stage costs on one thread, for the first query: the cell bounds of every shape, and
// per shape the bound from its diagrams (its preparation loaded) and its exact search.
void printStageCosts(const QueryCollection& collection, const std::string& path) {
  ShapeEntry entry;
  entry.path = path;
  const PreparedShape query = collection.prepareQuery(entry);
  const std::vector<Signature> signatures = signaturesOf(query);
  const double least = leastPersistence(query);
  auto t = std::chrono::steady_clock::now();
  // Collects every timed result and is used in the printed line, so the compiler cannot drop the
  // calls as having no effect.
  double sink = 0.0;
  for (const ShapeCells& cells : collection.cells()) sink += cellBound(query, signatures, cells);
  const double cellSeconds = secondsSince(t);
  // Loading and searching are timed on at most the first 200 shapes to keep this short, while the
  // cell bounds above run over the whole collection.
  const size_t sample = std::min<size_t>(collection.size(), 200);
  double loadSeconds = 0.0, boundSeconds = 0.0, searchSeconds = 0.0;
  for (size_t i = 0; i < sample; ++i) {
    t = std::chrono::steady_clock::now();
    // The shape is held until the iteration ends, so the bound and the search below work on loaded
    // data and their times leave out this load.
    const auto shape = collection.loader()(i);
    loadSeconds += secondsSince(t);
    t = std::chrono::steady_clock::now();
    sink += diagramBound(query, signatures, least, *shape);
    boundSeconds += secondsSince(t);
    t = std::chrono::steady_clock::now();
    sink += searchVarnholtDistance(query, *shape, nullptr, 1).distance;
    searchSeconds += secondsSince(t);
  }
  // Turns a total in seconds into microseconds per shape: with 200 shapes the factor is 5000, so a
  // total of 0.5 s prints as 2500 us.
  const double perShape = 1e6 / static_cast<double>(sample);
  std::printf("\none thread, query %s: cell bounds of all %zu shapes %.1f ms; per shape (mean of "
              "%zu): preparation loaded %.1f us, bound from diagrams %.1f us, search %.1f us "
              "(%g)\n",
              fs::path(path).stem().c_str(), collection.size(), 1e3 * cellSeconds, sample,
              perShape * loadSeconds, perShape * boundSeconds, perShape * searchSeconds,
              sink > 0 ? 1.0 : 0.0);
}

// Each bound against the value it bounds; returns the number of bounds above it.
int checkEveryBound(const QueryCollection& collection) {
  constexpr double kRounding = 1e-12;
  const size_t n = collection.size();
  std::vector<std::shared_ptr<const PreparedShape>> shapes;
  // Every shape is loaded once and kept, because the double loop below visits each of them n
  // times. Memory therefore grows with the whole collection.
  for (size_t i = 0; i < n; ++i) shapes.push_back(collection.loader()(i));
  long long basePointPairs = 0, shapePairs = 0, above = 0;
  for (size_t i = 0; i < n; ++i) {
    const PreparedShape& a = *shapes[i];
    const std::vector<Signature> sa = signaturesOf(a);
    // Starts at 0 and not at i: the first shape plays the query, so (i, j) and (j, i) are separate
    // checks, and a shape is also checked against itself.
    for (size_t j = 0; j < n; ++j) {
      const PreparedShape& b = *shapes[j];
      const std::vector<Signature> sb = signaturesOf(b);
      for (size_t r = 0; r < a.diagrams.size(); ++r)
        for (size_t t = 0; t < b.diagrams.size(); ++t) {
          const double d = storedDiagramDistance(a.diagrams[r], a.numH0s[r], b.diagrams[t],
                                                 b.numH0s[t], a.epsilon, a.infinity);
          // The base-point bounds may exceed the distance by epsilon plus a rounding margin. With
          // d = 0.3 and an epsilon of 0.001, a bound of 0.3005 passes and one of 0.302 is
          // reported.
          const double allowed = d + a.epsilon + kRounding;
          const double sig = signatureDistance(signatureOf(a.diagrams[r], a.numH0s[r]),
                                               signatureOf(b.diagrams[t], b.numH0s[t]));
          const double point = pointBound(a.diagrams[r], a.numH0s[r], b.diagrams[t], b.numH0s[t]);
          // A pair counts once here even when both of its bounds are too high; the printed line
          // shows which one it was.
          if (sig > allowed || point > allowed) {
            ++above;
            std::printf(
                "ABOVE: %s base %zu / %s base %zu: distance %.17g signatures %.17g "
                "points %.17g\n",
                collection.shapes()[i].name.c_str(), r, collection.shapes()[j].name.c_str(), t, d,
                sig, point);
          }
          ++basePointPairs;
        }
      const double d = searchVarnholtDistance(a, b, nullptr, 1).distance;
      const double cells = cellBound(a, sa, cellsOf(sb));
      const double both = diagramBound(a, sa, leastPersistence(a), b);
      // No margin at this level: these bounds are held against the shape distance itself. A search
      // that skips shapes by a lower bound could lose a true neighbour if the bound lay above the
      // distance.
      if (cells > d || both > d) {
        ++above;
        std::printf("ABOVE: %s / %s: distance %.17g cells %.17g diagrams %.17g\n",
                    collection.shapes()[i].name.c_str(), collection.shapes()[j].name.c_str(), d,
                    cells, both);
      }
      ++shapePairs;
    }
  }
  std::printf(
      "%lld base-point pairs and %lld shape pairs checked, %lld bounds above the "
      "reported value\n",
      basePointPairs, shapePairs, above);
  // main returns this as the exit status, which keeps just the low eight bits on POSIX systems; a
  // raw count of 256 would read as success.
  return above > 0 ? 1 : 0;
}

}  // namespace

// Exit status: 0 when the answers agree, 1 for a mismatch, a bound above its value or an
// exception, 2 for an option without its value.
int main(int argc, char** argv) {
  QueryOptions options;
  options.threads = 1;
  std::vector<size_t> ks;
  bool dump = false;  // per shape: the cell bound, the signature bound and the distance
  // Every ordered pair of the collection's shapes, every pair of their base points: the bounds
  // against the reported values.
  bool checkBounds = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference and advances it, so the loop does not read the value again as an
    // argument of its own.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // A word that matches none of these options is taken as the path of a query mesh.
    if (a == "-d")
      options.delta = std::atof(next().c_str());
    else if (a == "-c")
      options.cacheDir = next();
    else if (a == "-l")
      options.listFile = next();
    else if (a == "-s")
      options.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "-t")
      options.threads = std::atoi(next().c_str());
    else if (a == "--dump")
      dump = true;
    else if (a == "--check-bounds")
      checkBounds = true;
    else if (a == "-k")
      ks.push_back(static_cast<size_t>(std::atol(next().c_str())));
    else
      options.queries.push_back(a);
  }
  if (ks.empty()) ks = {1, 10};
  try {
    const auto start = std::chrono::steady_clock::now();
    QueryCollection collection(options);
    // Read before the directory is walked for its sizes, so that walk is not part of the index
    // time.
    const double indexSeconds = secondsSince(start);
    const uintmax_t prepBytes = preparationBytes(options.cacheDir);
    std::printf(
        "shapes %zu, threads %d, index %zu bytes (%.2f %% of %ju bytes of preparations), "
        "index made or read in %.2f s\n",
        collection.size(), options.threads, collection.indexBytes(),
        100.0 * static_cast<double>(collection.indexBytes()) / static_cast<double>(prepBytes),
        prepBytes, indexSeconds);
    // Leaves before the query loop, so this mode needs no query and ignores those given.
    if (checkBounds) return checkEveryBound(collection);
    std::vector<Row> rows(ks.size());
    for (const std::string& path : options.queries) {
      ShapeEntry entry;
      entry.path = path;
      // Prepared once per query, outside the timed calls, so neither search is charged for it.
      const PreparedShape query = collection.prepareQuery(entry);
      if (dump) {
        const std::vector<Signature> signatures = signaturesOf(query);
        for (size_t i = 0; i < collection.size(); ++i) {
          const auto shape = collection.loader()(i);
          // 17 significant digits identify a double exactly, so the bounds and the distance can be
          // compared from the text without loss.
          std::printf("dump %s %zu %.17g %.17g %.17g %.17g\n", fs::path(path).stem().c_str(), i,
                      cellBound(query, signatures, collection.cells()[i]),
                      signatureBound(query, signatures, *shape),
                      diagramBound(query, signatures, leastPersistence(query), *shape),
                      searchVarnholtDistance(query, *shape, nullptr, 1).distance);
        }
        // Nothing is timed in this mode; the rows stay empty and the summary counts no queries.
        continue;
      }
      for (size_t q = 0; q < ks.size(); ++q) {
        // Both searches get this one request, so they differ in method and not in count or
        // threads.
        NearestRequest request;
        request.count = ks[q];
        request.threads = options.threads;
        auto t = std::chrono::steady_clock::now();
        const NearestAnswer brute =
            searchEveryShape(query, collection.size(), collection.loader(), request);
        const double bruteSeconds = secondsSince(t);
        t = std::chrono::steady_clock::now();
        const NearestAnswer nearest =
            findNearestShapes(query, collection.cells(), collection.loader(), request);
        const double nearestSeconds = secondsSince(t);
        Row& row = rows[q];
        row.bruteSeconds.push_back(bruteSeconds);
        row.nearestSeconds.push_back(nearestSeconds);
        row.searches.push_back(static_cast<double>(nearest.exactSearches));
        row.bounds.push_back(static_cast<double>(nearest.diagramBounds));
        const bool same = sameAnswer(brute, nearest);
        // A mismatch does not stop the run: the table is still completed, and the exit status is
        // decided at the end.
        if (!same) ++row.mismatches;
        std::printf("%s k=%zu brute %.4f s nearest %.4f s searches %lld bounds %lld %s\n",
                    fs::path(path).stem().c_str(), ks[q], bruteSeconds, nearestSeconds,
                    nearest.exactSearches, nearest.diagramBounds, same ? "same" : "DIFFERENT");
      }
    }
    std::printf("\n%4s %8s %12s %12s %12s %12s %10s %10s %9s %9s\n", "k", "queries", "brute_med_s",
                "near_med_s", "brute_mean_s", "near_mean_s", "searches", "share_%", "speedup",
                "differ");
    for (size_t q = 0; q < ks.size(); ++q) {
      const Row& row = rows[q];
      // The share is the mean number of exact searches over the collection size: 12 searches among
      // 400 shapes print as 3.00. The speed-up divides the means, not the medians, and so equals
      // the ratio of the total times.
      std::printf("%4zu %8zu %12.4f %12.4f %12.4f %12.4f %10.1f %10.2f %9.1f %9d\n", ks[q],
                  row.searches.size(), median(row.bruteSeconds), median(row.nearestSeconds),
                  mean(row.bruteSeconds), mean(row.nearestSeconds), mean(row.searches),
                  100.0 * mean(row.searches) / static_cast<double>(collection.size()),
                  mean(row.bruteSeconds) / mean(row.nearestSeconds), row.mismatches);
    }
    if (!options.queries.empty()) printStageCosts(collection, options.queries.front());
    for (const Row& row : rows)
      if (row.mismatches > 0) return 1;
  } catch (const std::exception& e) {
    std::cerr << "ERROR: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
