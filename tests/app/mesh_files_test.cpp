// Mesh files through both programs: endless and tiny inputs refused in one line.
#include "run_binary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

const std::string kExamples = std::string(VARNHOLT_SOURCE_DIR) + "/examples/";
const std::string kOctahedron = kExamples + "octahedron.off";
const char* const kHangSeconds = "60";
const char* const kAddressLimit = "200000000";  // bytes

// Either program on `mesh` (the octahedron beside it), under `timeout` and, unless the test
// is built with AddressSanitizer, the address-space limit.
RunResult runOnMesh(bool matrix, const std::string& mesh, const std::string& dir) {
  std::vector<std::string> command = {kHangSeconds};
  if (!kAddressSanitizer) command.insert(command.end(), {"prlimit", "--as=" + std::string(kAddressLimit)});
  if (matrix)
    command.insert(command.end(), {VARNHOLT_MATRIX_BINARY, "-d", "0.5", "-t", "1", "-o",
                                   dir + "/matrix.csv", kOctahedron, mesh});
  else
    command.insert(command.end(), {VARNHOLT_BINARY, "-g", mesh, "-G", kOctahedron, "-d", "0.5",
                                   "-D", "0.5", "-r", dir + "/result.txt"});
  return runCommand("timeout", command);
}

void expectRefused(const RunResult& run, const std::string& line) {
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.err, "ERROR: " + line + "\n");
}

// A file of 2 GB that holds no data after `head`: sparse, so the test writes only the head.
std::string sparseFile(ScratchDir& dir, const std::string& head) {
  const std::string path = dir.write("sparse.off", head);
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr || std::fseek(file, (2LL << 30) - 1, SEEK_SET) != 0 ||
      std::fputc(0, file) == EOF || std::fclose(file) != 0)
    ADD_FAILURE() << "cannot make " << path;
  return path;
}

const std::string kNuls = "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
                          "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
                          "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
                          "\\x00...'";

// A token that does not end must be refused at once, with a bounded read and bounded memory.
TEST(MeshFiles, EndlessTokensAreRefusedAtOnceInBoundedMemory) {
  if (runCommand("prlimit", {"--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit";
  for (const bool matrix : {false, true}) {
    SCOPED_TRACE(matrix ? "varnholt-matrix" : "varnholt");
    ScratchDir dir;
    expectRefused(runOnMesh(matrix, "/dev/zero", dir.path()),
                  "/dev/zero: not a mesh file of a format that is read (OFF, PLY, OBJ, STL)");
    const std::string sparse = sparseFile(dir, "OFF\n");
    expectRefused(runOnMesh(matrix, sparse, dir.path()),
                  sparse + ": header: expected the vertex count, found " + kNuls);
    const std::string coordinates = sparseFile(dir, "OFF\n3 1 0\n0 0 0\n1 ");
    expectRefused(runOnMesh(matrix, coordinates, dir.path()),
                  coordinates + ": vertex 1: expected a finite coordinate, found " + kNuls);
  }
  // Digits without end, through a pipe.
  ScratchDir dir;
  const std::string script = std::string("exec ") + VARNHOLT_BINARY +
                             " -g <(printf 'OFF\\n'; yes 1 | tr -d '\\n') -G " + kOctahedron +
                             " -d 0.5 -D 0.5 -r " + dir.file("result.txt");
  const RunResult run = runCommand("timeout", {kHangSeconds, "bash", "-c", script});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find(": header: expected the vertex count, found a number longer than 4096 "
                         "characters\n"),
            std::string::npos)
      << run.err;
}

std::string scaledSphere(double scale) {
  std::ifstream in(kExamples + "sphere.off");
  std::string keyword;
  int vertices = 0, faces = 0, edges = 0;
  in >> keyword >> vertices >> faces >> edges;
  std::ostringstream out;
  out.precision(17);
  out << "OFF\n" << vertices << " " << faces << " 0\n";
  for (int v = 0; v < vertices; ++v) {
    double x, y, z;
    in >> x >> y >> z;
    out << x * scale << " " << y * scale << " " << z * scale << "\n";
  }
  out << in.rdbuf();
  return out.str();
}

// A sphere scaled by 1e-161 once lay at 0.121 from its unit copy; both programs refuse it
// with the reader's line.
TEST(MeshFiles, TheTinySphereIsRefusedByBothPrograms) {
  for (const bool matrix : {false, true}) {
    SCOPED_TRACE(matrix ? "varnholt-matrix" : "varnholt");
    ScratchDir dir;
    const std::string mesh = dir.write("tiny.off", scaledSphere(1e-161));
    const RunResult run = runOnMesh(matrix, mesh, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err.rfind("ERROR: " + mesh + ": face 0: the length of edge ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("squares to a subnormal number"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("rescale the mesh"), std::string::npos) << run.err;
  }
}

}  // namespace
