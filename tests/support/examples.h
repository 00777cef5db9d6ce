// Where the tests find the bundled example meshes and the recorded outputs.
#pragma once

#include <string>

inline const std::string kExamples = std::string(VARNHOLT_SOURCE_DIR) + "/examples/";
inline const std::string kGolden = std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/golden/";
