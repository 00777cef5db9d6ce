// A one-line progress display of a run on a terminal's standard error.
#pragma once

#include "graph.h"

#include <chrono>
#include <cstddef>
#include <iostream>
#include <string>

// Shows the phase and its count on one line that is redrawn in place (carriage return), at
// most every kRedrawInterval, and clears the line when the search ends or the display goes.
// Install it only when standard error is a terminal (stderrIsTerminal()).
class ProgressDisplay : public ProgressObserver {
 public:
  explicit ProgressDisplay(std::ostream& terminal = std::cerr) : terminal_(terminal) {}
  ~ProgressDisplay() override { clear(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  static bool stderrIsTerminal();

  void phaseStarted(Phase phase, long long steps) override;
  void advanced(long long stepsDone) override;
  void phaseFinished(Phase phase) override;
  void searchFinished(long long comparisons, long long pairs) override;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  void draw();
  void clear();

  std::ostream& terminal_;
  Phase phase_ = Phase::Diameters;
  long long steps_ = 0;
  long long done_ = 0;
  size_t shownLength_ = 0;  // characters on the line now; 0: nothing shown
  Clock::time_point lastDraw_{};
};
