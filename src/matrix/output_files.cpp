// The output checks, staged files and the signal thread that removes temporaries.
#include "output_files.h"

#include "matrix_error.h"
#include "varnholt/system/errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#include <io.h>
#define access _access
constexpr int kWritable = 2;
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
constexpr int kWritable = W_OK;
#endif

using namespace varnholt;

void checkFilesCanBeCreated(const std::string& dir, const std::string& what) {
  const std::string reason = reasonFilesCannotBeCreated(dir);
  if (!reason.empty())
    throw MatrixError("cannot create files in the " + what + " \"" + dir + "\": " + reason);
}

namespace fs = std::filesystem;

namespace {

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
    if (!error) return forgetTemporary(temporary);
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
    if (!error) return forgetTemporary(temporary);
  }
  removeTemporary(temporary);
  throw MatrixError("cannot put the " + what + " \"" + target + "\" in place: " + error.message());
}

}  // namespace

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

// After a full commit the list is empty; otherwise this drops what was staged but not put in
// place.
StagedFiles::~StagedFiles() {
  for (const Staged& file : staged_) removeTemporary(file.temporary);
}

void StagedFiles::stage(const std::string& path, const std::string& what,
                        const std::string& bytes) {
  // Written outside the lock, so several threads can write their files at once; the lock covers
  // only the list.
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
    trackTemporary(temporary);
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
    } catch (const Error&) {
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
    removeTrackedTemporariesAndHold();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
  }).detach();
#endif
}
