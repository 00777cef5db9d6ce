// Files written whole or not at all, under temporary names that no other writer uses, and the
// sweep of the temporaries that killed writers left. A file is written to a temporary beside its
// target and renamed into place when complete, so that a reader sees the whole file or none.
#pragma once

#include <string>

namespace varnholt {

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

// Writes `bytes` to `path` (created or emptied). Throws FileError naming the file and the
// system's reason (e.g. "No space left on device"), leaving what was written; `what` names the
// file ("matrix file").
void writeWholeFile(const std::string& path, const std::string& what, const std::string& bytes);

// Writes `bytes` to a temporary beside `path` and renames it into place; the rename is atomic,
// so a reader sees the whole file or none. Throws FileError as writeWholeFile does.
void replaceFileAtomically(const std::string& path, const std::string& what,
                           const std::string& bytes);

// The temporaries of this process not yet renamed or removed are tracked, so that a program that
// is being ended can remove them first.
void trackTemporary(const std::string& temporary);
void forgetTemporary(const std::string& temporary);
// Removes the temporary (a file or a directory) and forgets it.
void removeTemporary(const std::string& temporary);
// Removes every tracked temporary and keeps any other from being made: for a process that is
// about to end.
void removeTrackedTemporariesAndHold();

// Writes `bytes` to a new tracked temporary beside `path` and returns its name; throws FileError
// as writeWholeFile does, leaving no temporary.
std::string writeTemporary(const std::string& path, const std::string& what,
                           const std::string& bytes);

// Renames the tracked `temporary` to `path`; throws FileError naming `path` and removes the
// temporary when it cannot.
void renameIntoPlace(const std::string& temporary, const std::string& path,
                     const std::string& what);

}  // namespace varnholt
