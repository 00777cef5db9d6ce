// What the varnholt-matrix tests share: the bundled meshes, whole files, directory trees.
#pragma once

#include "run_binary.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace matrix_test {

inline const std::string kExamples = std::string(VARNHOLT_SOURCE_DIR) + "/examples/";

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

inline RunResult runMatrix(const std::vector<std::string>& args) {
  return runCommand(VARNHOLT_MATRIX_BINARY, args);
}

}  // namespace matrix_test
