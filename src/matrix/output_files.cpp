// Temporary names, the write probes, staged files and the signal thread that removes
// temporaries.
#include "output_files.h"

#include "matrix_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <set>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <chrono>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#include <io.h>
#include <process.h>
#define getpid _getpid
#define access _access
constexpr int kWritable = 2;
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
constexpr int kWritable = W_OK;
#endif

std::string temporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string reasonFilesCannotBeCreated(const std::string& dir) {
  const std::string probe = temporaryName((std::filesystem::path(dir) / ".write-test").string());
  errno = 0;
  std::ofstream out(probe);
  const int reason = errno;
  const bool writable = static_cast<bool>(out);
  out.close();
  std::remove(probe.c_str());
  return writable ? "" : std::strerror(reason != 0 ? reason : EIO);
}

void checkFilesCanBeCreated(const std::string& dir, const std::string& what) {
  const std::string reason = reasonFilesCannotBeCreated(dir);
  if (!reason.empty())
    throw MatrixError("cannot create files in the " + what + " \"" + dir + "\": " + reason);
}

namespace fs = std::filesystem;

namespace {

const std::string kTemporaryMark = ".tmp-";

// A writer renames its temporaries within minutes of making them; one an hour old whose process
// is gone belongs to a writer that was killed.
constexpr std::chrono::hours kStaleTemporaryAge{1};

// Whether a process of this number runs on this machine (when that cannot be told: yes).
bool processRuns(unsigned long id) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  const bool running = !GetExitCodeProcess(process, &status) || status == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  const pid_t pid = static_cast<pid_t>(id);
  if (pid <= 0 || static_cast<unsigned long>(pid) != id) return false;
  return kill(pid, 0) == 0 || errno != ESRCH;
#endif
}

// The process number in a temporary name "<target>.tmp-<process>-<n>".
unsigned long writerOf(const std::string& name) {
  const size_t start = name.rfind(kTemporaryMark) + kTemporaryMark.size();
  return std::strtoul(name.c_str() + start, nullptr, 10);
}

// Every temporary this process has made and not yet renamed or removed, so that a signal can
// remove them.
class TemporaryRegistry {
 public:
  void add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.insert(path);
  }
  void forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(path);
  }
  // Left locked: the process is about to end, and no writer may make another temporary.
  void removeAllAndHold() {
    mutex_.lock();
    std::error_code ignored;
    for (const std::string& path : paths_) fs::remove_all(path, ignored);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

TemporaryRegistry& registry() {
  static TemporaryRegistry instance;
  return instance;
}

MatrixError writeFailure(const std::string& path, const std::string& what, int error) {
  return MatrixError("cannot write the " + what + " \"" + path + "\": " + std::strerror(error));
}

void removeTemporary(const std::string& temporary) {
  std::error_code ignored;
  fs::remove_all(temporary, ignored);
  registry().forget(temporary);
}

// Writes `bytes` to a new registered temporary beside `path`; returns its name.
std::string writeTemporary(const std::string& path, const std::string& what,
                           const std::string& bytes) {
  const std::string temporary = temporaryName(path);
  registry().add(temporary);
  try {
    writeWholeFile(temporary, what, bytes);
  } catch (const MatrixError&) {
    removeTemporary(temporary);
    throw;
  }
  return temporary;
}

void renameIntoPlace(const std::string& temporary, const std::string& path,
                     const std::string& what) {
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    removeTemporary(temporary);
    throw MatrixError("cannot write the " + what + " \"" + path + "\": " + error.message());
  }
  registry().forget(temporary);
}

// Puts the directory `temporary` in the place of `target`, whose earlier content goes. Where the
// system can, the two are exchanged at once, so that `target` always holds one whole run's
// files; elsewhere the earlier one is first moved aside. Another process putting the same
// directory in place at the same time (shards of one run) makes another round.
void swapIntoPlace(const std::string& temporary, const std::string& target,
                   const std::string& what) {
  constexpr int kAttempts = 8;
  std::error_code error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::rename(temporary, target, error);  // where `target` is missing or empty
    if (!error) return registry().forget(temporary);
#ifdef __linux__
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
      return removeTemporary(temporary);  // which now holds the earlier content
    if (errno == ENOENT) continue;
#endif
    const std::string earlier = temporaryName(target);
    std::error_code moved, ignored;
    fs::rename(target, earlier, moved);
    if (moved) {
      if (fs::exists(target, ignored)) break;
      continue;  // another process moved it first
    }
    fs::rename(temporary, target, error);
    if (error && !fs::exists(target, ignored)) fs::rename(earlier, target, ignored);
    fs::remove_all(earlier, ignored);
    if (!error) return registry().forget(temporary);
  }
  removeTemporary(temporary);
  throw MatrixError("cannot put the " + what + " \"" + target + "\" in place: " + error.message());
}

}  // namespace

void removeStaleTemporaries(const std::string& dir) {
  std::error_code error;
  const fs::file_time_type now = fs::file_time_type::clock::now();
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!isTemporaryName(name)) continue;
    std::error_code ignored;
    const fs::file_time_type written = entry->last_write_time(ignored);
    if (!ignored && now - written > kStaleTemporaryAge && !processRuns(writerOf(name)))
      fs::remove_all(entry->path(), ignored);
  }
}

bool isTemporaryName(const std::string& name) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return false;
  const std::string rest = name.substr(mark + kTemporaryMark.size());
  const size_t dash = rest.find('-');
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

void writeWholeFile(const std::string& path, const std::string& what, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw writeFailure(path, what, errno);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const int error = !written ? writeError : errno;
    throw writeFailure(path, what, error != 0 ? error : EIO);
  }
}

void replaceFileAtomically(const std::string& path, const std::string& what,
                           const std::string& bytes) {
  renameIntoPlace(writeTemporary(path, what, bytes), path, what);
}

void checkOutputPlace(const std::string& path, const std::string& what) {
  const auto refuse = [&](int error) {
    throw MatrixError("cannot open the " + what + " \"" + path + "\" for writing: " +
                      std::strerror(error));
  };
  std::error_code ignored;
  if (fs::is_directory(path, ignored)) refuse(EISDIR);
  const fs::path parent = fs::path(path).parent_path();
  removeStaleTemporaries(parent.empty() ? "." : parent.string());
  if (fs::exists(path, ignored) && access(path.c_str(), kWritable) != 0) refuse(errno);
  const std::string probe = temporaryName(path);
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) refuse(errno);
  std::fclose(file);
  std::remove(probe.c_str());
}

StagedFiles::~StagedFiles() {
  for (const Staged& file : staged_) removeTemporary(file.temporary);
}

void StagedFiles::stage(const std::string& path, const std::string& what,
                        const std::string& bytes) {
  const std::string temporary = writeTemporary(path, what, bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.push_back({path, temporary, what});
}

std::string StagedFiles::stageDirectory(const std::string& path, const std::string& what) {
  const fs::path parent = fs::path(path).parent_path();
  std::error_code error;
  if (!parent.empty()) fs::create_directories(parent, error);
  bool unswept = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unswept = sweptDirectories_.insert(parent.string()).second;
  }
  if (!error && unswept) removeStaleTemporaries(parent.empty() ? "." : parent.string());
  const std::string temporary = temporaryName(path);
  if (!error) {
    registry().add(temporary);
    fs::create_directory(temporary, error);
  }
  if (error) {
    removeTemporary(temporary);
    throw MatrixError("cannot make the " + what + " \"" + path + "\": " + error.message());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.push_back({path, temporary, what, true});
  return temporary;
}

void StagedFiles::commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t f = 0; f < staged_.size(); ++f) {
    try {
      if (staged_[f].isDirectory)
        swapIntoPlace(staged_[f].temporary, staged_[f].target, staged_[f].what);
      else
        renameIntoPlace(staged_[f].temporary, staged_[f].target, staged_[f].what);
    } catch (const MatrixError&) {
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(f) + 1);
      throw;
    }
  }
  staged_.clear();
}

void removeTemporariesOnSignals() {
#ifndef _WIN32
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    // A signal the caller ignores (a background job's SIGINT) stays ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaddset(&handled, signal);
  }
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  std::thread([handled] {
    int signal = 0;
    if (sigwait(&handled, &signal) != 0) return;
    registry().removeAllAndHold();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
  }).detach();
#endif
}
