// The progress display: one line redrawn in place, throttled, cleared at the end.
#include "progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

using namespace varnholt;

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
  }
  const std::string shown = terminal.str();
  EXPECT_NE(shown.find("\rvarnholt [1/5] diameters: 0/2\r"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rvarnholt [1/5] diameters: 2/2\r"), std::string::npos);
  EXPECT_NE(shown.find("\rvarnholt [3/5] distance rows: 300/300\r"), std::string::npos);
  // A shorter line covers the rest of the longer one before it with blanks.
  const std::string search = "varnholt [5/5] search: 7/7";
  const std::string longest = "varnholt [3/5] distance rows: 300/300";
  const std::string covered = search + std::string(longest.size() - search.size(), ' ');
  EXPECT_NE(shown.find("\r" + covered + "\r"), std::string::npos);
  // Cleared at the end of the search, once: the destructor finds nothing to clear.
  const std::string cleared = "\r" + std::string(longest.size(), ' ') + "\r";
  EXPECT_EQ(shown.substr(shown.size() - cleared.size()), cleared);
  EXPECT_EQ(countOf(shown, cleared), 1u);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  // 300 quick steps are not 300 redraws.
  EXPECT_LT(countOf(shown, "distance rows"), 10u);
}

TEST(ProgressDisplay, ClearsALineLeftByAnInterruptedRun) {
  std::ostringstream terminal;
  {
    ProgressDisplay display(terminal);
    display.phaseStarted(Phase::Sampling, 2);
  }
  const std::string line = "varnholt [2/5] sampling base points: 0/2";
  EXPECT_EQ(terminal.str(), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST(ProgressDisplay, ShowsTheTimeThePhaseStillNeeds) {
  std::ostringstream terminal;
  ProgressDisplay display(terminal);
  display.phaseStarted(Phase::DistanceRows, 1000);
  // After the redraw interval the next step is drawn, with the pace of the first step.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  display.advanced(1);
  EXPECT_TRUE(std::regex_search(
      terminal.str(), std::regex("\rvarnholt \\[3/5\\] distance rows: 1/1000, about "
                                 "[0-9]+m [0-9]+s left$")))
      << terminal.str();
}

TEST(ProgressDisplay, SilentUntilAPhaseStarts) {
  std::ostringstream terminal;
  { ProgressDisplay display(terminal); }
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
