// The progress display: phase names, counts and the time left.
#include "progress_display.h"

#include <sstream>
#include <string>

using namespace varnholt;

namespace {

// Must grow with Phase and phaseName(): draw() shows the phase's value plus one over this total,
// so value 2 reads as [3/5].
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

void ProgressDisplay::phaseStarted(Phase phase, long long steps) {
  phase_ = phase;
  steps_ = steps;
  done_ = 0;
  phaseStart_ = TerminalLine::Clock::now();
  draw();
}

void ProgressDisplay::advanced(long long stepsDone) {
  done_ = stepsDone;
  // The count is kept even when no redraw is due, so the next draw shows the latest one.
  if (line_.redrawDue()) draw();
}

// Draws without asking redrawDue(), so the phase ends on its full count even if the last
// advanced() drew nothing.
void ProgressDisplay::phaseFinished(Phase) {
  done_ = steps_;
  draw();
}

void ProgressDisplay::searchFinished(long long, long long) { line_.clear(); }

void ProgressDisplay::draw() {
  std::ostringstream text;
  text << "varnholt [" << static_cast<int>(phase_) + 1 << "/" << kPhaseCount << "] "
       << phaseName(phase_);
  // With steps_ at 0 the count is left out instead of reading 0/0.
  if (steps_ > 0) text << ": " << done_ << "/" << steps_;
  const std::string left =
      describeTimeLeft(TerminalLine::Clock::now() - phaseStart_, done_, steps_);
  if (!left.empty()) text << ", " << left;
  line_.show(text.str());
}
