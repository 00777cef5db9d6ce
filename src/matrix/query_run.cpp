// The query command, in the collection run's order: everything that can be refused is refused
// before the first preparation.
#include "query_run.h"

#include "matrix_error.h"
#include "varnholt/cache/numbers.h"
#include "output_files.h"
#include "varnholt/cache/shape_cache.h"
#include "varnholt/system/worker_threads.h"

#include <filesystem>
#include <iostream>
#include <sstream>

using namespace varnholt;

namespace fs = std::filesystem;

// Answers nearest-shape queries over a mesh collection and writes them as one CSV table. The
// constructor validates the meshes, takes cells from the saved index where it has them, and loads
// or prepares the remaining shapes to compute theirs. runQueries then prepares each query mesh and
// hands its search a loader that fetches full preparations by position. shapes_, cells_ and held_
// run in parallel, so one position means the same shape in each. The options are held by reference
// and must outlive the collection.
QueryCollection::QueryCollection(const QueryOptions& options)
    : options_(options),
      shapes_(describeCollection(collectMeshPaths(options.meshes, options.listFile))) {
  // A directory that takes no files is not refused here: the flag stays false, so cached data is
  // still read but saves are skipped.
  if (!options.cacheDir.empty()) cacheWritable_ = checkCacheDirectory(options.cacheDir).empty();
  runTasks(shapes_.size(), options.threads,
           [&](int, size_t s) { validateShape(shapes_[s], options.delta); });
  CollectionIndex index;
  if (!options.cacheDir.empty())
    index = loadCollectionIndex(options.cacheDir, options.seed, options.delta);
  index.seed = options.seed;
  index.delta = options.delta;
  cells_.resize(shapes_.size());
  held_.resize(shapes_.size());
  std::vector<char> known(shapes_.size(), 0);
  for (size_t s = 0; s < shapes_.size(); ++s) {
    const auto entry = index.entries.find(indexKeyOf(key(shapes_[s])));
    if (entry == index.entries.end()) continue;
    cells_[s] = entry->second;
    known[s] = 1;
  }
  // Each task writes only cells_[s] and held_[s] of its own s, and both vectors already have their
  // full size, so the tasks need no lock.
  runTasks(shapes_.size(), options.threads, [&](int, size_t s) {
    if (known[s]) return;
    auto shape = std::make_shared<const PreparedShape>(loadOrPrepare(shapes_[s]));
    cells_[s] = cellsOf(signaturesOf(*shape));
    held_[s] = std::move(shape);
  });
  bool grown = false;
  // emplace reports true only for a new key, so two shapes with one index key add one entry, and
  // an index that already covered the collection is not rewritten.
  for (size_t s = 0; s < shapes_.size(); ++s)
    if (!known[s]) grown |= index.entries.emplace(indexKeyOf(key(shapes_[s])), cells_[s]).second;
  if (grown && cacheWritable_) saveCollectionIndex(options.cacheDir, index);
  indexBytes_ = encodeCollectionIndex(index).size();
}

PreparationKey QueryCollection::key(const ShapeEntry& shape) const {
  return preparationKey(shape, options_.seed, options_.delta);
}

PreparedShape QueryCollection::loadOrPrepare(const ShapeEntry& shape) const {
  if (!options_.cacheDir.empty()) {
    std::optional<PreparedShape> cached = loadPreparation(options_.cacheDir, key(shape));
    if (cached) return std::move(*cached);
  }
  PreparedShape prepared = prepareShape(shape, options_.delta, options_.seed);
  if (cacheWritable_) savePreparation(options_.cacheDir, key(shape), prepared);
  return prepared;
}

// held_[s] is null when the cells came from the index; such a shape is loaded anew on each call,
// as nothing is stored back.
std::shared_ptr<const PreparedShape> QueryCollection::load(size_t s) const {
  if (held_[s]) return held_[s];
  return std::make_shared<const PreparedShape>(loadOrPrepare(shapes_[s]));
}

// The lambda captures this, so a loader must not outlive its collection.
ShapeLoader QueryCollection::loader() const {
  return [this](size_t s) { return load(s); };
}

PreparedShape QueryCollection::prepareQuery(ShapeEntry& query) const {
  validateShape(query, options_.delta);
  return loadOrPrepare(query);
}

namespace {

std::string queryName(const std::string& path) { return fs::path(path).stem().string(); }

// Ranks count from 1, while the position column stays the 0-based collection index: a best match
// at index 4 starts its row with the query name, then 1, then 4.
void writeAnswer(std::ostream& out, const std::string& name, const NearestAnswer& answer,
                 const QueryCollection& collection, const NearestRequest& request) {
  for (size_t r = 0; r < answer.neighbours.size(); ++r) {
    const Neighbour& n = answer.neighbours[r];
    out << name << ',' << r + 1 << ',' << n.index << ',' << collection.shapes()[n.index].name << ','
        << formatExact(n.lowerBound) << ',' << formatExact(n.distance) << ',' << n.queryVertex
        << ',' << n.shapeVertex << '\n';
  }
  out << "# " << name << ": " << answer.exactSearches << " Varnholt searches of "
      << collection.size() << " shapes, " << answer.diagramBounds << " bounds from diagrams";
  if (!answer.exact)
    out << "; the budget of " << request.budget
        << " searches ended the search: each rank's distance lies in [lower_bound, distance]";
  out << '\n';
}

}  // namespace

void runQueries(const QueryOptions& options) {
  if (!options.outputFile.empty()) checkOutputPlace(options.outputFile, "answer file");
  QueryCollection collection(options);
  // The table is gathered in memory, so a query that throws leaves neither partial output nor a
  // touched answer file.
  std::ostringstream table;
  table << "query,rank,position,shape,lower_bound,distance,query_base_point,shape_base_point\n";
  for (const std::string& path : options.queries) {
    ShapeEntry entry;
    entry.path = path;
    const PreparedShape query = collection.prepareQuery(entry);
    const NearestAnswer answer =
        options.everyShape
            ? searchEveryShape(query, collection.size(), collection.loader(), options.request)
            : findNearestShapes(query, collection.cells(), collection.loader(), options.request);
    writeAnswer(table, queryName(path), answer, collection, options.request);
  }
  if (options.outputFile.empty()) {
    std::cout << table.str() << std::flush;
    return;
  }
  StagedFiles staged;
  staged.stage(options.outputFile, "answer file", table.str());
  staged.commit();
}
