// The progress display: one line redrawn in place, throttled, cleared at the end.
#include "progress_display.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ProgressDisplay, ShowsEachPhaseOnOneLineAndClearsIt) {
  std::ostringstream terminal;
  {
    ProgressDisplay display(terminal);
    display.phaseStarted(Phase::Diameters, 2);
    display.phaseFinished(Phase::Diameters);
    display.phaseStarted(Phase::DistanceRows, 300);
    for (long long done = 1; done <= 300; ++done) display.advanced(done);
    display.phaseFinished(Phase::DistanceRows);
    display.phaseStarted(Phase::Search, 7);
    display.phaseFinished(Phase::Search);
    display.searchFinished(12, 20);
    EXPECT_EQ(terminal.str().substr(terminal.str().size() - 4), "\r\033[K");
  }
  const std::string shown = terminal.str();
  EXPECT_NE(shown.find("\rvarnholt [1/5] diameters: 0/2\033[K"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rvarnholt [1/5] diameters: 2/2\033[K"), std::string::npos);
  EXPECT_NE(shown.find("\rvarnholt [3/5] distance rows: 300/300\033[K"), std::string::npos);
  EXPECT_NE(shown.find("\rvarnholt [5/5] search: 7/7\033[K"), std::string::npos);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  // 300 quick steps are not 300 redraws; the line is cleared once, not again on destruction.
  EXPECT_LT(countOf(shown, "distance rows"), 10u);
  EXPECT_EQ(countOf(shown, "\r\033[K"), 1u);
}

TEST(ProgressDisplay, ClearsALineLeftByAnInterruptedRun) {
  std::ostringstream terminal;
  {
    ProgressDisplay display(terminal);
    display.phaseStarted(Phase::Sampling, 2);
  }
  EXPECT_EQ(terminal.str(), "\rvarnholt [2/5] sampling base points: 0/2\033[K\r\033[K");
}

TEST(ProgressDisplay, SilentUntilAPhaseStarts) {
  std::ostringstream terminal;
  { ProgressDisplay display(terminal); }
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
