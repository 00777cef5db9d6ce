// The order of a run: everything that can be refused is refused before the first preparation.
#include "run.h"

#include "diagram_export.h"
#include "heatmap.h"
#include "matrix_error.h"
#include "worker_threads.h"
#include "progress_line.h"
#include "shape_cache.h"
#include "tables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// An output file, opened (created or emptied) when the run starts so that an unwritable one
// is refused before any work, and written at the end. An empty path is no output.
class OutputFile {
 public:
  OutputFile(const std::string& path, const char* what) : path_(path), what_(what) {
    if (path.empty()) return;
    out_ = std::make_unique<std::ofstream>(path, std::ios::binary);
    if (!*out_)
      throw MatrixError(std::string("cannot open the ") + what + " \"" + path +
                        "\" for writing: " + std::strerror(errno));
  }
  bool wanted() const { return out_ != nullptr; }

  template <typename Write>
  void write(Write writeContent) {
    if (!out_) return;
    writeContent(*out_);
    out_->close();
    if (!*out_) throw MatrixError(std::string("cannot write the ") + what_ + " \"" + path_ + "\"");
  }

 private:
  std::string path_;
  const char* what_;
  std::unique_ptr<std::ofstream> out_;
};

struct Outputs {
  OutputFile matrix, pairs, heatmap, partial;

  Outputs(const std::string& matrixFile, const std::string& pairsFile,
          const std::string& heatmapFile, const std::string& partialFile)
      : matrix(matrixFile, "matrix file"), pairs(pairsFile, "pair table"),
        heatmap(heatmapFile, "heat map"), partial(partialFile, "partial table") {}

  void writeMatrix(const DistanceMatrix& result) {
    matrix.write([&](std::ostream& out) { writeMatrixCsv(out, result); });
    pairs.write([&](std::ostream& out) { writePairTable(out, result); });
    heatmap.write([&](std::ostream& out) { writeHeatMapSvg(out, result); });
  }
};

// What this process computes: its pairs and the shapes they need (or, preparing only, its
// shapes), as shape positions.
struct Plan {
  std::vector<ShapePair> pairs;
  std::vector<int> shapes;
};

Plan planWork(const CollectionOptions& options, int shapeCount) {
  Plan plan;
  if (options.prepareOnly) {
    plan.shapes = shapesToPrepareOnly(shapeCount, options.shard);
    return plan;
  }
  plan.pairs = pairsOfShard(shapeCount, options.shard);
  plan.shapes = shapesOfPairs(plan.pairs, shapeCount);
  return plan;
}

// Every mesh of the collection, read and checked before any work; the first bad one in list
// order is reported.
void validateCollection(std::vector<ShapeEntry>& shapes, const CollectionOptions& options,
                        ProgressLine& progress) {
  progress.start(ProgressLine::Stage::Reading);
  runTasks(shapes.size(), options.threads, [&](int, size_t s) {
    validateShape(shapes[s], options.delta);
    progress.advance();
  });
}

// The shapes' preparations by position; those of shapes this process does not need, or that
// it only prepares, are left empty.
class Preparations {
 public:
  Preparations(const std::vector<ShapeEntry>& shapes, const CollectionOptions& options)
      : shapes_(shapes), options_(options), prepared_(shapes.size()) {}

  // Cached preparations first, so that a refused cache file stops the run before any
  // preparation is computed; then the others.
  void make(const std::vector<int>& needed, ProgressLine& progress) {
    progress.start(ProgressLine::Stage::Preparing);
    computeAll(loadCached(needed, progress), progress);
  }

  const PreparedShape& operator[](int position) const { return prepared_[position]; }

 private:
  // Returns the needed shapes the cache does not hold.
  std::vector<int> loadCached(const std::vector<int>& needed, ProgressLine& progress) {
    if (options_.cacheDir.empty()) return needed;
    std::vector<char> loaded(shapes_.size(), 0);
    runTasks(needed.size(), options_.threads, [&](int, size_t k) {
      const int s = needed[k];
      std::optional<PreparedShape> cached = loadPreparation(options_.cacheDir, key(s));
      if (!cached) return;
      loaded[s] = 1;
      finish(s, std::move(*cached), progress);
    });
    std::vector<int> missing;
    for (int s : needed)
      if (!loaded[s]) missing.push_back(s);
    return missing;
  }

  // The largest meshes start first, so that none is left to run alone at the end.
  void computeAll(std::vector<int> shapes, ProgressLine& progress) {
    std::stable_sort(shapes.begin(), shapes.end(), [&](int a, int b) {
      return shapes_[a].vertexCount > shapes_[b].vertexCount;
    });
    runTasks(shapes.size(), options_.threads, [&](int, size_t k) {
      const int s = shapes[k];
      PreparedShape shape = prepareShape(shapes_[s], options_.delta, options_.seed);
      if (!options_.cacheDir.empty()) savePreparation(options_.cacheDir, key(s), shape);
      finish(s, std::move(shape), progress);
    });
  }

  PreparationKey key(int s) const {
    return preparationKey(shapes_[s], options_.seed, options_.delta);
  }

  void finish(int s, PreparedShape shape, ProgressLine& progress) {
    if (!options_.diagramsDir.empty()) exportDiagrams(options_.diagramsDir, shapes_[s], shape);
    if (!options_.prepareOnly) prepared_[s] = std::move(shape);
    progress.advance();
  }

  const std::vector<ShapeEntry>& shapes_;
  const CollectionOptions& options_;
  std::vector<PreparedShape> prepared_;
};

// A pair's work grows with both base-point counts and the diagrams' sizes.
double estimatedCost(const PreparedShape& a, const PreparedShape& b) {
  const double pointsA = static_cast<double>(a.diagramPoints()) / a.diagrams.size();
  const double pointsB = static_cast<double>(b.diagramPoints()) / b.diagrams.size();
  return static_cast<double>(a.basePoints.size()) * b.basePoints.size() * (pointsA + pointsB);
}

// The results in the order of `pairs`; the costliest pairs start first.
std::vector<PairResult> searchPairs(const std::vector<ShapePair>& pairs,
                                    const Preparations& prepared, int threads,
                                    ProgressLine& progress) {
  progress.start(ProgressLine::Stage::Searching);
  std::vector<double> cost;
  for (const ShapePair& p : pairs)
    cost.push_back(estimatedCost(prepared[p.first], prepared[p.second]));
  std::vector<size_t> order(pairs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return cost[a] > cost[b]; });
  std::vector<PairResult> results(pairs.size());
  runTasks(order.size(), threads, [&](int, size_t k) {
    const ShapePair& p = pairs[order[k]];
    results[order[k]] = searchPair(p.first, prepared[p.first], p.second, prepared[p.second]);
    progress.advance();
  });
  return results;
}

}  // namespace

void runCollection(const CollectionOptions& options) {
  std::vector<ShapeEntry> shapes =
      describeCollection(collectMeshPaths(options.meshes, options.listFile));
  if (!options.cacheDir.empty()) checkCacheDirectory(options.cacheDir);
  if (!options.diagramsDir.empty()) prepareDiagramDirectory(options.diagramsDir);
  Outputs outputs(options.matrixFile, options.pairsFile, options.heatmapFile, options.partialFile);

  const int shapeCount = static_cast<int>(shapes.size());
  const Plan plan = planWork(options, shapeCount);
  ProgressLine progress(std::cerr, stderrIsTerminal());
  progress.setTotals(shapeCount, static_cast<long long>(plan.shapes.size()),
                     static_cast<long long>(plan.pairs.size()));
  validateCollection(shapes, options, progress);

  Preparations prepared(shapes, options);
  prepared.make(plan.shapes, progress);
  if (options.prepareOnly) return;
  std::vector<PairResult> results = searchPairs(plan.pairs, prepared, options.threads, progress);
  progress.finish();

  const RunDescription run = describeRun(shapes, options.delta, options.seed);
  outputs.partial.write([&](std::ostream& out) {
    writePartialTable(out, {"", run, options.shard, results});
  });
  if (options.shard.count == 1) outputs.writeMatrix({run, std::move(results)});
}

void runMerge(const MergeOptions& options) {
  Outputs outputs(options.matrixFile, options.pairsFile, options.heatmapFile, "");
  std::vector<PartialTable> tables;
  for (const std::string& path : options.partials) tables.push_back(readPartialTable(path));
  outputs.writeMatrix(mergePartialTables(tables));
}
