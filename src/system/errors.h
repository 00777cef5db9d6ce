// What the library throws.
//
// Every failure a user can act on is an Error, whose what() is the whole message, one line that
// says what and why: a mesh file that cannot be read or describes no usable graph
// (MeshFileError), a result file that cannot be written or a radius the covering cannot use
// (GraphError), a graph in pieces (GraphNotConnected), memory that cannot be had (MemoryError).
// A front end catches Error once and shows what().
//
// A ContractError is a caller's bug instead, not the user's: the library was called with values
// its contract excludes. It is no Error, so that a front end reports it as the unexpected
// failure it is.
#pragma once

#include <stdexcept>

namespace varnholt {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Memory that the computation needs and cannot have; the message says how much and what needs
// less.
struct MemoryError : Error {
  using Error::Error;
};

struct ContractError : std::logic_error {
  using std::logic_error::logic_error;
};

}  // namespace varnholt
