// What the writers of this program's files share: names for files being written and the check,
// before any work, that an output directory takes new files.
#pragma once

#include <string>

// A name beside `target` that no other writer, in this process or another, uses at the same
// time: "<target>.tmp-<process id>-<counter>". A file is written under it and renamed to
// `target` when complete.
std::string temporaryName(const std::string& target);

// Makes and removes a file of a temporary name in `dir`; when it cannot be made, throws
// MatrixError "cannot create files in the <what> "<dir>": <the system's reason>".
void checkFilesCanBeCreated(const std::string& dir, const std::string& what);
