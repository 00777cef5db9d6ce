// The one error type of varnholt-matrix's own checks.
#pragma once

#include "varnholt/system/errors.h"

// A failure the user can act on (a bad option, an unwritable output, a refused cache file, a
// partial table that does not fit); the message is one line that says what and why. Reported
// as the library's errors are.
struct MatrixError : varnholt::Error {
  using varnholt::Error::Error;
};
