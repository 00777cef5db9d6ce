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
  void start(Stage stage);
  // One more mesh, shape or pair of the current stage; safe from any thread.
  void advance();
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
  TerminalLine::Clock::time_point stageStart_ = TerminalLine::Clock::now();
};
