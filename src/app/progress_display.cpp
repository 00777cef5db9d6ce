// The progress display: phase names, counts and the throttled redraw.
#include "progress_display.h"

#include <unistd.h>

namespace {

constexpr int kPhaseCount = 5;

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Diameters: return "diameters";
    case Phase::Sampling: return "sampling base points";
    case Phase::DistanceRows: return "distance rows";
    case Phase::Diagrams: return "diagrams";
    case Phase::Search: return "search";
  }
  return "";
}

}  // namespace

bool ProgressDisplay::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressDisplay::phaseStarted(Phase phase, long long steps) {
  phase_ = phase;
  steps_ = steps;
  done_ = 0;
  draw();
}

void ProgressDisplay::advanced(long long stepsDone) {
  done_ = stepsDone;
  if (Clock::now() - lastDraw_ >= kRedrawInterval) draw();
}

void ProgressDisplay::phaseFinished(Phase) {
  done_ = steps_;
  draw();
}

void ProgressDisplay::searchFinished(long long, long long) { clear(); }

void ProgressDisplay::draw() {
  // "\033[K" erases what a longer earlier line left to the right of the cursor.
  terminal_ << "\rvarnholt [" << static_cast<int>(phase_) + 1 << "/" << kPhaseCount << "] "
            << phaseName(phase_);
  if (steps_ > 0) terminal_ << ": " << done_ << "/" << steps_;
  terminal_ << "\033[K" << std::flush;
  shown_ = true;
  lastDraw_ = Clock::now();
}

void ProgressDisplay::clear() {
  if (!shown_) return;
  terminal_ << "\r\033[K" << std::flush;
  shown_ = false;
}
