// The progress line, redrawn in place at most every kRedrawInterval.
#include "progress_line.h"

#include <cmath>
#include <sstream>

void ProgressLine::setTotals(long long meshes, long long shapes, long long pairs) {
  std::lock_guard<std::mutex> lock(mutex_);
  totals_[0] = meshes;
  totals_[1] = shapes;
  totals_[2] = pairs;
}

void ProgressLine::start(Stage stage, double work, int parallel) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  stage_ = stage;
  stageWork_ = work;
  workDone_ = 0.0;
  parallel_ = parallel;
  stageStart_ = TerminalLine::Clock::now();
  line_.show(text());
}

void ProgressLine::advance(double work) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_[static_cast<int>(stage_)];
  workDone_ += work;
  if (line_.redrawDue()) line_.show(text());
}

void ProgressLine::finish() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  line_.clear();
}

// The current stage's time left is its elapsed time per unit of work done times the work left:
// pairs start costliest first, so counting items would take the first, long searches for the
// pace of the rest.
std::string ProgressLine::text() const {
  std::ostringstream line;
  line << "varnholt-matrix: meshes read " << done_[0] << "/" << totals_[0] << ", shapes prepared "
       << done_[1] << "/" << totals_[1] << ", pairs done " << done_[2] << "/" << totals_[2];
  const int s = static_cast<int>(stage_);
  if (done_[s] < parallel_) return line.str();
  // Work in whole units; the costs of pairs are large numbers, so rounding loses nothing.
  const bool weighted = stageWork_ > 0;
  const std::string left = describeTimeLeft(
      TerminalLine::Clock::now() - stageStart_,
      weighted ? std::llround(workDone_) : done_[s],
      weighted ? std::llround(stageWork_) : totals_[s]);
  const char* what[] = {"reading", "preparing", "searching"};
  if (!left.empty()) line << ", " << left << " " << what[s];
  return line.str();
}
