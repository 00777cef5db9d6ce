// What the varnholt-matrix tests share: the bundled meshes, whole files, directory trees.
#pragma once

#include "run_binary.h"
#include "support/examples.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace matrix_test {

using ::kExamples;

inline std::string example(const std::string& name) { return kExamples + name; }

using ::lines;
using ::readFile;

// Every file under `dir`, by its path relative to `dir`, with its bytes.
inline std::map<std::string, std::string> readTree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] = readFile(entry.path());
  return files;
}

// The files in `dir` whose names end in `extension` (".prep", ".pair"), by name, with their
// last write times.
inline std::map<std::string, std::filesystem::file_time_type> filesEndingIn(
    const std::string& dir, const std::string& extension) {
  std::map<std::string, std::filesystem::file_time_type> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      files[name] = entry.last_write_time();
  }
  return files;
}

inline RunResult runMatrix(const std::vector<std::string>& args) {
  return runCommand(VARNHOLT_MATRIX_BINARY, args);
}

// Starts varnholt-matrix with `args` (its output thrown away), sends it `signal` after `delay`
// and returns the signal that ended it (0 if it ended by itself first).
inline int runMatrixKilled(const std::vector<std::string>& args, std::chrono::milliseconds delay,
                           int signal) {
  std::vector<std::string> command = {VARNHOLT_MATRIX_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv = run_binary_detail::argvOf(command);
  const pid_t pid = fork();
  if (pid < 0) run_binary_detail::fail("fork");
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  kill(pid, signal);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) run_binary_detail::fail("waitpid");
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The number of a process that has ended (a child started and reaped), as a temporary that a
// killed writer left names it.
inline pid_t endedProcessId() {
  const pid_t pid = fork();
  if (pid < 0) run_binary_detail::fail("fork");
  if (pid == 0) _exit(0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) run_binary_detail::fail("waitpid");
  return pid;
}

// Makes `path` look written `age` ago.
inline void makeOld(const std::string& path, std::chrono::hours age) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

}  // namespace matrix_test
