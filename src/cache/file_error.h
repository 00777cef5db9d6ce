// The error of the files the programs write and read back: cache files, the collection index,
// outputs written whole or not at all.
#pragma once

#include "varnholt/system/errors.h"

namespace varnholt {

// A file that cannot be written, read or trusted (a refused cache file); the message names the
// file and says what the user can do.
struct FileError : Error {
  using Error::Error;
};

}  // namespace varnholt
