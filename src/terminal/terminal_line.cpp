// The redraw in place and the time-left estimate.
#include "terminal_line.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr long long kSecondsPerMinute = 60;
constexpr long long kSecondsPerHour = 3600;

std::string describeDuration(long long seconds) {
  std::ostringstream text;
  if (seconds >= kSecondsPerHour)
    text << seconds / kSecondsPerHour << "h " << (seconds % kSecondsPerHour) / kSecondsPerMinute
         << "m";
  else if (seconds >= kSecondsPerMinute)
    text << seconds / kSecondsPerMinute << "m " << seconds % kSecondsPerMinute << "s";
  else
    text << seconds << "s";
  return text.str();
}

}  // namespace

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

// The elapsed time per step times the steps left, rounded to whole seconds.
std::string describeTimeLeft(std::chrono::steady_clock::duration elapsed, long long done,
                             long long total) {
  if (done <= 0 || done >= total) return "";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double left =
      seconds / static_cast<double>(done) * static_cast<double>(total - done);
  return "about " + describeDuration(static_cast<long long>(left + 0.5)) + " left";
}

void TerminalLine::show(const std::string& text) {
  // Blanks, not an escape sequence, cover what a longer earlier line left: every console
  // understands them.
  // One insertion: a console that draws each write on its own then redraws the line once.
  const size_t cover = shownLength_ > text.size() ? shownLength_ - text.size() : 0;
  terminal_ << '\r' + text + std::string(cover, ' ') << std::flush;
  shownLength_ = text.size() + cover;
  drawn_ = true;
  lastDraw_ = Clock::now();
}

void TerminalLine::clear() {
  if (shownLength_ == 0) return;
  terminal_ << '\r' + std::string(shownLength_, ' ') + '\r' << std::flush;
  shownLength_ = 0;
}
