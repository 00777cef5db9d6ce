// The one error type of varnholt-matrix's own checks.
#pragma once

#include <stdexcept>

// A failure the user can act on (a bad option, an unwritable output, a refused cache file, a
// partial table that does not fit); the message is one line that says what and why.
struct MatrixError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
