// What the writers of this program's outputs share: the checks, before any work, that an output
// and an output directory can be written, and the outputs of a run written together (each file
// whole or not at all: file_writes.h). Each output goes to a temporary file beside its target and
// is renamed into place only when the whole run has succeeded, so a refused, failed or killed run
// leaves every earlier output as it was.
#pragma once

#include "varnholt/cache/file_writes.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

// When no file can be made in `dir` (reasonFilesCannotBeCreated), throws MatrixError "cannot
// create files in the <what> "<dir>": <the system's reason>".
void checkFilesCanBeCreated(const std::string& dir, const std::string& what);

// Refuses, before any work, an output that could not be written at the end: a directory, a
// file this process may not write, a place where no file can be created. Throws MatrixError
// "cannot open the <what> "<path>" for writing: <reason>".
void checkOutputPlace(const std::string& path, const std::string& what);

// The outputs of one run, held in temporaries until commit(). Safe from any thread.
class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();  // removes the temporaries not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Writes `bytes` into a new temporary beside `path`.
  void stage(const std::string& path, const std::string& what, const std::string& bytes);
  // Makes a new temporary directory beside `path` (and the directories above it that are
  // missing) and returns it; the caller fills it. At commit it takes the place of `path`, whose
  // earlier content is removed, so that `path` holds only what this run wrote there.
  std::string stageDirectory(const std::string& path, const std::string& what);
  // Renames every staged temporary into place, in the order staged.
  void commit();

 private:
  struct Staged {
    std::string target, temporary, what;
    bool isDirectory = false;
  };
  std::mutex mutex_;
  std::vector<Staged> staged_;
  std::set<std::string> sweptDirectories_;  // where stageDirectory has swept stale temporaries
};

// From here on SIGTERM, SIGINT and SIGHUP (those not ignored) first remove the temporaries of
// this process and then end it as the signal would have. Call before any thread is started.
void removeTemporariesOnSignals();
