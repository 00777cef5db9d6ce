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
