// Multi-step nearest-shape search: bounds from cells, bounds from signatures, exact searches.
#include "varnholt/retrieval/nearest_shapes.h"

#include "varnholt/system/worker_threads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>

namespace varnholt {

namespace {

// What is known of a shape still in the queue: a bound from its cells' extremes, from its cells,
// or the sharper one from its diagrams (its preparation then loaded).
enum class Stage { Range, Cells, Diagrams };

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

// Threads kept for the rounds of one search: each round's tasks are claimed in index order by
// the calling thread and the helpers, and the round ends when all are done.
class RoundWorkers {
 public:
  explicit RoundWorkers(int threads) {
    try {
      for (int t = 1; t < threads; ++t) helpers_.emplace_back([this] { serve(); });
    } catch (...) {
      // A thread that cannot be had leaves its share to the others.
    }
  }
  ~RoundWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  RoundWorkers(const RoundWorkers&) = delete;
  RoundWorkers& operator=(const RoundWorkers&) = delete;

  // Runs task(i) for i = 0 .. count - 1; rethrows the failure of the lowest index.
  void run(size_t count, const std::function<void(size_t)>& task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_ = 0;
      unfinished_ = count;
      failedIndex_ = count;
      failure_ = nullptr;
      ++round_;
    }
    started_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return unfinished_ == 0; });
    task_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void serve() {
    long long seen = 0;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        started_.wait(lock, [&] { return closing_ || round_ != seen; });
        if (closing_) return;
        seen = round_;
      }
      work();
    }
  }

  // Claims tasks of the current round until none is left.
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (task_ != nullptr && next_ < count_) {
      const size_t i = next_++;
      const std::function<void(size_t)>& task = *task_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        task(i);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && i < failedIndex_) {
        failedIndex_ = i;
        failure_ = failure;
      }
      if (--unfinished_ == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable started_, finished_;
  std::vector<std::thread> helpers_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0, next_ = 0, unfinished_ = 0, failedIndex_ = 0;
  long long round_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
};

// Candidates worked on together: the threads share them, and the number of searches made (all
// of a round's are made, though the answer may need fewer) is the same on any number of threads.
constexpr size_t kRoundWidth = 16;

class NearestSearch {
 public:
  NearestSearch(const PreparedShape& query, const std::vector<ShapeCells>& cells,
                const ShapeLoader& load, const NearestRequest& request)
      : query_(query), cells_(cells), load_(load), request_(request),
        querySignatures_(signaturesOf(query)), queryLeastPersistence_(leastPersistence(query)) {}

  NearestAnswer run() {
    queueRangeBounds();
    RoundWorkers workers(std::max(1, request_.threads));
    while (true) {
      const std::vector<Candidate> round = takeRound();
      if (round.empty()) break;
      std::vector<Outcome> outcomes(round.size());
      workers.run(round.size(), [&](size_t r) { outcomes[r] = advance(round[r]); });
      for (size_t r = 0; r < round.size(); ++r) merge(round[r], std::move(outcomes[r]));
    }
    return answer();
  }

 private:
  // What working on a candidate gave: a sharper bound, with the preparation it was taken from,
  // or the exact distance.
  struct Outcome {
    Candidate sharpened{};
    std::shared_ptr<const PreparedShape> shape;
    Neighbour searched;
  };

  void queueRangeBounds() {
    const SignatureRange range = rangeOf(querySignatures_);
    for (size_t i = 0; i < cells_.size(); ++i)
      queue_.push({rangeBound(query_, range, cells_[i]), i, Stage::Range});
  }

  bool nearest() const { return request_.kind == NearestRequest::Kind::Nearest; }
  bool budgetAllows(long long more) const {
    return !nearest() || request_.budget <= 0 || exactSearches_ + more < request_.budget;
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

  // The best candidates left, up to a round's width, while the answer is not settled and the
  // budget allows their searches.
  std::vector<Candidate> takeRound() {
    std::vector<Candidate> round;
    long long searches = 0;
    while (round.size() < kRoundWidth && !settled()) {
      const Candidate next = queue_.top();
      if (next.stage == Stage::Diagrams) {
        if (!budgetAllows(searches)) break;
        ++searches;
      }
      queue_.pop();
      round.push_back(next);
    }
    return round;
  }

  // One candidate a stage further: its cells' bound, its diagrams' bound or its search.
  Outcome advance(const Candidate& c) const {
    Outcome o;
    if (c.stage == Stage::Range) {
      const double bound = cellBound(query_, querySignatures_, cells_[c.index]);
      o.sharpened = {std::max(c.bound, bound), c.index, Stage::Cells};
      return o;
    }
    const auto kept = loadedShapes_.find(c.index);
    o.shape = kept != loadedShapes_.end() ? kept->second : load_(c.index);
    if (c.stage == Stage::Cells) {
      const double bound = diagramBound(query_, querySignatures_, queryLeastPersistence_, *o.shape);
      o.sharpened = {std::max(c.bound, bound), c.index, Stage::Diagrams};
    } else {
      o.searched = searchNeighbour(query_, c.index, *o.shape);
    }
    return o;
  }

  void merge(const Candidate& c, Outcome o) {
    if (c.stage == Stage::Diagrams) {
      ++exactSearches_;
      loadedShapes_.erase(c.index);
      record(o.searched);
      return;
    }
    if (c.stage == Stage::Cells) {
      ++diagramBounds_;
      loadedShapes_[c.index] = std::move(o.shape);
    }
    queue_.push(o.sharpened);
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
  // Preparations loaded for a bound, kept for the search that may follow; read by the round's
  // threads, changed only between rounds.
  std::unordered_map<size_t, std::shared_ptr<const PreparedShape>> loadedShapes_;
  std::vector<Neighbour> found_;  // nearest first
  long long exactSearches_ = 0;
  long long diagramBounds_ = 0;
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
