// The progress line, redrawn in place at most every kRedrawInterval.
#include "progress_line.h"

#include <ostream>
#include <sstream>

namespace {

constexpr long long kSecondsPerMinute = 60;
constexpr long long kSecondsPerHour = 3600;

std::string describeDuration(long long seconds) {
  std::ostringstream text;
  if (seconds >= kSecondsPerHour)
    text << seconds / kSecondsPerHour << "h " << (seconds % kSecondsPerHour) / kSecondsPerMinute
         << "m";
  else if (seconds >= kSecondsPerMinute)
    text << seconds / kSecondsPerMinute << "m " << seconds % kSecondsPerMinute << "s";
  else
    text << seconds << "s";
  return text.str();
}

}  // namespace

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
  stageStart_ = Clock::now();
  draw();
}

void ProgressLine::advance() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_[static_cast<int>(stage_)];
  if (Clock::now() - lastDraw_ >= kRedrawInterval) draw();
}

void ProgressLine::finish() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shownLength_ == 0) return;
  terminal_ << '\r' << std::string(shownLength_, ' ') << '\r' << std::flush;
  shownLength_ = 0;
}

// The current stage's time left is its elapsed time per item times the items left.
std::string ProgressLine::text() const {
  std::ostringstream line;
  line << "varnholt-matrix: meshes read " << done_[0] << "/" << totals_[0] << ", shapes prepared "
       << done_[1] << "/" << totals_[1] << ", pairs done " << done_[2] << "/" << totals_[2];
  const int s = static_cast<int>(stage_);
  if (done_[s] > 0 && done_[s] < totals_[s]) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - stageStart_).count();
    const double left = elapsed / static_cast<double>(done_[s]) *
                        static_cast<double>(totals_[s] - done_[s]);
    const char* what[] = {"reading", "preparing", "searching"};
    line << ", about " << describeDuration(static_cast<long long>(left + 0.5)) << " left "
         << what[s];
  }
  return line.str();
}

void ProgressLine::draw() {
  const std::string line = text();
  // Blanks cover what a longer earlier line left.
  const size_t cover = shownLength_ > line.size() ? shownLength_ - line.size() : 0;
  terminal_ << '\r' << line << std::string(cover, ' ') << std::flush;
  shownLength_ = line.size() + cover;
  lastDraw_ = Clock::now();
}
