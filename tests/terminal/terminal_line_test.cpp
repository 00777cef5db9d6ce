// The terminal line: redrawn in place, covered with blanks, cleared once; the time left.
#include "terminal_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TerminalLine, ReplacesItsTextAndBlanksItWhenCleared) {
  std::ostringstream terminal;
  {
    TerminalLine line(terminal, milliseconds(100));
    line.show("a longer text");
    line.show("short");
    line.clear();
    line.clear();  // nothing shown: nothing written
    line.show("again");
  }  // the line goes: cleared
  EXPECT_EQ(terminal.str(), "\ra longer text" "\rshort        " "\r             \r"
                            "\ragain" "\r     \r");
}

TEST(TerminalLine, AllowsARedrawOnlyAfterItsInterval) {
  std::ostringstream terminal;
  TerminalLine line(terminal, std::chrono::hours(1));
  EXPECT_TRUE(line.redrawDue());  // never drawn
  line.show("x");
  EXPECT_FALSE(line.redrawDue());
}

TEST(TimeLeft, IsThePaceSoFarTimesTheStepsLeft) {
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    long long done, total;
    const char* shown;
  };
  const Case cases[] = {
      {seconds(10), 0, 5, ""},  // no pace yet
      {seconds(10), 5, 5, ""},  // nothing left
      {seconds(10), 1, 4, "about 30s left"},
      {milliseconds(1250), 2, 3, "about 1s left"},  // 0.625 s rounds up
      {milliseconds(1100), 2, 3, "about 1s left"},  // 0.55 s
      {milliseconds(900), 2, 3, "about 0s left"},   // 0.45 s
      {seconds(30), 1, 4, "about 1m 30s left"},
      {seconds(3600), 1, 3, "about 2h 0m left"},
      {seconds(3599), 1, 2, "about 59m 59s left"},
      {seconds(5000), 1, 2, "about 1h 23m left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describeTimeLeft(c.elapsed, c.done, c.total), c.shown)
        << c.done << "/" << c.total;
}

}  // namespace
