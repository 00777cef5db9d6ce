// Multi-step nearest-shape search: bounds from cells, bounds from signatures, exact searches.
#include "varnholt/retrieval/nearest_shapes.h"

#include "varnholt/system/worker_threads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>

namespace varnholt {

namespace {

// Shapes per task when every shape's cell bound is computed.
constexpr size_t kCellBoundsPerTask = 256;

// What is known of a shape still in the queue: a bound from its cells, or the sharper one from
// its signatures (its preparation then loaded).
enum class Stage { Cells, Signatures };

struct Candidate {
  double bound;
  size_t index;
  Stage stage;
};

// Bound first, then list order: the order in which exact distances would be taken, ties in the
// list's order as the answer has them.
bool before(double d1, size_t i1, double d2, size_t i2) { return d1 < d2 || (d1 == d2 && i1 < i2); }

struct LaterCandidate {
  bool operator()(const Candidate& a, const Candidate& b) const {
    return before(b.bound, b.index, a.bound, a.index);
  }
};

bool nearerNeighbour(const Neighbour& a, const Neighbour& b) {
  return before(a.distance, a.index, b.distance, b.index);
}

// Candidates are searched side by side, each on one thread.
Neighbour searchNeighbour(const PreparedShape& query, size_t index, const PreparedShape& shape) {
  const VarnholtSearchResult r = searchVarnholtDistance(query, shape, nullptr, 1);
  Neighbour n;
  n.index = index;
  n.distance = r.distance;
  n.queryVertex = r.firstVertex;
  n.shapeVertex = r.secondVertex;
  n.comparisons = r.comparisons;
  n.lowerBound = r.distance;
  return n;
}

class NearestSearch {
 public:
  NearestSearch(const PreparedShape& query, const std::vector<ShapeCells>& cells,
                const ShapeLoader& load, const NearestRequest& request)
      : query_(query), cells_(cells), load_(load), request_(request),
        querySignatures_(signaturesOf(query)), queryLeastPersistence_(leastPersistence(query)) {}

  NearestAnswer run() {
    queueCellBounds();
    const int workers = std::max(1, request_.threads);
    std::vector<std::thread> helpers;
    try {
      for (int t = 1; t < workers; ++t) helpers.emplace_back([this] { work(); });
    } catch (...) {
      // A thread that cannot be had leaves its share to the others.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure_) std::rethrow_exception(failure_);
    return answer();
  }

 private:
  void queueCellBounds() {
    std::vector<double> bounds(cells_.size());
    const size_t tasks = (cells_.size() + kCellBoundsPerTask - 1) / kCellBoundsPerTask;
    runTasks(tasks, request_.threads, [&](int, size_t t) {
      const size_t end = std::min(cells_.size(), (t + 1) * kCellBoundsPerTask);
      for (size_t i = t * kCellBoundsPerTask; i < end; ++i)
        bounds[i] = cellBound(query_, querySignatures_, cells_[i]);
    });
    for (size_t i = 0; i < bounds.size(); ++i) queue_.push({bounds[i], i, Stage::Cells});
  }

  bool nearest() const { return request_.kind == NearestRequest::Kind::Nearest; }
  bool budgetSpent() const {
    return nearest() && request_.budget > 0 && exactSearches_ + searching_ >= request_.budget;
  }

  // Whether no shape left in the queue can change the answer.
  bool settled() const {
    if (queue_.empty()) return true;
    const Candidate& next = queue_.top();
    if (!nearest()) return !(next.bound < request_.radius);
    if (found_.size() < request_.count) return false;
    const Neighbour& kth = found_[request_.count - 1];
    return before(kth.distance, kth.index, next.bound, next.index);
  }

  // Each thread takes the best candidate left, works on it and hands back what it found; one that
  // finds nothing to take waits for the others' results, which may settle the answer or queue
  // candidates again. Searches beside the one the answer needed only add exact distances, which
  // change nothing.
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      const bool blocked = !settled() && queue_.top().stage == Stage::Signatures && budgetSpent();
      if (failure_ || (settled() && busy_ == 0) || (blocked && searching_ == 0)) break;
      if (settled() || blocked) {
        changed_.wait(lock);
        continue;
      }
      const Candidate c = queue_.top();
      queue_.pop();
      ++busy_;
      if (c.stage == Stage::Signatures) ++searching_;
      std::shared_ptr<const PreparedShape> shape;
      const auto kept = loadedShapes_.find(c.index);
      if (kept != loadedShapes_.end()) {
        shape = kept->second;
        loadedShapes_.erase(kept);
      }
      lock.unlock();
      Candidate sharpened{};
      Neighbour searched;
      std::exception_ptr failure;
      try {
        if (!shape) shape = load_(c.index);
        if (c.stage == Stage::Cells) {
          const double bound =
              diagramBound(query_, querySignatures_, queryLeastPersistence_, *shape);
          sharpened = {std::max(c.bound, bound), c.index, Stage::Signatures};
        } else {
          searched = search(c.index, *shape);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      --busy_;
      if (failure) {
        if (!failure_) failure_ = failure;
      } else if (c.stage == Stage::Cells) {
        ++diagramBounds_;
        queue_.push(sharpened);
        loadedShapes_[c.index] = std::move(shape);
      } else {
        --searching_;
        ++exactSearches_;
        record(searched);
      }
      if (c.stage == Stage::Signatures && failure) --searching_;
      changed_.notify_all();
    }
    changed_.notify_all();
  }

  Neighbour search(size_t index, const PreparedShape& shape) const {
    return searchNeighbour(query_, index, shape);
  }

  void record(const Neighbour& n) {
    if (!nearest() && !(n.distance < request_.radius)) return;
    found_.insert(std::upper_bound(found_.begin(), found_.end(), n, nearerNeighbour), n);
  }

  NearestAnswer answer() const {
    NearestAnswer a;
    a.neighbours = found_;
    a.exactSearches = exactSearches_;
    a.diagramBounds = diagramBounds_;
    a.exact = settled();
    if (!nearest()) return a;
    if (a.neighbours.size() > request_.count) a.neighbours.resize(request_.count);
    // The r-th nearest distance lies between the r-th found and the least bound left.
    if (!a.exact && !queue_.empty())
      for (Neighbour& n : a.neighbours) n.lowerBound = std::min(n.distance, queue_.top().bound);
    return a;
  }

  const PreparedShape& query_;
  const std::vector<ShapeCells>& cells_;
  const ShapeLoader& load_;
  const NearestRequest& request_;
  const std::vector<Signature> querySignatures_;
  const double queryLeastPersistence_;
  std::priority_queue<Candidate, std::vector<Candidate>, LaterCandidate> queue_;
  std::unordered_map<size_t, std::shared_ptr<const PreparedShape>> loadedShapes_;
  std::vector<Neighbour> found_;  // nearest first
  long long exactSearches_ = 0;
  long long diagramBounds_ = 0;
  // The threads share the queue, the shapes loaded and the answer under one lock.
  std::mutex mutex_;
  std::condition_variable changed_;
  int busy_ = 0;       // candidates being worked on
  int searching_ = 0;  // of them, exact searches
  std::exception_ptr failure_;
};

}  // namespace

NearestAnswer findNearestShapes(const PreparedShape& query, const std::vector<ShapeCells>& cells,
                                const ShapeLoader& load, const NearestRequest& request) {
  return NearestSearch(query, cells, load, request).run();
}

NearestAnswer searchEveryShape(const PreparedShape& query, size_t shapeCount,
                               const ShapeLoader& load, const NearestRequest& request) {
  std::vector<Neighbour> row(shapeCount);
  runTasks(shapeCount, request.threads,
           [&](int, size_t i) { row[i] = searchNeighbour(query, i, *load(i)); });
  NearestAnswer answer;
  answer.exactSearches = static_cast<long long>(shapeCount);
  std::stable_sort(row.begin(), row.end(), nearerNeighbour);
  for (const Neighbour& n : row) {
    const bool wanted = request.kind == NearestRequest::Kind::Nearest
                            ? answer.neighbours.size() < request.count
                            : n.distance < request.radius;
    if (wanted) answer.neighbours.push_back(n);
  }
  return answer;
}

}  // namespace varnholt
