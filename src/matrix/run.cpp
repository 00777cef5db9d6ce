// The order of a run: everything that can be refused is refused before the first preparation.
#include "run.h"

#include "collection_report.h"
#include "diagram_export.h"
#include "heatmap.h"
#include "mds.h"
#include "matrix_error.h"
#include "varnholt/system/worker_threads.h"
#include "progress_line.h"
#include "varnholt/cache/shape_cache.h"
#include "varnholt/geodesics/shape_random.h"
#include "output_files.h"
#include "tables.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

using namespace varnholt;

namespace {

// An output file: its place checked when the run starts, so that an unwritable one is refused
// before any work; its content staged at the end and renamed into place with the others. An
// empty path is no output.
class OutputFile {
 public:
  OutputFile(const std::string& path, const char* what) : path_(path), what_(what) {
    if (!path.empty()) checkOutputPlace(path, what);
  }
  bool wanted() const { return !path_.empty(); }

  template <typename Write>
  void stage(StagedFiles& staged, Write writeContent) const {
    if (!wanted()) return;
    std::ostringstream content;
    writeContent(content);
    staged.stage(path_, what_, content.str());
  }

 private:
  std::string path_;
  const char* what_;
};

struct Outputs {
  OutputFile matrix, pairs, heatmap, statistics, mds, partial;
  StagedFiles staged;

  Outputs(const MatrixOutputs& files, const std::string& partialFile)
      : matrix(files.matrixFile, "matrix file"), pairs(files.pairsFile, "pair table"),
        heatmap(files.heatmapFile, "heat map"),
        statistics(files.statisticsFile, "statistics table"), mds(files.mdsFile, "MDS picture"),
        partial(partialFile, "partial table") {}

  void stageMatrix(const DistanceMatrix& result) {
    matrix.stage(staged, [&](std::ostream& out) { writeMatrixCsv(out, result); });
    pairs.stage(staged, [&](std::ostream& out) { writePairTable(out, result); });
    heatmap.stage(staged, [&](std::ostream& out) { writeHeatMapSvg(out, result); });
    statistics.stage(staged, [&](std::ostream& out) { writeStatisticsCsv(out, result); });
    mds.stage(staged, [&](std::ostream& out) { writeMdsSvg(out, result); });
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
  // `cacheUnwritable`: why files cannot be made in the cache, or "".
  // `seed`: the draw's; `exportDiagrams`: whether this draw's diagrams go to --diagrams.
  Preparations(const std::vector<ShapeEntry>& shapes, const CollectionOptions& options,
               uint64_t seed, bool exportDiagrams, const std::string& cacheUnwritable,
               StagedFiles& staged)
      : shapes_(shapes), options_(options), seed_(seed), exportDiagrams_(exportDiagrams),
        cacheUnwritable_(cacheUnwritable), staged_(staged), prepared_(shapes.size()) {}

  // Cached preparations first, so that a refused cache file stops the run before any
  // preparation is computed; then the others.
  void make(const std::vector<int>& needed, ProgressLine& progress) {
    progress.start(ProgressLine::Stage::Preparing, 0.0,
                   workersFor(needed.size(), options_.threads));
    const std::vector<int> missing = loadCached(needed, progress);
    refuseUnsavable(missing);
    computeAll(missing, progress);
  }

  const PreparedShape& operator[](int position) const { return prepared_[position]; }

  // The diagrams of `shapes` into --diagrams, when this draw's go there. They are staged at the
  // end of the run, so that no temporary of a live run waits long enough to look stale.
  void stageDiagrams(const std::vector<int>& shapes) const {
    if (!exportsDiagrams()) return;
    runTasks(shapes.size(), options_.threads, [&](int, size_t k) {
      exportDiagrams(options_.diagramsDir, shapes_[shapes[k]], prepared_[shapes[k]], staged_);
    });
  }

  PreparationKey key(int s) const { return preparationKey(shapes_[s], seed_, options_.delta); }

  // The pair's result from the cache, or searched (and saved where the cache takes files).
  PairResult result(const ShapePair& p) const {
    if (options_.cacheDir.empty())
      return searchPair(p.first, prepared_[p.first], p.second, prepared_[p.second]);
    std::optional<PairResult> cached =
        loadPairResult(options_.cacheDir, key(p.first), prepared_[p.first], key(p.second),
                       prepared_[p.second], p.first, p.second);
    if (cached) return *cached;
    const PairResult searched =
        searchPair(p.first, prepared_[p.first], p.second, prepared_[p.second]);
    if (cacheUnwritable_.empty())
      savePairResult(options_.cacheDir, key(p.first), key(p.second), searched);
    return searched;
  }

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

  // A read-only cache serves the preparations it holds; one it cannot take is refused before
  // any is computed.
  void refuseUnsavable(const std::vector<int>& missing) const {
    if (missing.empty() || options_.cacheDir.empty() || cacheUnwritable_.empty()) return;
    throw MatrixError("cannot create files in the cache directory \"" + options_.cacheDir +
                      "\" (" + cacheUnwritable_ + "), and it does not hold the preparation of " +
                      shapes_[missing.front()].path +
                      (missing.size() > 1 ? " and " + std::to_string(missing.size() - 1) +
                                                " more"
                                          : std::string()));
  }

  // The largest meshes start first, so that none is left to run alone at the end.
  void computeAll(std::vector<int> shapes, ProgressLine& progress) {
    std::stable_sort(shapes.begin(), shapes.end(), [&](int a, int b) {
      return shapes_[a].vertexCount > shapes_[b].vertexCount;
    });
    runTasks(shapes.size(), options_.threads, [&](int, size_t k) {
      const int s = shapes[k];
      PreparedShape shape = prepareShape(shapes_[s], options_.delta, seed_);
      if (!options_.cacheDir.empty()) savePreparation(options_.cacheDir, key(s), shape);
      finish(s, std::move(shape), progress);
    });
  }

  void finish(int s, PreparedShape shape, ProgressLine& progress) {
    if (!options_.prepareOnly || exportsDiagrams()) prepared_[s] = std::move(shape);
    progress.advance();
  }

  bool exportsDiagrams() const { return exportDiagrams_ && !options_.diagramsDir.empty(); }

  const std::vector<ShapeEntry>& shapes_;
  const CollectionOptions& options_;
  const uint64_t seed_;
  const bool exportDiagrams_;
  const std::string& cacheUnwritable_;
  StagedFiles& staged_;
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
  std::vector<double> cost;
  double totalCost = 0.0;
  for (const ShapePair& p : pairs) {
    cost.push_back(estimatedCost(prepared[p.first], prepared[p.second]));
    totalCost += cost.back();
  }
  progress.start(ProgressLine::Stage::Searching, totalCost, workersFor(pairs.size(), threads));
  std::vector<size_t> order(pairs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return cost[a] > cost[b]; });
  std::vector<PairResult> results(pairs.size());
  runTasks(order.size(), threads, [&](int, size_t k) {
    const ShapePair& p = pairs[order[k]];
    results[order[k]] = prepared.result(p);
    progress.advance(cost[order[k]]);
  });
  return results;
}

}  // namespace

void runCollection(const CollectionOptions& options) {
  // --threads bounds every thread of the run: the shapes and pairs worked on at once and the
  // library's threads inside each, so that a large shape left alone spreads over the threads
  // the others have left.
  ThreadBudget budget(options.threads);
  ThreadBudgetScope budgetScope(budget);
  std::vector<ShapeEntry> shapes =
      describeCollection(collectMeshPaths(options.meshes, options.listFile));
  for (ShapeEntry& shape : shapes) shape.welding = options.welding;
  const std::string cacheUnwritable =
      options.cacheDir.empty() ? "" : checkCacheDirectory(options.cacheDir);
  if (!options.diagramsDir.empty()) prepareDiagramDirectory(options.diagramsDir);
  Outputs outputs(options.outputs, options.partialFile);
  const OutputFile report(options.reportFile, "report page");

  // Every mesh is read before the work is planned: a list that names no meshes (a mesh given
  // as the list) is refused for what it is, not for the memory its pairs would take.
  const int shapeCount = static_cast<int>(shapes.size());
  ProgressLine progress(std::cerr, stderrIsTerminal());
  progress.setTotals(shapeCount, 0, 0);
  validateCollection(shapes, options, progress);
  const Plan plan = planWork(options, shapeCount);
  const long long draws = options.repeats;
  progress.setTotals(shapeCount, draws * static_cast<long long>(plan.shapes.size()),
                     draws * static_cast<long long>(plan.pairs.size()));

  // One draw after the other, each with the preparations of its own seed; the diagram files
  // are those of the first draw, whose matrix is the matrix. The first draw comes last, so
  // that its preparations are at hand for the diagram files when the run ends.
  std::vector<std::vector<PairResult>> results(options.prepareOnly ? 0 : options.repeats);
  for (int d = options.repeats - 1; d >= 0; --d) {
    Preparations prepared(shapes, options, drawSeed(options.seed, d), d == 0, cacheUnwritable,
                          outputs.staged);
    prepared.make(plan.shapes, progress);
    if (!options.prepareOnly)
      results[d] = searchPairs(plan.pairs, prepared, options.threads, progress);
    prepared.stageDiagrams(plan.shapes);
    if (d == 0 && !options.prepareOnly)
      report.stage(outputs.staged, [&](std::ostream& out) {
        std::vector<const PreparedShape*> firstDraw;
        for (int s = 0; s < shapeCount; ++s) firstDraw.push_back(&prepared[s]);
        writeReportPage(out, shapes, firstDraw,
                        {describeRun(shapes, options.delta, options.seed, 1), {results[0]}});
      });
  }
  progress.finish();
  if (!options.prepareOnly) {
    const RunDescription run = describeRun(shapes, options.delta, options.seed, options.repeats);
    outputs.partial.stage(outputs.staged, [&](std::ostream& out) {
      writePartialTable(out, {"", run, options.shard, results});
    });
    if (options.shard.count == 1) outputs.stageMatrix({run, std::move(results)});
  }
  outputs.staged.commit();
  if (!options.diagramsDir.empty()) removeOtherDiagrams(options.diagramsDir, shapes);
}

// The tables tell the draws: the statistics table is written beside the matrix file only when
// there are several.
void runMerge(const MergeOptions& options) {
  std::vector<PartialTable> tables;
  for (const std::string& path : options.partials) tables.push_back(readPartialTable(path));
  DistanceMatrix matrix = mergePartialTables(tables);
  MatrixOutputs files = options.outputs;
  if (matrix.draws.size() < 2 && !files.statisticsFile.empty())
    throw MatrixError("--stats needs several draws; the partial tables hold one");
  if (matrix.draws.size() > 1 && files.statisticsFile.empty() && !files.matrixFile.empty())
    files.statisticsFile = statisticsBeside(files.matrixFile);
  Outputs outputs(files, "");
  outputs.stageMatrix(matrix);
  outputs.staged.commit();
}
