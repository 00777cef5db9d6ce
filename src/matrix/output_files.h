// What the writers of this program's files share: names for files being written, the checks,
// before any work, that an output and an output directory can be written, and files written
// whole or not at all. Each output goes to a temporary file beside its target and is renamed
// into place only when the whole run has succeeded, so a refused, failed or killed run leaves
// every earlier output as it was.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

// A name beside `target` that no other writer, in this process or another, uses at the same
// time: "<target>.tmp-<process id>-<counter>". A file is written under it and renamed to
// `target` when complete.
std::string temporaryName(const std::string& target);

// Whether `name` (a file name, no directory) is a temporary of this program's naming.
bool isTemporaryName(const std::string& name);

// Removes what killed writers of this program left in `dir`: the files and directories of a
// temporary name whose process no longer runs on this machine and that are an hour old (a
// writer renames its temporaries within minutes, and another machine that shares the directory
// may run a process of that number).
void removeStaleTemporaries(const std::string& dir);

// Makes and removes a file of a temporary name in `dir`; returns "" when it can, else the
// system's reason.
std::string reasonFilesCannotBeCreated(const std::string& dir);

// As above; when no file can be made, throws MatrixError "cannot create files in the <what>
// "<dir>": <the system's reason>".
void checkFilesCanBeCreated(const std::string& dir, const std::string& what);

// Writes `bytes` to `path` (created or emptied). Throws MatrixError naming the file and the
// system's reason (e.g. "No space left on device"), leaving what was written; `what` names the
// file ("matrix file").
void writeWholeFile(const std::string& path, const std::string& what, const std::string& bytes);

// Writes `bytes` to a temporary beside `path` and renames it into place; the rename is atomic,
// so a reader sees the whole file or none. Throws MatrixError as writeWholeFile does.
void replaceFileAtomically(const std::string& path, const std::string& what,
                           const std::string& bytes);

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
