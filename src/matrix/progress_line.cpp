// The progress line, redrawn in place at most every kRedrawInterval.
#include "progress_line.h"

#include <sstream>

void ProgressLine::setTotals(long long meshes, long long shapes, long long pairs) {
  std::lock_guard<std::mutex> lock(mutex_);
  totals_[0] = meshes;
  totals_[1] = shapes;
  totals_[2] = pairs;
}

void ProgressLine::start(Stage stage) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  stage_ = stage;
  stageStart_ = TerminalLine::Clock::now();
  line_.show(text());
}

void ProgressLine::advance() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_[static_cast<int>(stage_)];
  if (line_.redrawDue()) line_.show(text());
}

void ProgressLine::finish() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  line_.clear();
}

std::string ProgressLine::text() const {
  std::ostringstream line;
  line << "varnholt-matrix: meshes read " << done_[0] << "/" << totals_[0] << ", shapes prepared "
       << done_[1] << "/" << totals_[1] << ", pairs done " << done_[2] << "/" << totals_[2];
  const int s = static_cast<int>(stage_);
  const std::string left =
      describeTimeLeft(TerminalLine::Clock::now() - stageStart_, done_[s], totals_[s]);
  const char* what[] = {"reading", "preparing", "searching"};
  if (!left.empty()) line << ", " << left << " " << what[s];
  return line.str();
}
