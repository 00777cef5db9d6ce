// One line on a terminal's standard error, redrawn in place while a program works, and the time
// a stage of the work still needs.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

// Whether standard error is a terminal: only there is a line redrawn in place readable.
bool stderrIsTerminal();

// "about 1m 5s left": the time the rest of a stage takes at its pace so far, `done` of `total`
// steps in `elapsed`. Empty before the first step and after the last, when there is no pace or
// nothing left.
std::string describeTimeLeft(std::chrono::steady_clock::duration elapsed, long long done,
                             long long total);

// The line: each show() replaces the text on it (carriage return), clear() blanks it.
class TerminalLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `redrawInterval`: the least time between two redraws that redrawDue() allows.
  TerminalLine(std::ostream& terminal, std::chrono::milliseconds redrawInterval)
      : terminal_(terminal), redrawInterval_(redrawInterval) {}
  ~TerminalLine() { clear(); }
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  // Whether the last redraw is at least the redraw interval ago: frequent progress steps are
  // shown a few times a second, not each.
  bool redrawDue() const { return !drawn_ || Clock::now() - lastDraw_ >= redrawInterval_; }
  void show(const std::string& text);
  // Blanks the line and puts the cursor at its start; nothing when nothing is shown.
  void clear();

 private:
  std::ostream& terminal_;
  const std::chrono::milliseconds redrawInterval_;
  size_t shownLength_ = 0;  // characters on the line now; 0: nothing shown
  bool drawn_ = false;
  Clock::time_point lastDraw_{};
};
