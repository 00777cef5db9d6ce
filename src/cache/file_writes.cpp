// Temporary names, the write probe, files written whole and replaced atomically, and the sweep
// of what killed writers left.
#include "varnholt/cache/file_writes.h"

#include "varnholt/cache/file_error.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#include <process.h>
#define getpid _getpid
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace varnholt {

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

// Removes a temporary that other threads may still be writing: a staged directory takes new
// files until the process ends, and a file made in it between the removal's listing and its last
// step would keep it. Moved aside first under another temporary name, it takes no new file (a
// writer's next open fails) and goes whole.
void removeWhileWritten(const std::string& path) {
  std::error_code ignored;
  if (fs::is_directory(path, ignored)) {
    const std::string aside = temporaryName(path);
    std::error_code moved;
    fs::rename(path, aside, moved);
    if (!moved) {
      fs::remove_all(aside, ignored);
      return;
    }
  }
  fs::remove_all(path, ignored);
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
    for (const std::string& path : paths_) removeWhileWritten(path);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

TemporaryRegistry& registry() {
  static TemporaryRegistry instance;
  return instance;
}

FileError writeFailure(const std::string& path, const std::string& what, int error) {
  return FileError("cannot write the " + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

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
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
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

void trackTemporary(const std::string& temporary) { registry().add(temporary); }

void forgetTemporary(const std::string& temporary) { registry().forget(temporary); }

void removeTrackedTemporariesAndHold() { registry().removeAllAndHold(); }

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
  } catch (const FileError&) {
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
    throw FileError("cannot write the " + what + " \"" + path + "\": " + error.message());
  }
  registry().forget(temporary);
}

}  // namespace varnholt
