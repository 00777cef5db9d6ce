// The format readers of the mesh reader (one source each: mesh_off.cpp, mesh_ply.cpp,
// mesh_obj.cpp, mesh_stl.cpp). Each reads the file from where format detection left it and
// returns the mesh, checked with the checks of mesh_input.h.
#pragma once

#include "varnholt/mesh/mesh_input.h"

namespace varnholt {

namespace mesh_input {

// The counts a file announces, for the message when its memory cannot be had.
struct AnnouncedCounts {
  long long vertices = 0;
  long long faces = 0;
};

// `source` stands at the header line (blank and comment lines before it are consumed; the
// scanner knows how many lines that took).
void readOff(TextScanner& text, Mesh& mesh, AnnouncedCounts& counts);
void readPly(ByteSource& source, Mesh& mesh, AnnouncedCounts& counts);
void readObj(TextScanner& text, Mesh& mesh, AnnouncedCounts& counts);
void readAsciiStl(TextScanner& text, Mesh& mesh, AnnouncedCounts& counts);
void readBinaryStl(ByteSource& source, Mesh& mesh, AnnouncedCounts& counts);

}  // namespace mesh_input

}  // namespace varnholt
