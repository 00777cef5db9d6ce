// varnholt with its standard output and error on a terminal (a pseudo-terminal), where the
// progress line is shown.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Runs varnholt with `args` on a new pseudo-terminal as its standard input, output and error;
// returns what the terminal received (the terminal turns "\n" into "\r\n").
RunResult runOnTerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    run_binary_detail::fail("posix_openpt");
  const std::string slaveName = ptsname(master);
  std::vector<std::string> command = {VARNHOLT_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv = run_binary_detail::argvOf(command);
  const pid_t pid = fork();
  if (pid < 0) run_binary_detail::fail("fork");
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
    close(master);
    if (slave > STDERR_FILENO) close(slave);
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  char buffer[4096];
  // Reading ends with EIO once the child and every copy of the terminal's other end are gone.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) != 0;) {
    if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) run_binary_detail::fail("waitpid");
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

TEST(Terminal, ADisconnectedMeshClearsTheProgressLineBeforeSayingSo) {
  ScratchDir dir;
  const std::string mesh = dir.write(
      "two.off", "OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n6 5 5\n5 6 5\n3 0 1 2\n3 3 4 5\n");
  const std::string result = dir.write("result.txt", "old content\n");
  const RunResult run = runOnTerminal(
      {"-g", mesh, "-G", kExamples + "octahedron.off", "-d", "0.1", "-D", "0.1", "-r", result});
  EXPECT_EQ(run.exitStatus, 255);
  // The progress line was shown, then covered with blanks, and the message starts at the
  // beginning of the cleared line.
  EXPECT_NE(run.out.find("varnholt [1/5] diameters"), std::string::npos) << run.out;
  const size_t lineStart = run.out.rfind("\rvarnholt");
  ASSERT_NE(lineStart, std::string::npos) << run.out;
  const std::string shownLast = run.out.substr(lineStart + 1);
  const std::string drawn = shownLast.substr(0, shownLast.find('\r'));
  EXPECT_EQ(shownLast, drawn + "\r" + std::string(drawn.size(), ' ') + "\rnot connected!\r\n" +
                           "ERROR: " + mesh + ": vertex 3: cannot be reached from vertex 0; the "
                           "graph is not connected: 2 pieces, of 3 and 3 vertices\r\n");
  EXPECT_EQ(readFile(result), "");
}

}  // namespace
