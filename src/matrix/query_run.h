// `varnholt-matrix query`: the collection read, its index brought up to date, the queries answered.
#pragma once

#include "varnholt/cache/collection_index.h"
#include "preparation.h"
#include "query_options.h"

#include <memory>
#include <vector>

// A collection ready for queries: every shape's cells, and its preparation on demand (from the
// run's memory, else from the cache, else prepared again).
class QueryCollection {
 public:
  // Validates every mesh, then brings the index in `options.cacheDir` (if any) up to date: a
  // shape it lacks is loaded from the cache or prepared (and saved there) for its cells.
  explicit QueryCollection(const QueryOptions& options);

  size_t size() const { return shapes_.size(); }
  const std::vector<varnholt::ShapeCells>& cells() const { return cells_; }
  const std::vector<ShapeEntry>& shapes() const { return shapes_; }
  varnholt::ShapeLoader loader() const;
  // The preparation of a mesh outside the collection, from the cache when it holds it.
  varnholt::PreparedShape prepareQuery(ShapeEntry& query) const;
  size_t indexBytes() const { return indexBytes_; }

 private:
  std::shared_ptr<const varnholt::PreparedShape> load(size_t s) const;
  varnholt::PreparationKey key(const ShapeEntry& shape) const;
  varnholt::PreparedShape loadOrPrepare(const ShapeEntry& shape) const;

  const QueryOptions& options_;
  bool cacheWritable_ = false;
  std::vector<ShapeEntry> shapes_;
  std::vector<varnholt::ShapeCells> cells_;
  // Preparations made or loaded while the index was brought up to date, kept for the queries.
  std::vector<std::shared_ptr<const varnholt::PreparedShape>> held_;
  size_t indexBytes_ = 0;
};

// The whole command: answers every query and writes the table.
void runQueries(const QueryOptions& options);
