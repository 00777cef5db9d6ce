// The progress display: phase names, counts and the throttled redraw.
#include "progress_display.h"

#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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

bool ProgressDisplay::stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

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
  std::ostringstream line;
  line << "varnholt [" << static_cast<int>(phase_) + 1 << "/" << kPhaseCount << "] "
       << phaseName(phase_);
  if (steps_ > 0) line << ": " << done_ << "/" << steps_;
  const std::string text = line.str();
  // Blanks, not an escape sequence, cover what a longer earlier line left: every console
  // understands them.
  const size_t cover = shownLength_ > text.size() ? shownLength_ - text.size() : 0;
  terminal_ << '\r' << text << std::string(cover, ' ') << std::flush;
  shownLength_ = text.size() + cover;
  lastDraw_ = Clock::now();
}

void ProgressDisplay::clear() {
  if (shownLength_ == 0) return;
  terminal_ << '\r' << std::string(shownLength_, ' ') << '\r' << std::flush;
  shownLength_ = 0;
}
