// Mesh files through both programs: endless and tiny inputs refused in one line.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string kOctahedron = kExamples + "octahedron.off";
const char* const kHangSeconds = "60";
const char* const kAddressLimit = "200000000";  // bytes
constexpr std::size_t kTextProbeBytes = 134;  // a binary STL's header, count and first facet

// Either program on `mesh` (the octahedron beside it), under `timeout` and, unless the test
// is built with AddressSanitizer, the address-space limit.
RunResult runOnMesh(bool matrix, const std::string& mesh, const std::string& dir) {
  std::vector<std::string> command = {kHangSeconds};
  if (!kAddressSanitizer)
    command.insert(command.end(), {"prlimit", "--as=" + std::string(kAddressLimit)});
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
    // Bytes that are not text from the start: a binary STL of the wrong size.
    const std::string binary = sparseFile(dir, "OFF\n");
    expectRefused(runOnMesh(matrix, binary, dir.path()),
                  binary + ": the file holds bytes that are not text, so it can only be a binary "
                           "STL, but its size does not match its facet count: the count at "
                           "byte 80, 0 facets, needs 84 bytes, the file has 2147483648");
    // Past the first facet's bytes of text, the OFF reader meets the endless token.
    const std::string text(kTextProbeBytes, ' ');
    const std::string sparse = sparseFile(dir, "OFF\n" + text);
    expectRefused(runOnMesh(matrix, sparse, dir.path()),
                  sparse + ": header: expected the vertex count, found " + kNuls);
    const std::string coordinates = sparseFile(dir, "OFF\n3 1 0\n0 0 0\n1 " + text);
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

const std::string kFrozenClock = "2026-03-14 15:09:26";
const std::string kMeshFixtures = std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/meshes/";
const char* const kPython = "/usr/bin/python3";

// The result file of `mesh` against the torus under the frozen clock, or "" after a failure.
std::string resultAgainstTorus(const std::string& mesh, ScratchDir& dir) {
  const std::string result = dir.file("result.txt");
  RunOptions frozen;
  frozen.frozenClock = kFrozenClock;
  const RunResult run = runBinary({"-g", mesh, "-G", kExamples + "torus.off", "-d", "0.2", "-D",
                                   "0.3", "-r", result}, frozen);
  EXPECT_EQ(run.exitStatus, 0) << mesh << ": " << run.err;
  return run.exitStatus == 0 ? readFile(result) : "";
}

// Every bundled example written by scripts/mesh_variants.py as PLY (ascii, both binaries) and
// OBJ gives the bytes of its OFF file; each STL file those of the OFF file of its welded mesh;
// the quads of the fixtures those of their fan triangles.
TEST(MeshFiles, EveryFormatGivesTheResultOfItsOffFile) {
  if (runCommand(kPython, {"--version"}).exitStatus != 0) GTEST_SKIP() << "no " << kPython;
  ScratchDir dir;
  const std::string variants = dir.file("variants");
  std::filesystem::create_directory(variants);
  for (const char* name : {"octahedron", "sphere", "torus", "bumpy_sphere"}) {
    SCOPED_TRACE(name);
    const std::string off = kExamples + name + ".off";
    ASSERT_EQ(runCommand(kPython, {std::string(VARNHOLT_SOURCE_DIR) + "/scripts/mesh_variants.py",
                                   off, variants}).exitStatus, 0);
    const std::string expected = resultAgainstTorus(off, dir);
    ASSERT_NE(expected, "");
    const std::string stem = variants + "/" + name;
    for (const char* variant : {".ascii.ply", ".le.ply", ".be.ply", ".obj"})
      EXPECT_EQ(resultAgainstTorus(stem + variant, dir), expected) << variant;
    for (const char* stl : {".ascii.stl", ".binary.stl"})
      EXPECT_EQ(resultAgainstTorus(stem + stl, dir), resultAgainstTorus(stem + stl + ".off", dir))
          << stl;
  }
  const std::string fan = resultAgainstTorus(kMeshFixtures + "quads.fan.off", dir);
  for (const char* quads : {"quads.ascii.ply", "quads.le.ply", "quads.obj"})
    EXPECT_EQ(resultAgainstTorus(kMeshFixtures + quads, dir), fan) << quads;
}

// A shape split at every edge, as exporters split meshes at UV seams (each face with vertices
// of its own, -0 in the copies, a vertex no face uses), reads welded from PLY and OBJ to the
// graph of its STL: the result against a third mesh is the STL's, byte for byte. Read as
// listed, it is in pieces, and the line that says so counts the copies.
TEST(MeshFiles, FilesSplitAtSeamsGiveTheResultOfTheirStl) {
  if (runCommand(kPython, {"--version"}).exitStatus != 0) GTEST_SKIP() << "no " << kPython;
  ScratchDir dir;
  const std::string variants = dir.file("variants");
  std::filesystem::create_directory(variants);
  ASSERT_EQ(runCommand(kPython, {std::string(VARNHOLT_SOURCE_DIR) + "/scripts/mesh_variants.py",
                                 "--seams", kExamples + "sphere.off", variants}).exitStatus, 0);
  const std::string stem = variants + "/sphere";
  const std::string expected = resultAgainstTorus(stem + ".ascii.stl", dir);
  ASSERT_NE(expected, "");
  for (const char* split : {".seams.ascii.ply", ".seams.le.ply", ".seams.obj"})
    EXPECT_EQ(resultAgainstTorus(stem + split, dir), expected) << split;
  const RunResult listed = runCommand(VARNHOLT_MATRIX_BINARY,
                                      {"--weld", "none", "-d", "0.3", "-o", dir.file("m.csv"),
                                       stem + ".seams.obj", kOctahedron});
  EXPECT_EQ(listed.exitStatus, 1);
  EXPECT_EQ(listed.err, "ERROR: " + stem + ".seams.obj: vertex 1: cannot be reached from vertex 0; "
                        "the graph is not connected: 1281 pieces, the largest of 3, 3 and 3 "
                        "vertices; the mesh holds unwelded copies (3841 vertices at 643 "
                        "positions)\n");
}

// An OFF file keeps its copies in both programs, and stops with the line that says so;
// varnholt-matrix --weld all welds it to the mesh of its STL.
TEST(MeshFiles, OffCopiesAreKeptUnlessWeldingIsAskedFor) {
  ScratchDir dir;
  // The octahedron's eight faces, each with vertices of its own.
  std::istringstream octahedron(readFile(kOctahedron));
  std::string keyword;
  int vertexCount = 0, faceCount = 0, edgeCount = 0;
  octahedron >> keyword >> vertexCount >> faceCount >> edgeCount;
  std::vector<std::string> points(vertexCount);
  for (std::string& p : points) {
    std::string x, y, z;
    octahedron >> x >> y >> z;
    p = x + " " + y + " " + z + "\n";
  }
  std::string split = "OFF\n" + std::to_string(3 * faceCount) + " " + std::to_string(faceCount) +
                      " 0\n";
  std::string faces;
  for (int f = 0; f < faceCount; ++f) {
    int corners = 0, a = 0, b = 0, c = 0;
    octahedron >> corners >> a >> b >> c;
    split += points[a] + points[b] + points[c];
    faces += "3 " + std::to_string(3 * f) + " " + std::to_string(3 * f + 1) + " " +
             std::to_string(3 * f + 2) + "\n";
  }
  const std::string off = dir.write("octahedron.off", split + faces);
  const std::string pieces = off + ": vertex 3: cannot be reached from vertex 0; the graph is "
                             "not connected: 8 pieces, the largest of 3, 3 and 3 vertices; the "
                             "mesh holds unwelded copies (24 vertices at 6 positions)\n";
  const RunResult single = runBinary({"-g", kOctahedron, "-G", off, "-d", "0.3", "-D", "0.3",
                                      "-r", dir.file("result.txt")});
  EXPECT_EQ(single.exitStatus, 255);
  EXPECT_EQ(single.out, "not connected!\n");
  EXPECT_EQ(single.err, "ERROR: " + pieces);
  const RunResult matrix = runCommand(VARNHOLT_MATRIX_BINARY,
                                      {"-d", "0.3", "-o", dir.file("m.csv"), off,
                                       kExamples + "torus.off"});
  EXPECT_EQ(matrix.exitStatus, 1);
  EXPECT_EQ(matrix.err, "ERROR: " + pieces);
  // Welded, its matrix against the torus is that of the octahedron's STL, which welds its
  // corners in the same order (first appearance in face order), under the same name.
  const std::string welded = dir.file("welded"), stl = dir.file("stl");
  std::filesystem::create_directory(welded);
  std::filesystem::create_directory(stl);
  std::filesystem::copy_file(off, welded + "/octahedron.off");
  std::filesystem::copy_file(kMeshFixtures + "octahedron.ascii.stl", stl + "/octahedron.stl");
  const RunResult weldAll = runCommand(VARNHOLT_MATRIX_BINARY,
                                       {"--weld", "all", "-d", "0.3", "-o", dir.file("welded.csv"),
                                        welded + "/octahedron.off", kExamples + "torus.off"});
  const RunResult fromStl = runCommand(VARNHOLT_MATRIX_BINARY,
                                       {"-d", "0.3", "-o", dir.file("stl.csv"),
                                        stl + "/octahedron.stl", kExamples + "torus.off"});
  ASSERT_EQ(weldAll.exitStatus, 0) << weldAll.err;
  ASSERT_EQ(fromStl.exitStatus, 0) << fromStl.err;
  EXPECT_EQ(readFile(dir.file("welded.csv")), readFile(dir.file("stl.csv")));
}

// A collection that mixes the formats gives the matrix of the same meshes as OFF files.
TEST(MeshFiles, TheMatrixProgramReadsAListMixingTheFormats) {
  ScratchDir dir;
  const std::string mixed = dir.file("mixed"), off = dir.file("off");
  std::filesystem::create_directories(mixed);
  std::filesystem::create_directories(off);
  const struct {
    std::string file, offFile, name;
  } shapes[] = {
      {kExamples + "sphere.off", kExamples + "sphere.off", "sphere"},
      {kMeshFixtures + "octahedron.be.ply", kExamples + "octahedron.off", "octahedron"},
      {kMeshFixtures + "quads.obj", kMeshFixtures + "quads.fan.off", "quads"},
      {kMeshFixtures + "octahedron.binary.stl", kMeshFixtures + "octahedron.binary.stl.off",
       "welded"},
  };
  std::vector<std::string> mixedArgs = {"-d", "0.3", "-o", dir.file("mixed.csv")};
  std::vector<std::string> offArgs = {"-d", "0.3", "-o", dir.file("off.csv")};
  for (const auto& shape : shapes) {
    const std::string extension = std::filesystem::path(shape.file).extension().string();
    std::filesystem::copy_file(shape.file, mixed + "/" + shape.name + extension);
    std::filesystem::copy_file(shape.offFile, off + "/" + shape.name + ".off");
    mixedArgs.push_back(mixed + "/" + shape.name + extension);
    offArgs.push_back(off + "/" + shape.name + ".off");
  }
  const RunResult mixedRun = runCommand(VARNHOLT_MATRIX_BINARY, mixedArgs);
  const RunResult offRun = runCommand(VARNHOLT_MATRIX_BINARY, offArgs);
  ASSERT_EQ(mixedRun.exitStatus, 0) << mixedRun.err;
  ASSERT_EQ(offRun.exitStatus, 0) << offRun.err;
  EXPECT_EQ(readFile(dir.file("mixed.csv")), readFile(dir.file("off.csv")));
  EXPECT_EQ(lines(readFile(dir.file("mixed.csv"))).size(), 5u);
}

}  // namespace
