// The progress line of a collection run on a terminal: meshes read, shapes prepared, pairs
// done and the time the current stage still needs. Silent unless standard error is a terminal.
#pragma once

#include "terminal_line.h"

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

class ProgressLine {
 public:
  enum class Stage { Reading, Preparing, Searching };

  // `shown` false: every call does nothing.
  ProgressLine(std::ostream& terminal, bool shown)
      : line_(terminal, kRedrawInterval), shown_(shown) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Sets the totals of the stages: meshes to read, shapes to prepare, pairs to search.
  void setTotals(long long meshes, long long shapes, long long pairs);
  // `work`: the stage's total work in any unit (0: one unit an item); `parallel`: the items that
  // run at once, so that no estimate is shown before that many are done (the first to finish
  // are not the only ones under way).
  void start(Stage stage, double work = 0.0, int parallel = 1);
  // One more mesh, shape or pair of the current stage, of `work` units (with a total work);
  // safe from any thread.
  void advance(double work = 1.0);
  // Clears the line.
  void finish();

 private:
  static constexpr std::chrono::milliseconds kRedrawInterval{200};

  std::string text() const;

  TerminalLine line_;
  const bool shown_;
  std::mutex mutex_;
  Stage stage_ = Stage::Reading;
  long long totals_[3] = {0, 0, 0};
  long long done_[3] = {0, 0, 0};
  double stageWork_ = 0.0;  // the current stage's total work, 0: counted in items
  double workDone_ = 0.0;
  int parallel_ = 1;
  TerminalLine::Clock::time_point stageStart_ = TerminalLine::Clock::now();
};
