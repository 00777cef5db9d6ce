// A one-line progress display of a run on a terminal's standard error.
#pragma once

#include "varnholt/store/graph.h"
#include "terminal_line.h"

#include <chrono>
#include <iostream>

// Shows the phase, its count and the time it still needs on one line that is redrawn in place,
// at most every kRedrawInterval, and clears the line when the search ends or the display goes.
// Install it only when standard error is a terminal (stderrIsTerminal()).
class ProgressDisplay : public varnholt::ProgressObserver {
 public:
  explicit ProgressDisplay(std::ostream& terminal = std::cerr)
      : line_(terminal, kRedrawInterval) {}

  void phaseStarted(varnholt::Phase phase, long long steps) override;
  void advanced(long long stepsDone) override;
  void phaseFinished(varnholt::Phase phase) override;
  void searchFinished(long long comparisons, long long pairs) override;

 private:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  void draw();

  TerminalLine line_;
  varnholt::Phase phase_ = varnholt::Phase::Diameters;
  long long steps_ = 0;
  long long done_ = 0;
  TerminalLine::Clock::time_point phaseStart_{};
};
