// Runs the built program (or any command) as a child process, without a shell, and captures
// its exit status, standard output and standard error separately. Also a scratch directory
// per test, since CTest runs tests in parallel.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Whether this test program is built with AddressSanitizer, whose shadow memory exceeds any
// address-space limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct RunResult {
  int exitStatus = -1;  // 0..255 as the process returned it (exit(-1) gives 255); -1 if killed
  int signal = 0;       // the signal that ended the process, or 0
  std::string out;
  std::string err;
};

struct RunOptions {
  RunOptions(std::string directory = "", std::string clock = "")
      : workingDirectory(std::move(directory)), frozenClock(std::move(clock)) {}

  std::string workingDirectory;  // empty: the test's own
  std::string frozenClock;       // e.g. "2026-01-02 03:04:05": run under faketime at that time
  std::vector<int> closedDescriptors;  // of 0, 1 and 2: closed when the program starts
  bool brokenPipe = false;  // standard output is a pipe whose reader has gone (and SIGPIPE kills)
};

namespace run_binary_detail {

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads both pipes until both are closed; reading only one could block the child on the other.
inline void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int openPipes = 2;
  char buffer[65536];
  while (openPipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
}

// An exec argument vector over `command`'s words, which must outlive it.
inline std::vector<char*> argvOf(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace run_binary_detail

// The library that stops the clock for a preloading program, or "" where it cannot be found.
inline std::string fakeTimeLibrary() {
  const char* const folders[] = {"/usr/lib/x86_64-linux-gnu/faketime",
                                 "/usr/lib/aarch64-linux-gnu/faketime", "/usr/lib64/faketime",
                                 "/usr/lib/faketime", "/usr/local/lib/faketime"};
  for (const char* folder : folders) {
    const std::string library = std::string(folder) + "/libfaketimeMT.so.1";
    if (std::filesystem::exists(library)) return library;
  }
  return "";
}

// The words that run a command with the clock stopped at `clock` ("2026-01-02 03:04:05").
// libfaketime is preloaded by hand where it can be found: the faketime wrapper refuses to start
// (sem_open: File exists) when a killed earlier wrapper of the same process id left its
// semaphore behind. FAKETIME without a leading @, like the wrapper's -f, stops the clock there.
inline std::vector<std::string> frozenClockPrefix(const std::string& clock) {
  const std::string library = fakeTimeLibrary();
  if (library.empty()) return {"faketime", "-f", clock};
  return {"env", "LD_PRELOAD=" + library, "FAKETIME=" + clock};
}

namespace run_binary_detail {

// The wrapper names a semaphore and a shared memory object after its process id and removes them
// when it ends; a killed wrapper leaves them, and the next wrapper of that id refuses to start.
inline void removeFakeTimeEntries(pid_t pid) {
  const std::string id = std::to_string(static_cast<long>(pid));
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
}

inline bool fakeTimeRefusedToStart(const std::string& err) {
  return err.rfind("faketime: sem_open: File exists", 0) == 0 ||
         err.rfind("faketime: shm_open: File exists", 0) == 0;
}

}  // namespace run_binary_detail

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Runs `program` with `args` (argv[1..]); the program is looked up in PATH when it has no slash.
inline RunResult runCommand(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
  using namespace run_binary_detail;
  std::vector<std::string> command;
  if (!options.frozenClock.empty()) command = frozenClockPrefix(options.frozenClock);
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(command);

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    if (options.brokenPipe) {
      int gone[2];
      if (pipe(gone) != 0) _exit(127);
      close(gone[0]);
      dup2(gone[1], STDOUT_FILENO);
      close(gone[1]);
      signal(SIGPIPE, SIG_DFL);
    }
    for (int fd : options.closedDescriptors) close(fd);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  drain(outPipe[0], errPipe[0], result.out, result.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) fail("waitpid");
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (command.front() == "faketime") {
    // Its entries are stale now whoever made them: the next run forks under another id.
    removeFakeTimeEntries(pid);
    if (fakeTimeRefusedToStart(result.err)) return runCommand(program, args, options);
  }
  return result;
}

// Runs the built varnholt.
inline RunResult runBinary(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return runCommand(VARNHOLT_BINARY, args, options);
}

// A fresh directory under the tests' scratch area (or under `parent`), removed with its content
// at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent = VARNHOLT_TEST_TMP) {
    std::string pattern = parent + "/scratch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) run_binary_detail::fail("mkdtemp " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` in this directory; returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string target = file(name);
    std::ofstream(target, std::ios::binary) << content;
    return target;
  }

 private:
  std::string path_;
};
